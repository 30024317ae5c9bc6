// SPDX-License-Identifier: MIT
// Reads any bytes as a server's answer, cut into pieces at the points the first bytes
// choose; the answer read whole must come out the same, and within its bounds.
#include "HttpAnswerParser.h"

#include "FuzzCheck.h"

#include <cstdint>

namespace {

constexpr qint64 kCap = 4096;

HttpAnswerParser parsed(QByteArrayView bytes, qsizetype step, bool closed)
{
    HttpAnswerParser parser(kCap);
    for (qsizetype at = 0; at < bytes.size(); at += step)
        parser.feed(bytes.sliced(at, qMin(step, bytes.size() - at)));
    if (closed)
        parser.endOfInput();
    return parser;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype step = data[0] % 17 + 1;
    const bool closed = data[0] & 0x80;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));

    const HttpAnswerParser whole = parsed(bytes, qMax<qsizetype>(bytes.size(), 1), closed);
    const HttpAnswerParser pieces = parsed(bytes, step, closed);
    check(whole.state() == pieces.state());
    check(whole.failure() == pieces.failure());
    check(whole.body() == pieces.body());
    check(whole.keepAlive() == pieces.keepAlive());
    check(whole.body().size() <= kCap);
    check(whole.body().size() <= bytes.size());
    check((whole.state() == HttpAnswerParser::State::Failed) != whole.failureText().isEmpty());
    if (whole.state() == HttpAnswerParser::State::Complete)
        check(whole.status() >= 200 && whole.status() <= 999);
    return 0;
}
