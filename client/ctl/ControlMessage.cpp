// SPDX-License-Identifier: MIT
#include "ControlMessage.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Packs tarvioctl requests and answers into marked JSON payloads and unpacks them again. Both
// encoders go through Encode and both decoders through Decode, which checks size, marker and JSON
// before a field is looked at. Each decoder then tests the types it relies on and returns nothing
// at the first mismatch, so a caller gets a complete struct or none. The marker's literal is split
// before the 1 because "\01" would be read as a single octal escape.
const QByteArray Marker = QByteArrayLiteral("\0tarvioctl\0"
                                            "1");

QByteArray Encode(const QJsonObject &object)
{
    return Marker + QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<QJsonObject> Decode(const QByteArray &payload, int limit)
{
    // The limit counts the marker too, and is tested first so that an oversized payload is never
    // parsed.
    if (payload.size() > limit || !payload.startsWith(Marker))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload.mid(Marker.size()), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

const QString Arguments = QStringLiteral("arguments");
const QString Password = QStringLiteral("password");
const QString Settings = QStringLiteral("settings");
const QString Exit = QStringLiteral("exit");
const QString Out = QStringLiteral("out");
const QString Err = QStringLiteral("err");

} // namespace

QByteArray EncodeControlRequest(const ControlRequest &request)
{
    return Encode({{Arguments, QJsonArray::fromStringList(request.arguments)},
                   {Password, request.password},
                   {Settings, request.settingsFile}});
}

std::optional<ControlRequest> DecodeControlRequest(const QByteArray &payload)
{
    const std::optional<QJsonObject> object = Decode(payload, MaxControlRequestBytes);
    // A missing key yields an undefined value, which fails these type tests as well.
    if (!object || !object->value(Arguments).isArray() || !object->value(Password).isString() ||
        !object->value(Settings).isString())
        return std::nullopt;
    ControlRequest request;
    const QJsonArray arguments = object->value(Arguments).toArray();
    // An empty list is refused although ParseCtlArguments reads one as status: the sender has to
    // name the command.
    if (arguments.isEmpty() || arguments.size() > MaxControlArguments)
        return std::nullopt;
    for (const auto &argument : arguments) {
        if (!argument.isString())
            return std::nullopt;
        request.arguments << argument.toString();
    }
    request.password = object->value(Password).toString();
    request.settingsFile = object->value(Settings).toString();
    // ClientControl::Run makes this path absolute before comparing it, and a relative one would be
    // resolved against the client's working directory.
    if (!QDir::isAbsolutePath(request.settingsFile))
        return std::nullopt;
    return request;
}

QByteArray EncodeControlAnswer(const CtlResult &answer)
{
    return Encode({{Exit, answer.exitCode}, {Out, answer.out}, {Err, answer.err}});
}

std::optional<CtlResult> DecodeControlAnswer(const QByteArray &payload, int limit)
{
    const std::optional<QJsonObject> object = Decode(payload, limit);
    if (!object || !object->value(Out).isString() || !object->value(Err).isString())
        return std::nullopt;
    // A missing, non-numeric or fractional exit becomes -1, which the next test refuses.
    const int exitCode = object->value(Exit).toInt(-1);
    if (exitCode != ExitSuccess && exitCode != ExitFailed && exitCode != ExitUsage)
        return std::nullopt;
    CtlResult answer;
    answer.exitCode = exitCode;
    answer.out = object->value(Out).toString();
    answer.err = object->value(Err).toString();
    return answer;
}
