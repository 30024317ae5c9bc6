// SPDX-License-Identifier: MIT
#include "ControlMessage.h"
#include "ShellRules.h"

#include <gtest/gtest.h>

namespace {

// Pins the bytes that tarvioctl and a running client exchange: a marker, then a JSON object, for
// requests and answers alike. The tests encode and decode in both directions, then feed hand-made
// payloads to the decoders, which give an empty optional on refusal. The literal is split before
// the 1 because "\01" would be read as a single octal escape.
const QByteArray Marker = QByteArrayLiteral("\0tarvioctl\0"
                                            "1");

TEST(ControlMessage, RequestsAndAnswersComeBackAsSent)
{
    // Umlauts, a quote, a backslash and a line break all need care in JSON or UTF-8, so a fault in
    // escaping shows up here.
    const ControlRequest sent{
        {QStringLiteral("login"), QStringLiteral("--user"), QStringLiteral("ä b")},
        QStringLiteral("pa\"ss\\wörd\n"),
        QStringLiteral("/home/u/.config/tarvio/tarvio.ini")};
    const std::optional<ControlRequest> request = DecodeControlRequest(EncodeControlRequest(sent));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->arguments, sent.arguments);
    EXPECT_EQ(request->password, sent.password);
    EXPECT_EQ(request->settingsFile, sent.settingsFile);

    CtlResult result;
    result.exitCode = ExitFailed;
    result.out = QStringLiteral("line\n");
    result.addError(QStringLiteral("'x' is not in the host list"));
    const std::optional<CtlResult> answer = DecodeControlAnswer(EncodeControlAnswer(result));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->exitCode, ExitFailed);
    EXPECT_EQ(answer->out, result.out);
    EXPECT_EQ(answer->err, result.err);
}

TEST(ControlMessage, NoForwardedCommandLineIsARequest)
{
    for (const char *text : {"", "shutdown", "-systray", "status --json", "\x01tarvioctl"}) {
        const QByteArray payload = EncodeForwardPayload(QString::fromUtf8(text));
        EXPECT_FALSE(DecodeControlRequest(payload)) << text;
        EXPECT_FALSE(payload.startsWith(Marker)) << text;
    }
    // The marker starts with a zero byte, which no argument text holds.
    EXPECT_EQ(Marker.at(0), '\0');
    // An empty text is sent as one zero byte, so a zero at the start is not enough to recognise a
    // request; the whole marker has to match.
    EXPECT_EQ(EncodeForwardPayload(QString()), QByteArray(1, '\0'));
}

TEST(ControlMessage, DamagedOrOversizedPayloadsAreRefused)
{
    const QByteArray settings = "\"settings\":\"/t/tarvio.ini\"";
    // From the other last marker byte on, each payload has one fault: arguments that are no array,
    // empty or not text, a relative settings path, no password, or too many bytes.
    const QByteArray cases[] = {
        {},
        Marker,
        Marker + "{",
        Marker + "[]",
        QByteArrayLiteral("\0tarvioctl\0"
                          "2") +
            "{\"arguments\":[\"status\"],\"password\":\"\"," + settings + "}",
        Marker + "{\"arguments\":\"status\",\"password\":\"\"," + settings + "}",
        Marker + "{\"arguments\":[],\"password\":\"\"," + settings + "}",
        Marker + "{\"arguments\":[1],\"password\":\"\"," + settings + "}",
        Marker + "{\"arguments\":[\"status\"],\"password\":\"\",\"settings\":\"tarvio.ini\"}",
        Marker + "{\"arguments\":[\"status\"]," + settings + "}",
        Marker + "{\"arguments\":[\"" + QByteArray(MaxControlRequestBytes, 'a') +
            "\"],\"password\":\"\"," + settings + "}",
    };
    for (const QByteArray &payload : cases)
        EXPECT_FALSE(DecodeControlRequest(payload)) << payload.left(60).toStdString();
    // The same shape without a fault is accepted, so the refusals above come from the faults and
    // not from the common parts.
    EXPECT_TRUE(DecodeControlRequest(Marker + "{\"arguments\":[\"status\"],\"password\":\"\"," +
                                     settings + "}"));

    // An exit status of 3 is refused; the second answer has a number for out and no err.
    const QByteArray answers[] = {
        Marker + "{\"exit\":3,\"out\":\"\",\"err\":\"\"}",
        Marker + "{\"exit\":0,\"out\":1}",
    };
    for (const QByteArray &payload : answers)
        EXPECT_FALSE(DecodeControlAnswer(payload)) << payload.left(60).toStdString();
    // Past the bound (a small one here, rather than hundreds of megabytes).
    const QByteArray longAnswer =
        Marker + "{\"exit\":0,\"out\":\"" + QByteArray(1000, 'a') + "\",\"err\":\"\"}";
    // The payload is 1040 bytes: 12 of marker, 1000 of text and 28 of JSON around it. That is over
    // the first bound and under the second.
    EXPECT_FALSE(DecodeControlAnswer(longAnswer, 1000));
    EXPECT_TRUE(DecodeControlAnswer(longAnswer, 2000));
}

} // namespace
