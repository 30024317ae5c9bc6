// SPDX-License-Identifier: MIT
#include "ControlMessage.h"

#include "SettingKeys.h"
#include "clsINI.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Turns requests and answers into marked JSON payloads for the client's socket and reads them
// back. Both kinds pass through Encode and Decode, which deal with marker, version and JSON; the
// member names below serve writer and reader alike. A request is read in stages: marker and
// version, the JSON types of its members, the words for command, action, protocol and family, and
// last IsWellFormed, which sees the whole request. The first stage that fails ends the reading
// without a request, and problem says why.
const QByteArray MarkerStart = QByteArrayLiteral("\0tarvioctl\0");
// Version 1 carried tarvioctl's arguments for the client to parse again; version 2 knew
// no hosts command.
const QByteArray Version = QByteArrayLiteral("3");

QByteArray Encode(const QJsonObject &object)
{
    // The version directly follows the marker's 11 bytes (zero, nine letters, zero) and ends at
    // the object's '{', which is how Decode finds its length.
    return MarkerStart + Version + QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The object behind the marker; version holds the marker's version whenever there is a
// marker, also one of another version.
std::optional<QJsonObject> Decode(const QByteArray &payload, int limit, QByteArray *version)
{
    version->clear();
    // The limit comes before any parsing. A payload above it leaves version empty, so it counts as
    // damaged even when its marker names another version.
    if (payload.size() > limit || !payload.startsWith(MarkerStart))
        return std::nullopt;
    const qsizetype object = payload.indexOf('{', MarkerStart.size());
    if (object < 0)
        return std::nullopt;
    *version = payload.mid(MarkerStart.size(), object - MarkerStart.size());
    // Compared before the JSON is parsed, since another version may put anything after its first
    // brace.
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
    // The version is a peer's bytes, shown to a person: 8 of them at most, percent-encoded, so
    // that a line break reads %0A. One arg call fills both places; with two calls in a row, a %1F
    // from the encoding could be taken for a place to fill.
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
const QString Action = QStringLiteral("action");
const QString Name = QStringLiteral("name");
const QString Options = QStringLiteral("options");
const QString Protocol = QStringLiteral("protocol");
const QString Server = QStringLiteral("server");
const QString Url = QStringLiteral("url");
const QString Success = QStringLiteral("success");
const QString Family = QStringLiteral("family");
const QString Exit = QStringLiteral("exit");
const QString Out = QStringLiteral("out");
const QString Err = QStringLiteral("err");

// Whether the request is one that tarvioctl's command line could give: the client
// runs it as it stands.
bool IsWellFormed(const CtlRequest &request)
{
    // Only the members that the command uses are looked at: a leftover key in an enable request
    // does not matter.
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
        // The key must be spelled as the found entry spells it, even where the lookup would accept
        // another spelling.
        if (!key || request.key != QLatin1String(key->name))
            return false;
        const SettingValue value = ParseSettingValue(*key, request.value);
        // Parsing must give the value back unchanged: the request carries it in the form that
        // tarvio.ini keeps, so one that parsing would still rewrite is refused.
        return value.error.isEmpty() && value.stored == request.value;
    }
    case CtlCommand::Hosts:
        if (request.hostsAction == HostsAction::List)
            return request.hostName.isEmpty() && !request.options.any() &&
                   !(request.json && request.quiet);
        // The options are checked against the protocol they name themselves. When a set names
        // none, the host's own protocol is not known here, and HostCommands::Set checks again with
        // it.
        return HostNameProblem(request.hostName).isEmpty() &&
               UserHostOptionsProblem(request.options, request.options.protocol).isEmpty();
    case CtlCommand::Status:
    case CtlCommand::Domains:
    case CtlCommand::Check:
    case CtlCommand::Update:
        break;
    }
    return true;
}

// Read in both directions: ActionName writes the word and DecodeControlRequest looks it up. An
// action without a row here would be written as an empty word and its request refused as damaged.
const std::array<std::pair<HostsAction, const char *>, 4> ActionNames = {{
    {HostsAction::List, "list"},
    {HostsAction::Add, "add"},
    {HostsAction::Set, "set"},
    {HostsAction::Remove, "remove"},
}};

QString ActionName(HostsAction action)
{
    for (const auto &[value, name] : ActionNames) {
        if (value == action)
            return QLatin1String(name);
    }
    return {};
}

QJsonValue TextOrNull(const std::optional<QString> &text)
{
    // Null rather than a missing member, which ReadText refuses. An empty text stays apart from
    // null: it is an option that was given empty.
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// A host's options: each given one as text, the others null.
QJsonObject OptionsJson(const UserHostOptions &options)
{
    return {{Protocol, options.protocol ? QJsonValue(ProtocolName(*options.protocol))
                                        : QJsonValue(QJsonValue::Null)},
            {Server, TextOrNull(options.server)},
            {Url, TextOrNull(options.urlTemplate)},
            {Success, TextOrNull(options.success)},
            {User, TextOrNull(options.user)},
            {Family, options.family ? QJsonValue(FamilyName(*options.family))
                                    : QJsonValue(QJsonValue::Null)}};
}

// false when a value is neither text nor null.
bool ReadText(const QJsonObject &object, const QString &name, std::optional<QString> *text)
{
    // A missing member reads as undefined, neither text nor null, and so gives false. Null leaves
    // text as it was, so the caller passes an empty one.
    const QJsonValue value = object.value(name);
    if (value.isString())
        *text = value.toString();
    return value.isString() || value.isNull();
}

bool ReadOptions(const QJsonObject &object, UserHostOptions *options)
{
    std::optional<QString> protocol;
    std::optional<QString> family;
    if (!ReadText(object, Protocol, &protocol) || !ReadText(object, Family, &family) ||
        !ReadText(object, Server, &options->server) ||
        !ReadText(object, Url, &options->urlTemplate) ||
        !ReadText(object, Success, &options->success) || !ReadText(object, User, &options->user))
        return false;
    if (protocol) {
        UserHost::Protocol value = UserHost::Protocol::Dyndns2;
        if (!ParseProtocolName(*protocol, &value))
            return false;
        options->protocol = value;
    }
    if (family) {
        UserHost::Family value = UserHost::Family::IPv4;
        if (!ParseFamilyName(*family, &value))
            return false;
        options->family = value;
    }
    return true;
}

} // namespace

QByteArray EncodeControlRequest(const ControlRequest &message)
{
    const CtlRequest &request = message.request;
    // Every member is written for every command, as the reading side demands them all: a status
    // request too carries "key": "" and "hosts": [].
    return Encode({{Command, CtlCommandName(request.command)},
                   {Json, request.json},
                   {Quiet, request.quiet},
                   {Fetch, request.fetch},
                   {Hosts, QJsonArray::fromStringList(request.hosts)},
                   {Key, request.key},
                   {Value, request.value},
                   {User, request.user},
                   {Password, request.password},
                   {Action, ActionName(request.hostsAction)},
                   {Name, request.hostName},
                   {Options, OptionsJson(request.options)},
                   {SettingsFile, message.settingsFile}});
}

std::optional<ControlRequest> DecodeControlRequest(const QByteArray &payload, QString *problem)
{
    QByteArray version;
    const std::optional<QJsonObject> object = Decode(payload, MaxControlRequestBytes, &version);
    const QString damaged = QStringLiteral("the request is damaged");
    // An empty version (no marker, or too large a payload) and version "3" with broken JSON are
    // damage; only another version, say "2", gets the advice on which tarvioctl to use.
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
    // problem already says damaged, so the returns from here on need no words of their own. The
    // types are checked first because toString and toBool would quietly turn a missing or wrong
    // member into an empty text or false.
    for (const QString &name : {Command, Key, Value, User, Password, Action, Name, SettingsFile}) {
        if (!object->value(name).isString())
            return std::nullopt;
    }
    for (const QString &name : {Json, Quiet, Fetch}) {
        if (!object->value(name).isBool())
            return std::nullopt;
    }
    if (!object->value(Hosts).isArray() || !object->value(Options).isObject())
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
        // A number in the list would otherwise become an empty host name.
        if (!host.isString())
            return std::nullopt;
        request.hosts << host.toString();
    }
    request.key = object->value(Key).toString();
    request.value = object->value(Value).toString();
    request.user = object->value(User).toString();
    request.password = object->value(Password).toString();
    const auto *action =
        std::find_if(ActionNames.begin(), ActionNames.end(), [&object](const auto &each) {
            return object->value(Action).toString() == QLatin1String(each.second);
        });
    // The action must be a known word whatever the command is; a request that leaves the action at
    // its default carries "list".
    if (action == ActionNames.end() ||
        !ReadOptions(object->value(Options).toObject(), &request.options))
        return std::nullopt;
    request.hostsAction = action->first;
    request.hostName = object->value(Name).toString();
    decoded.settingsFile = object->value(SettingsFile).toString();
    // A relative path could mean another file in a client with another working directory.
    // IsWellFormed comes last, as it needs the request filled in.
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
    // -1 is none of the exit statuses, so a missing exit, a text or a fraction such as 1.5 is
    // refused by the test below.
    const int exitCode = object->value(Exit).toInt(-1);
    if (exitCode != ExitSuccess && exitCode != ExitFailed && exitCode != ExitUsage)
        return std::nullopt;
    CtlResult answer;
    answer.exitCode = exitCode;
    answer.out = object->value(Out).toString();
    answer.err = object->value(Err).toString();
    return answer;
}
