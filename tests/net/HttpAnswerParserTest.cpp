// SPDX-License-Identifier: MIT
#include "HttpAnswerParser.h"

#include <gtest/gtest.h>

namespace {

using State = HttpAnswerParser::State;
using Failure = HttpAnswerParser::Failure;

// Runs raw HTTP answers through the parser and checks how it frames them: where an answer ends,
// whether it failed and why, and whether the connection can serve another request. One table
// drives most of the checks, and each row is read twice by two new parsers, once in one piece and
// once byte by byte. A parser is fed as often as bytes come in, and is told of the end of input
// only when the connection closes. Separate tests cover header look-up, the truncation text and
// the limit on the size of heads. Every parser here gets the same body cap, 64 bytes.
constexpr qint64 kCap = 64;

// One row of the table: what arrives from the network and what the parser must report once it has
// all been read.
struct AnswerCase
{
    const char *name;
    // Must hold no more than the bytes of one connection, because a row is read by a parser that
    // starts from nothing.
    QByteArray bytes;
    bool closed; // the connection ends after the bytes
    // Reading is a valid outcome too: without a length or chunks, only the close of the connection
    // marks the end of a body.
    State state;
    Failure failure;
    // 0 means the status is not compared, as in rows that fail before a status line was accepted.
    // A row that fails later still expects the status already read, such as 200 for a broken
    // header.
    int status;
    QByteArray body;
    // True only in rows that end Complete, and not in all of those: surplus bytes, or a length
    // sent next to chunked coding, make the connection unfit for another request.
    bool keepAlive;
};

// The numbers sit right at the limits. A length of 65 is one over the cap, and the chunk sizes 20
// and 21 are hex, so 32 + 33 = 65 bytes go over it only together. The size 10000000000000001 has
// 17 hex digits and would wrap round to 1 in 64 bits, while sixteen f digits fit an unsigned
// 64-bit number but not a signed one. The row that begins with a zero byte passes its length, 11,
// since a plain literal would end at that byte.
const AnswerCase kCases[] = {
    {"fixed length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, State::Complete,
     Failure::None, 200, "hello", true},
    {"bare LF line ends, no reason", "HTTP/1.1 404\nContent-Length: 2\n\nno", false,
     State::Complete, Failure::None, 404, "no", true},
    {"interim 100 first",
     "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx", false,
     State::Complete, Failure::None, 200, "x", true},
    {"Connection: close", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1\r\n\r\nx",
     false, State::Complete, Failure::None, 200, "x", false},
    {"HTTP/1.0 closes by default", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx", false,
     State::Complete, Failure::None, 200, "x", false},
    {"HTTP/1.0 keep-alive",
     "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 1\r\n\r\nx", false,
     State::Complete, Failure::None, 200, "x", true},
    {"bytes past the answer", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nxy", false,
     State::Complete, Failure::None, 200, "x", false},
    {"204 has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\n", false,
     State::Complete, Failure::None, 204, "", true},
    {"equal repeated lengths",
     "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\nContent-Length: 2\r\n\r\nok", false,
     State::Complete, Failure::None, 200, "ok", true},
    {"close-delimited", "HTTP/1.1 200 OK\r\n\r\nuntil the end", true, State::Complete,
     Failure::None, 200, "until the end", false},
    {"close-delimited still open", "HTTP/1.1 200 OK\r\n\r\nmore to come", false, State::Reading,
     Failure::None, 200, "more to come", false},
    {"chunked with extensions and trailers",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
     "5;name=value\r\nhello\r\n6 ; x\r\n world\r\n0\r\nX-Sum: 1\r\nX-Other: 2\r\n\r\n",
     false, State::Complete, Failure::None, 200, "hello world", true},
    {"chunked upper-case hex",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n", false,
     State::Complete, Failure::None, 200, "0123456789", true},
    {"chunked overrides a length, connection not reused",
     "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: "
     "chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n",
     false, State::Complete, Failure::None, 200, "ab", false},

    {"not HTTP", QByteArray("\0\x01garbage\r\n", 11), false, State::Failed, Failure::Malformed, 0,
     "", false},
    {"HTTP/2 status line", "HTTP/2 200 OK\r\n\r\n", false, State::Failed, Failure::Malformed, 0, "",
     false},
    {"status of two digits", "HTTP/1.1 20 OK\r\n\r\n", false, State::Failed, Failure::Malformed, 0,
     "", false},
    {"status below 100", "HTTP/1.1 099 Odd\r\n\r\n", false, State::Failed, Failure::Malformed, 0,
     "", false},
    {"header without colon", "HTTP/1.1 200 OK\r\nBroken header\r\n\r\n", false, State::Failed,
     Failure::Malformed, 200, "", false},
    {"blank before colon", "HTTP/1.1 200 OK\r\nContent-Length : 1\r\n\r\nx", false, State::Failed,
     Failure::Malformed, 200, "", false},
    {"folded header", "HTTP/1.1 200 OK\r\nX-A: 1\r\n continued\r\n\r\n", false, State::Failed,
     Failure::Malformed, 200, "", false},
    {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nxy",
     false, State::Failed, Failure::Malformed, 200, "", false},
    {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, State::Failed,
     Failure::Malformed, 200, "", false},
    {"length with a sign", "HTTP/1.1 200 OK\r\nContent-Length: +1\r\n\r\nx", false, State::Failed,
     Failure::Malformed, 200, "", false},
    {"unsupported transfer coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
     false, State::Failed, Failure::Malformed, 200, "", false},
    {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false,
     State::Failed, Failure::Malformed, 200, "", false},
    {"chunk size missing", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n;ext\r\n", false,
     State::Failed, Failure::Malformed, 200, "", false},
    {"chunk size overflow",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000001\r\n", false,
     State::Failed, Failure::Malformed, 200, "", false},
    {"chunk size of sixteen hex digits",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n", false,
     State::Failed, Failure::Malformed, 200, "", false},
    {"chunk longer than its size",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n", false,
     State::Failed, Failure::Malformed, 200, "", false},
    {"switching protocols unasked", "HTTP/1.1 101 Switching Protocols\r\n\r\n", false,
     State::Failed, Failure::Malformed, 101, "", false},

    {"announced length over the cap", "HTTP/1.1 200 OK\r\nContent-Length: 65\r\n\r\n", false,
     State::Failed, Failure::TooLarge, 200, "", false},
    {"close-delimited over the cap", "HTTP/1.1 200 OK\r\n\r\n" + QByteArray(65, 'x'), false,
     State::Failed, Failure::TooLarge, 200, "", false},
    {"chunks over the cap",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n20\r\n" + QByteArray(32, 'x') +
         "\r\n21\r\n" + QByteArray(33, 'x') + "\r\n",
     false, State::Failed, Failure::TooLarge, 200, "", false},

    {"closed without a byte", "", true, State::Failed, Failure::Truncated, 0, "", false},
    {"closed mid-head", "HTTP/1.1 200 OK\r\nContent-Le", true, State::Failed, Failure::Truncated,
     200, "", false},
    {"closed mid-body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, State::Failed,
     Failure::Truncated, 200, "", false},
    {"closed mid-chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", true,
     State::Failed, Failure::Truncated, 200, "", false},
    {"closed before the last chunk",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n", true, State::Failed,
     Failure::Truncated, 200, "", false},
};

// Shared by both ways of reading, so that any difference between them shows up as a failed check
// against the same row.
void expectCase(const AnswerCase &c, const HttpAnswerParser &parser)
{
    EXPECT_EQ(parser.state(), c.state);
    EXPECT_EQ(parser.failure(), c.failure) << parser.failureText().toStdString();
    // Ties text and failure together in both directions: a failure must explain itself, and an
    // answer without one must not carry a text.
    EXPECT_EQ(parser.failureText().isEmpty(), c.failure == Failure::None);
    if (c.status != 0) {
        EXPECT_EQ(parser.status(), c.status);
    }
    EXPECT_EQ(parser.body(), c.body);
    EXPECT_EQ(parser.keepAlive(), c.keepAlive);
}

// Every case read in one piece and one byte at a time: lines and chunks split anywhere
// by the network give the same answer.
TEST(HttpAnswerParser, FramesAnswersWholeOrByteByByte)
{
    for (const AnswerCase &c : kCases) {
        SCOPED_TRACE(c.name);
        HttpAnswerParser whole(kCap);
        // Rows with several lines, chunks or an interim answer arrive in a single call here, so
        // one feed has to work through all of them.
        whole.feed(c.bytes);
        if (c.closed)
            whole.endOfInput();
        expectCase(c, whole);

        HttpAnswerParser bytewise(kCap);
        // The view covers only the loop's own variable, which the next round overwrites, so the
        // parser has to copy what it still needs. Feeding also goes on after an answer is Complete
        // or Failed: the surplus "y" in "xy" must clear keepAlive but leave the body as "x".
        for (char byte : c.bytes)
            bytewise.feed(QByteArrayView(&byte, 1));
        if (c.closed)
            bytewise.endOfInput();
        expectCase(c, bytewise);
    }
}

TEST(HttpAnswerParser, HeadFieldsReasonAndTruncationText)
{
    // The name is sent in upper case and asked for in lower case, and the blanks around the value
    // must be gone. The body stops after "abc", which gives the 3 of 10 in the text below.
    HttpAnswerParser parser(kCap);
    parser.feed("HTTP/1.1 302 Found\r\nLOCATION:  /next?a=1 \r\nContent-Length: 10\r\n\r\nabc");
    EXPECT_EQ(parser.reason(), "Found");
    EXPECT_EQ(parser.header("location"), "/next?a=1");
    EXPECT_EQ(parser.announcedLength(), 10);
    parser.endOfInput();
    EXPECT_EQ(parser.failureText(),
              QStringLiteral("The server closed the connection after 3 of 10 bytes."));
}

TEST(HttpAnswerParser, HeadOverTheLimitFailsWithoutWaitingForItsEnd)
{
    // One field is 10 + 1000 + 2 = 1012 bytes, so 70 of them make 70,840 bytes, more than 64 KB.
    // No single line is long; only their sum is.
    const QByteArray field = "X-Filler: " + QByteArray(1000, 'f') + "\r\n";
    HttpAnswerParser parser(kCap);
    parser.feed("HTTP/1.1 200 OK\r\n");
    // No blank line is ever sent, so the head never ends by itself. The loop stops at the first
    // failure, and its bound keeps a parser without a limit from looping forever.
    for (int i = 0; i < 70 && parser.state() == State::Reading; ++i)
        parser.feed(field);
    // A head that is too long counts as Malformed; TooLarge is what the table expects when a body
    // passes the cap.
    EXPECT_EQ(parser.failure(), Failure::Malformed);
    EXPECT_TRUE(parser.failureText().contains(QLatin1String("64 KB")));

    // One endless line without a line end is stopped as well, and so are endless
    // interim answers and trailers.
    HttpAnswerParser endlessLine(kCap);
    endlessLine.feed(
        QByteArray("HTTP/1.1 200 OK\r\nX-A: " + QByteArray(qsizetype{70} * 1024, 'a')));
    EXPECT_EQ(endlessLine.failure(), Failure::Malformed);
    HttpAnswerParser endlessInterim(kCap);
    // Each interim answer is a complete head of 25 bytes, so the limit has to add up across them:
    // 4000 come to 100,000 bytes.
    for (int i = 0; i < 4000 && endlessInterim.state() == State::Reading; ++i)
        endlessInterim.feed("HTTP/1.1 100 Continue\r\n\r\n");
    EXPECT_EQ(endlessInterim.failure(), Failure::Malformed);
    HttpAnswerParser endlessTrailers(kCap);
    // The chunk of size 0 ends the body, so every field after it is a trailer and the limit must
    // hold there as well.
    endlessTrailers.feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n");
    for (int i = 0; i < 70 && endlessTrailers.state() == State::Reading; ++i)
        endlessTrailers.feed(field);
    EXPECT_EQ(endlessTrailers.failure(), Failure::Malformed);
}

} // namespace
