// SPDX-License-Identifier: MIT
#include "HttpAnswerParser.h"

#include "HexDigit.h"
#include "PrintableExcerpt.h"

#include <algorithm>

namespace {

// A chunk-size line with its extensions; real ones are a few bytes long.
constexpr qsizetype kMaxChunkLineBytes = 4096;
// More hex digits than this overflow a qint64.
constexpr qsizetype kMaxChunkSizeDigits = 15;

// Parses an HTTP/1.x answer incrementally, as a state machine. feed() walks the received bytes by
// phase: body phases copy runs of bytes into m_body, while line phases gather text up to a newline
// and pass it to handleLine(), which picks the handler. The empty line ending the head leads
// through handleEndOfHead() to chooseFraming(), which selects the body phase. m_state leaves
// Reading through complete() or fail() and nothing sets it back, so one parser serves one answer.
// endOfInput() must follow the last feed(), because a body delimited by the close ends only there.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The characters allowed in a header field name. Blanks are not among them, which is how
// handleHeaderLine() catches folded lines and a blank before the colon.
bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView trimmedBlanks(QByteArrayView text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

// The comma-separated elements of every value of a field, trimmed, in lower case.
QList<QByteArray> listElements(const QList<QPair<QByteArray, QByteArray>> &headers,
                               QByteArrayView name)
{
    QList<QByteArray> out;
    for (const auto &field : headers) {
        if (field.first != name)
            continue;
        // An empty value still gives one empty element, so a field that is present but blank does
        // not look absent to chooseFraming(), which then refuses it.
        for (const QByteArray &element : field.second.split(','))
            out.append(trimmedBlanks(element).toByteArray().toLower());
    }
    return out;
}

// What the server named, kept short and printable for a message.
QString quoted(QByteArrayView text)
{
    return PrintableExcerpt(text, 40);
}

} // namespace

HttpAnswerParser::HttpAnswerParser(qint64 maxBodyBytes) : m_maxBody(maxBodyBytes) {}

QByteArray HttpAnswerParser::header(QByteArrayView lowerCaseName) const
{
    for (const auto &field : m_headers) {
        if (field.first == lowerCaseName)
            return field.second;
    }
    return {};
}

bool HttpAnswerParser::keepAlive() const
{
    // Excess bytes rule out reuse, since the next answer on the connection would no longer start
    // where its reader expects it.
    if (m_state != State::Complete || m_excess > 0 || m_closeAfter)
        return false;
    const QList<QByteArray> connection = listElements(m_headers, "connection");
    if (connection.contains("close"))
        return false;
    // A "close" element has already won over "keep-alive" here. With neither, an HTTP/1.1
    // connection persists and an HTTP/1.0 one does not.
    return !m_http10 || connection.contains("keep-alive");
}

void HttpAnswerParser::feed(QByteArrayView data)
{
    m_seen += data.size();
    qsizetype pos = 0;
    // Each pass handles one run of body bytes or one line, and the loop stops as soon as a handler
    // completes or fails the answer.
    while (pos < data.size() && m_state == State::Reading) {
        const QByteArrayView rest = data.sliced(pos);
        switch (m_phase) {
        case Phase::FixedBody:
        case Phase::ChunkData: {
            // With 10 bytes remaining and 4 arriving, n is 4 and the phase stays. With 3 remaining
            // and 8 arriving, n is 3 and the other 5 are left for the next pass or counted as
            // excess.
            const auto n = static_cast<qsizetype>(qMin<qint64>(m_remaining, rest.size()));
            appendBody(rest.first(n));
            pos += n;
            m_remaining -= n;
            // The state is checked again because appendBody() may just have failed the answer, and
            // complete() would overwrite that failure.
            if (m_remaining == 0 && m_state == State::Reading) {
                if (m_phase == Phase::FixedBody)
                    complete();
                else
                    m_phase = Phase::ChunkDataEnd;
            }
            break;
        }
        case Phase::UntilClose:
            appendBody(rest);
            pos = data.size();
            break;
        case Phase::Done:
            pos = data.size();
            break;
        case Phase::Head:
        case Phase::ChunkSize:
        case Phase::ChunkDataEnd:
        case Phase::Trailers: {
            const qsizetype newline = rest.indexOf('\n');
            const qsizetype take = newline < 0 ? rest.size() : newline + 1;
            // Checked before the bytes are stored, so a line that never ends cannot grow m_line
            // past the limit.
            if (lineLimitExceeded(m_line.size() + take))
                return;
            pos += take;
            if (newline < 0) {
                m_line += rest;
                break;
            }
            // Only finished lines are added. lineLimitExceeded() adds the pending part itself, so
            // adding it here as well would count it twice.
            if (m_phase == Phase::Head || m_phase == Phase::Trailers)
                m_headBytes += m_line.size() + take;
            QByteArrayView line = rest.first(newline);
            // A line that lies wholly in this feed is parsed in place; only one begun in an
            // earlier feed is joined in m_line.
            if (!m_line.isEmpty()) {
                m_line += line;
                line = m_line;
            }
            // A bare newline ends a line just as CR LF does.
            if (line.endsWith('\r'))
                line.chop(1);
            handleLine(line);
            // Must come after handleLine(), because line may be a view into m_line.
            m_line.clear();
            break;
        }
        }
    }
    // On a later feed() of a complete answer the loop does not run and pos is 0, so the whole of
    // data counts as excess.
    if (m_state == State::Complete)
        m_excess += data.size() - pos;
}

void HttpAnswerParser::endOfInput()
{
    // A close after a complete or failed answer changes nothing.
    if (m_state != State::Reading)
        return;
    switch (m_phase) {
    case Phase::UntilClose:
    case Phase::Done:
        complete();
        return;
    case Phase::Head:
        fail(Failure::Truncated,
             m_seen == 0 ? QStringLiteral("The server closed the connection without answering.")
                         : QStringLiteral("The server closed the connection before its answer's "
                                          "head was complete."));
        return;
    case Phase::FixedBody:
        fail(Failure::Truncated,
             QStringLiteral("The server closed the connection after %1 of %2 bytes.")
                 .arg(m_body.size())
                 .arg(m_announced));
        return;
    case Phase::ChunkSize:
    case Phase::ChunkData:
    case Phase::ChunkDataEnd:
    case Phase::Trailers:
        fail(Failure::Truncated,
             QStringLiteral("The server closed the connection in the middle of a chunked "
                            "answer."));
        return;
    }
}

void HttpAnswerParser::fail(Failure failure, QString text)
{
    m_state = State::Failed;
    m_failure = failure;
    m_failureText = std::move(text);
    // A failed answer keeps no partial body. The line being handled may be a view into m_line,
    // released below, so handlers build their failure text before calling fail() and return
    // straight after it.
    m_body = QByteArray();
    m_line = QByteArray();
}

bool HttpAnswerParser::lineLimitExceeded(qsizetype pendingLength)
{
    // Head and trailer lines share the one budget in m_headBytes. Chunk lines are each measured
    // alone, as a long body may have many of them.
    if (m_phase == Phase::Head || m_phase == Phase::Trailers) {
        if (m_headBytes + pendingLength <= kMaxHeadBytes)
            return false;
        fail(Failure::Malformed, QStringLiteral("The server's answer head is larger than %1 KB.")
                                     .arg(kMaxHeadBytes / 1024));
        return true;
    }
    if (pendingLength <= kMaxChunkLineBytes)
        return false;
    fail(Failure::Malformed, QStringLiteral("The server sent an overlong chunk size line."));
    return true;
}

void HttpAnswerParser::handleLine(QByteArrayView line)
{
    switch (m_phase) {
    case Phase::Head:
        if (!m_statusSeen) {
            if (!line.isEmpty()) // blank lines before the status line are tolerated
                handleStatusLine(line);
        } else if (line.isEmpty()) {
            handleEndOfHead();
        } else {
            handleHeaderLine(line);
        }
        return;
    case Phase::ChunkSize:
        handleChunkSize(line);
        return;
    case Phase::ChunkDataEnd:
        if (line.isEmpty())
            m_phase = Phase::ChunkSize;
        else
            fail(Failure::Malformed,
                 QStringLiteral("A chunk of the server's answer is longer than its size."));
        return;
    case Phase::Trailers:
        if (line.isEmpty()) // trailer fields carry nothing we use
            complete();
        return;
    case Phase::FixedBody:
    case Phase::ChunkData:
    case Phase::UntilClose:
    case Phase::Done:
        return;
    }
}

void HttpAnswerParser::handleStatusLine(QByteArrayView line)
{
    // "HTTP/1.1 200 OK"; the reason phrase may be empty or missing.
    const bool wellFormed = line.size() >= 12 && line.startsWith("HTTP/1.") && isDigit(line[7]) &&
                            line[8] == ' ' && isDigit(line[9]) && isDigit(line[10]) &&
                            isDigit(line[11]) && (line.size() == 12 || line[12] == ' ') &&
                            line[9] != '0';
    if (!wellFormed) {
        fail(Failure::Malformed,
             QStringLiteral("The server's answer does not begin with an HTTP/1.x status line."));
        return;
    }
    m_statusSeen = true;
    m_http10 = line[7] == '0';
    // For "204" this is 2 * 100 + 0 * 10 + 4. The first digit is not 0, so the status is at least
    // 100 and "below 200" in handleEndOfHead() means exactly the 1xx answers.
    m_status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    // Index 12 is the blank after the status, so the reason starts at 13; "HTTP/1.1 200" with or
    // without that blank gives an empty one.
    m_reason = line.size() > 13 ? line.sliced(13).toByteArray() : QByteArray();
}

void HttpAnswerParser::handleHeaderLine(QByteArrayView line)
{
    const qsizetype colon = line.indexOf(':');
    const QByteArrayView name = colon < 0 ? QByteArrayView() : line.first(colon);
    // A folded continuation line or a blank before the colon are old forms that
    // let two readers see different fields: refused rather than guessed at.
    if (name.isEmpty() || !std::all_of(name.begin(), name.end(), isTokenChar)) {
        fail(Failure::Malformed,
             QStringLiteral("The server sent a malformed header line \"%1\".").arg(quoted(line)));
        return;
    }
    // Names are stored in lower case because header() and listElements() compare them exactly.
    // Repeated fields stay separate entries, in the order received.
    m_headers.append(
        {name.toByteArray().toLower(), trimmedBlanks(line.sliced(colon + 1)).toByteArray()});
}

void HttpAnswerParser::handleEndOfHead()
{
    if (m_status < 200) {
        if (m_status == 101) {
            fail(Failure::Malformed,
                 QStringLiteral("The server switched protocols, which was not asked for."));
            return;
        }
        // An interim answer (100 Continue, 103 Early Hints): the real one follows.
        m_statusSeen = false;
        // Fields of the interim answer must not mix with those of the real one. m_headBytes is not
        // reset, so an endless run of interim answers ends at the head limit.
        m_headers.clear();
        m_reason.clear();
        return;
    }
    chooseFraming();
}

void HttpAnswerParser::chooseFraming()
{
    // Decided before the framing fields are read: a 304 may carry a Content-Length, and waiting
    // for that many bytes would never end well.
    if (m_status == 204 || m_status == 304) {
        complete();
        return;
    }
    const QList<QByteArray> codings = listElements(m_headers, "transfer-encoding");
    if (!codings.isEmpty()) {
        // We ask for no coding, so chunked framing alone is acceptable. It overrides any
        // Content-Length; the connection is not trusted after such an answer.
        if (codings != QList<QByteArray>{"chunked"}) {
            fail(Failure::Malformed,
                 QStringLiteral("The server used the transfer coding \"%1\", which is not "
                                "supported.")
                     .arg(quoted(codings.join(", "))));
            return;
        }
        m_closeAfter = !header("content-length").isNull();
        m_phase = Phase::ChunkSize;
        return;
    }
    const QList<QByteArray> lengths = listElements(m_headers, "content-length");
    if (lengths.isEmpty()) {
        m_closeAfter = true; // the end of the connection ends the body
        m_phase = Phase::UntilClose;
        return;
    }
    // Repeated lengths must match as text: "5, 5" passes, "5, 05" does not. Eighteen digits stay
    // below 10^18, which a qint64 holds, so the conversion below cannot overflow.
    for (const QByteArray &length : lengths) {
        const bool digits =
            !length.isEmpty() && length.size() <= 18 &&
            std::all_of(length.begin(), length.end(), [](char c) { return isDigit(c); });
        if (!digits || length != lengths.front()) {
            fail(Failure::Malformed,
                 QStringLiteral("The server announced an invalid or conflicting answer length."));
            return;
        }
    }
    m_announced = lengths.front().toLongLong();
    if (m_announced > m_maxBody) {
        failTooLarge();
        return;
    }
    m_remaining = m_announced;
    // A zero length has to complete here, because the FixedBody phase finishes only when further
    // bytes arrive.
    if (m_remaining == 0)
        complete();
    else
        m_phase = Phase::FixedBody;
}

void HttpAnswerParser::handleChunkSize(QByteArrayView line)
{
    qsizetype digits = 0;
    qint64 size = 0;
    while (digits < line.size() && HexDigitValue(line[digits]) >= 0) {
        // Refused before the digit is taken in, which would overflow the size.
        if (digits == kMaxChunkSizeDigits) {
            fail(Failure::Malformed, QStringLiteral("The server sent an oversized chunk size."));
            return;
        }
        // For "1A;x" the size goes 1, then 1 * 16 + 10 = 26, and the loop stops at the semicolon.
        size = size * 16 + HexDigitValue(line[digits]);
        ++digits;
    }
    // What may follow the size: blanks and chunk extensions, which are ignored.
    const QByteArrayView after = trimmedBlanks(line.sliced(digits));
    if (digits == 0 || (!after.isEmpty() && after.front() != ';')) {
        fail(Failure::Malformed,
             QStringLiteral("The server sent an invalid chunk size \"%1\".").arg(quoted(line)));
        return;
    }
    // The zero chunk ends the body; the answer completes at the empty line after any trailer
    // fields.
    if (size == 0) {
        m_phase = Phase::Trailers;
        return;
    }
    // The size is not compared with the cap here; appendBody() applies it as the bytes arrive.
    m_remaining = size;
    m_phase = Phase::ChunkData;
}

void HttpAnswerParser::failTooLarge()
{
    fail(Failure::TooLarge,
         QStringLiteral("The server's answer is larger than %1 bytes.").arg(m_maxBody));
}

void HttpAnswerParser::appendBody(QByteArrayView data)
{
    // Tested before appending, so m_body never exceeds the cap. A body of exactly m_maxBody bytes
    // passes.
    if (m_body.size() + data.size() > m_maxBody) {
        failTooLarge();
        return;
    }
    m_body.append(data);
}

void HttpAnswerParser::complete()
{
    // Leaving Head here makes headComplete() true for answers without a body too, which never
    // enter a body phase.
    m_phase = Phase::Done;
    m_state = State::Complete;
}
