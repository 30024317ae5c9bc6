// SPDX-License-Identifier: MIT
#include "ControlMessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// The header that format 3 requests and answers start with: a NUL, nine letters, another NUL and
// the format digit, 12 bytes in all. The literal is split before the digit because \0 followed by
// 3 would be read as the single octal escape \03. QByteArrayLiteral takes the length from the
// array, so the NULs stay in. A new format number has to change here and in the version texts the
// tests expect.
const QByteArray Marker = QByteArrayLiteral("\0tarvioctl\0"
                                            "3");

// Pairs the request with an absolute settings path. The decoder refuses a relative one, so a bare
// file name here would make each round trip fail.
ControlRequest Sent(const CtlRequest &request)
{
    return {request, QStringLiteral("/home/u/.config/tarvio/tarvio.ini")};
}

// A well-formed request as JSON, for the cases to spoil one field of.
QJsonObject StatusObject()
{
    // The JSON begins right behind the header, so cutting Marker.size() bytes leaves a document
    // that parses. With the header still in front, fromJson() would fail and object() give an
    // empty object, and the cases built on it would be refused for the wrong reason.
    const QByteArray payload = EncodeControlRequest(Sent(CtlRequest()));
    return QJsonDocument::fromJson(payload.mid(Marker.size())).object();
}

// Builds a payload that differs from an accepted request just in the given fields: insert()
// replaces a field the object already has and adds one it lacks. A QJsonValue() is written as JSON
// null, which is not the same as leaving the field out.
QByteArray With(std::initializer_list<std::pair<QString, QJsonValue>> fields)
{
    QJsonObject object = StatusObject();
    for (const auto &[name, value] : fields)
        object.insert(name, value);
    return Marker + QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The requests fill different fields, go through encoder and decoder and are then compared field
// by field. A field added to CtlRequest needs a value in one of them and a comparison in the loop,
// or its loss on the way would go unnoticed.
TEST(ControlMessage, RequestsAndAnswersComeBackAsSent)
{
    CtlRequest login;
    login.command = CtlCommand::Login;
    // The umlauts take two bytes each in UTF-8, and the quote, backslash and newline of the
    // password have to be escaped in JSON, so a slip in either encoding shows up in these two
    // texts.
    login.user = QStringLiteral("ä b");
    login.password = QStringLiteral("pa\"ss\\wörd\n");
    CtlRequest enable;
    enable.command = CtlCommand::Enable;
    enable.hosts = QStringList{QStringLiteral("a.example"), QStringLiteral("B.example")};
    CtlRequest set;
    set.command = CtlCommand::Set;
    set.key = QStringLiteral("MakerServer");
    // The value stands as tarvio.ini keeps it, without a closing slash. The decoder refuses a
    // typed form, such as Firewall with "on" among the cases below.
    set.value = QStringLiteral("http://127.0.0.1:8080");
    CtlRequest fetch;
    fetch.command = CtlCommand::Domains;
    fetch.fetch = true;
    fetch.quiet = true;
    CtlRequest status;
    status.json = true;
    // The options given come back given, the others unset.
    CtlRequest add;
    add.command = CtlCommand::Hosts;
    add.hostsAction = HostsAction::Add;
    add.hostName = QStringLiteral("h.example");
    add.options.protocol = UserHost::Protocol::Url;
    add.options.urlTemplate = QStringLiteral("https://u.example/?a={address6}");
    add.options.success = QStringLiteral("");
    add.options.family = UserHost::Family::IPv6;
    add.password = QStringLiteral("pw");
    CtlRequest change;
    change.command = CtlCommand::Hosts;
    change.hostsAction = HostsAction::Set;
    change.hostName = QStringLiteral("H.example");
    change.options.user = QStringLiteral("bob");
    for (const CtlRequest &request : {login, enable, set, fetch, status, add, change}) {
        QString problem;
        const std::optional<ControlRequest> got =
            DecodeControlRequest(EncodeControlRequest(Sent(request)), &problem);
        ASSERT_TRUE(got) << CtlCommandName(request.command).toStdString() << ": "
                         << problem.toStdString();
        EXPECT_TRUE(problem.isEmpty());
        EXPECT_EQ(got->settingsFile, Sent(request).settingsFile);
        const CtlRequest &r = got->request;
        EXPECT_EQ(r.command, request.command);
        EXPECT_EQ(std::tie(r.json, r.quiet, r.fetch),
                  std::tie(request.json, request.quiet, request.fetch));
        EXPECT_EQ(r.hosts, request.hosts);
        EXPECT_EQ(std::tie(r.key, r.value, r.user, r.password),
                  std::tie(request.key, request.value, request.user, request.password));
        EXPECT_EQ(std::tie(r.hostsAction, r.hostName),
                  std::tie(request.hostsAction, request.hostName));
        EXPECT_TRUE(r.options == request.options);
    }

    CtlResult result;
    result.exitCode = ExitFailed;
    result.out = QStringLiteral("line\n");
    result.addError(QStringLiteral("'x' is not in the host list"));
    QString problem;
    const std::optional<CtlResult> answer =
        DecodeControlAnswer(EncodeControlAnswer(result), &problem);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->exitCode, ExitFailed);
    EXPECT_EQ(answer->out, result.out);
    EXPECT_EQ(answer->err, result.err);
}

// The client runs a request as it stands: one that tarvioctl's command line could not
// have given is refused, and so is one of another version, which says so.
TEST(ControlMessage, DamagedForeignOrImpossibleRequestsAreRefusedWithAReason)
{
    // The body has other fields than a format 3 request, yet the reason has to speak of the
    // version and not of damage. The digit is split off for the same reason as in Marker.
    const QByteArray version1 = QByteArrayLiteral("\0tarvioctl\0"
                                                  "1") +
                                "{\"arguments\":[\"status\"],\"password\":\"\","
                                "\"settings\":\"/t/tarvio.ini\"}";
    QString problem;
    EXPECT_FALSE(DecodeControlRequest(version1, &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("another version (format 1, where this one "
                                                "reads format 3)")))
        << problem.toStdString();

    // The first five break the frame: no bytes at all, a header with nothing behind it, cut-off
    // JSON, an array where an object belongs, and text without a header. The others have a sound
    // frame and fail on what their fields hold. All share one reason text, so a passing case does
    // not show which check refused it.
    const QByteArray cases[] = {
        {},
        Marker,
        Marker + "{",
        Marker + "[]",
        "status",
        With({{QStringLiteral("command"), QStringLiteral("frobnicate")}}),
        With({{QStringLiteral("json"), 1}}),
        With({{QStringLiteral("hosts"), QStringLiteral("a.example")}}),
        With({{QStringLiteral("hosts"), QJsonArray{1}}}),
        With({{QStringLiteral("password"), QJsonValue()}}),
        With({{QStringLiteral("settings"), QStringLiteral("tarvio.ini")}}),
        With({{QStringLiteral("settings"), QString(MaxControlRequestBytes, QLatin1Char('a'))}}),
        // What the command line refuses: enable without a host, a login without a user
        // or with one tarvio.ini cannot keep, an unknown key, a value in typed form.
        With({{QStringLiteral("command"), QStringLiteral("enable")}}),
        With({{QStringLiteral("command"), QStringLiteral("login")}}),
        With({{QStringLiteral("command"), QStringLiteral("login")},
              {QStringLiteral("user"), QStringLiteral(" padded ")}}),
        With({{QStringLiteral("command"), QStringLiteral("get")},
              {QStringLiteral("key"), QStringLiteral("Password")}}),
        With({{QStringLiteral("command"), QStringLiteral("set")},
              {QStringLiteral("key"), QStringLiteral("Firewall")},
              {QStringLiteral("value"), QStringLiteral("on")}}),
        // hosts: an action or option that names nothing, a name that is no host's, a
        // value no host can keep.
        With({{QStringLiteral("command"), QStringLiteral("hosts")},
              {QStringLiteral("action"), QStringLiteral("move")}}),
        With({{QStringLiteral("options"), QJsonValue()}}),
        With({{QStringLiteral("command"), QStringLiteral("hosts")},
              {QStringLiteral("action"), QStringLiteral("remove")},
              {QStringLiteral("name"), QStringLiteral("a b")}}),
        With({{QStringLiteral("command"), QStringLiteral("hosts")},
              {QStringLiteral("action"), QStringLiteral("set")},
              {QStringLiteral("name"), QStringLiteral("a.example")},
              {QStringLiteral("options"),
               QJsonObject{{QStringLiteral("protocol"), QStringLiteral("ftp")}}}}),
        With({{QStringLiteral("command"), QStringLiteral("hosts")},
              {QStringLiteral("action"), QStringLiteral("set")},
              {QStringLiteral("name"), QStringLiteral("a.example")},
              {QStringLiteral("options"), QJsonObject{{QStringLiteral("server"), 5}}}}),
        With({{QStringLiteral("command"), QStringLiteral("hosts")},
              {QStringLiteral("action"), QStringLiteral("set")},
              {QStringLiteral("name"), QStringLiteral("a.example")},
              {QStringLiteral("options"),
               QJsonObject{{QStringLiteral("url"), QStringLiteral("https://u.example/")}}}}),
    };
    for (const QByteArray &payload : cases) {
        // problem still holds the version text or the reason of the case before; without the
        // clearing, a decoder that sets no reason could pass.
        problem.clear();
        EXPECT_FALSE(DecodeControlRequest(payload, &problem)) << payload.left(80).toStdString();
        EXPECT_EQ(problem, QStringLiteral("the request is damaged"));
    }
    // The counterpart to the refusals: a payload from With() is accepted when its field is right.
    // The same field with the number 1 was refused above, since a number does not pass for a
    // boolean.
    EXPECT_TRUE(DecodeControlRequest(With({{QStringLiteral("json"), true}}), &problem));
}

TEST(ControlMessage, DamagedForeignOrOversizedAnswersAreRefused)
{
    QString problem;
    // Damage leaves the reason empty here, unlike with requests; another format does give one, as
    // the check further down shows. The first answer has its fields in the right types and is
    // refused for exit code 3, the second has a number for out and no err, the third lacks the
    // header.
    const QByteArray answers[] = {
        Marker + "{\"exit\":3,\"out\":\"\",\"err\":\"\"}",
        Marker + "{\"exit\":0,\"out\":1}",
        "done1",
    };
    for (const QByteArray &payload : answers) {
        EXPECT_FALSE(DecodeControlAnswer(payload, &problem)) << payload.left(60).toStdString();
        EXPECT_TRUE(problem.isEmpty());
    }
    const QByteArray version4 = QByteArrayLiteral("\0tarvioctl\0"
                                                  "4") +
                                "{\"exit\":0,\"out\":\"\",\"err\":\"\"}";
    EXPECT_FALSE(DecodeControlAnswer(version4, &problem));
    EXPECT_EQ(problem, QStringLiteral("format 4, where this one reads format 3"));

    // Past the bound (a small one here, rather than hundreds of megabytes).
    const QByteArray longAnswer =
        Marker + "{\"exit\":0,\"out\":\"" + QByteArray(1000, 'a') + "\",\"err\":\"\"}";
    // The payload is 1040 bytes long: 12 of header, 28 of JSON around the text and 1000 of text.
    // It lies between the two bounds, so the same bytes are refused at 1000 and accepted at 2000.
    EXPECT_FALSE(DecodeControlAnswer(longAnswer, &problem, 1000));
    EXPECT_TRUE(DecodeControlAnswer(longAnswer, &problem, 2000));
}

} // namespace
