// SPDX-License-Identifier: MIT
#include "ControlMessage.h"

#include "SettingKeys.h"
#include "clsINI.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QByteArray MarkerStart = QByteArrayLiteral("\0tarvioctl\0");
// Version 1 carried tarvioctl's arguments for the client to parse again.
const QByteArray Version = QByteArrayLiteral("2");

QByteArray Encode(const QJsonObject &object)
{
    return MarkerStart + Version + QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The object behind the marker; version holds the marker's version whenever there is a
// marker, also one of another version.
std::optional<QJsonObject> Decode(const QByteArray &payload, int limit, QByteArray *version)
{
    version->clear();
    if (payload.size() > limit || !payload.startsWith(MarkerStart))
        return std::nullopt;
    const qsizetype object = payload.indexOf('{', MarkerStart.size());
    if (object < 0)
        return std::nullopt;
    *version = payload.mid(MarkerStart.size(), object - MarkerStart.size());
    if (*version != Version)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload.mid(object), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QString OtherVersion(const QByteArray &version)
{
    return QStringLiteral("format %1, where this one reads format %2")
        .arg(QString::fromLatin1(version.left(8).toPercentEncoding()),
             QString::fromLatin1(Version));
}

const QString Command = QStringLiteral("command");
const QString Json = QStringLiteral("json");
const QString Quiet = QStringLiteral("quiet");
const QString Fetch = QStringLiteral("fetch");
const QString Hosts = QStringLiteral("hosts");
const QString Key = QStringLiteral("key");
const QString Value = QStringLiteral("value");
const QString User = QStringLiteral("user");
const QString Password = QStringLiteral("password");
const QString SettingsFile = QStringLiteral("settings");
const QString Exit = QStringLiteral("exit");
const QString Out = QStringLiteral("out");
const QString Err = QStringLiteral("err");

// Whether the request is one that tarvioctl's command line could give: the client
// runs it as it stands.
bool IsWellFormed(const CtlRequest &request)
{
    switch (request.command) {
    case CtlCommand::Enable:
    case CtlCommand::Disable:
        return !request.hosts.isEmpty();
    case CtlCommand::Login:
        return !request.user.isEmpty() && clsINI::KeepProblem(request.user).isEmpty();
    case CtlCommand::Get:
        return request.key.isEmpty() || FindSettingKey(request.key);
    case CtlCommand::Set: {
        const SettingKey *key = FindSettingKey(request.key);
        if (!key || request.key != QLatin1String(key->name))
            return false;
        const SettingValue value = ParseSettingValue(*key, request.value);
        return value.error.isEmpty() && value.stored == request.value;
    }
    case CtlCommand::Status:
    case CtlCommand::Domains:
    case CtlCommand::Check:
    case CtlCommand::Update:
        break;
    }
    return true;
}

} // namespace

QByteArray EncodeControlRequest(const ControlRequest &message)
{
    const CtlRequest &request = message.request;
    return Encode({{Command, CtlCommandName(request.command)},
                   {Json, request.json},
                   {Quiet, request.quiet},
                   {Fetch, request.fetch},
                   {Hosts, QJsonArray::fromStringList(request.hosts)},
                   {Key, request.key},
                   {Value, request.value},
                   {User, request.user},
                   {Password, request.password},
                   {SettingsFile, message.settingsFile}});
}

std::optional<ControlRequest> DecodeControlRequest(const QByteArray &payload, QString *problem)
{
    QByteArray version;
    const std::optional<QJsonObject> object = Decode(payload, MaxControlRequestBytes, &version);
    const QString damaged = QStringLiteral("the request is damaged");
    if (!object) {
        *problem = !version.isEmpty() && version != Version
                       ? QStringLiteral("it comes from a tarvioctl of another version (") +
                             OtherVersion(version) +
                             QStringLiteral("); use the tarvioctl that came with the running "
                                            "client")
                       : damaged;
        return std::nullopt;
    }
    *problem = damaged;
    for (const QString &name : {Command, Key, Value, User, Password, SettingsFile}) {
        if (!object->value(name).isString())
            return std::nullopt;
    }
    for (const QString &name : {Json, Quiet, Fetch}) {
        if (!object->value(name).isBool())
            return std::nullopt;
    }
    if (!object->value(Hosts).isArray())
        return std::nullopt;
    const std::optional<CtlCommand> command = CtlCommandNamed(object->value(Command).toString());
    if (!command)
        return std::nullopt;

    ControlRequest decoded;
    CtlRequest &request = decoded.request;
    request.command = *command;
    request.json = object->value(Json).toBool();
    request.quiet = object->value(Quiet).toBool();
    request.fetch = object->value(Fetch).toBool();
    for (const auto &host : object->value(Hosts).toArray()) {
        if (!host.isString())
            return std::nullopt;
        request.hosts << host.toString();
    }
    request.key = object->value(Key).toString();
    request.value = object->value(Value).toString();
    request.user = object->value(User).toString();
    request.password = object->value(Password).toString();
    decoded.settingsFile = object->value(SettingsFile).toString();
    if (!QDir::isAbsolutePath(decoded.settingsFile) || !IsWellFormed(request))
        return std::nullopt;
    problem->clear();
    return decoded;
}

QByteArray EncodeControlAnswer(const CtlResult &answer)
{
    return Encode({{Exit, answer.exitCode}, {Out, answer.out}, {Err, answer.err}});
}

std::optional<CtlResult> DecodeControlAnswer(const QByteArray &payload, QString *problem, int limit)
{
    QByteArray version;
    const std::optional<QJsonObject> object = Decode(payload, limit, &version);
    problem->clear();
    if (!version.isEmpty() && version != Version)
        *problem = OtherVersion(version);
    if (!object || !object->value(Out).isString() || !object->value(Err).isString())
        return std::nullopt;
    const int exitCode = object->value(Exit).toInt(-1);
    if (exitCode != ExitSuccess && exitCode != ExitFailed && exitCode != ExitUsage)
        return std::nullopt;
    CtlResult answer;
    answer.exitCode = exitCode;
    answer.out = object->value(Out).toString();
    answer.err = object->value(Err).toString();
    return answer;
}
