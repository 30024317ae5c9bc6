// SPDX-License-Identifier: MIT
#include "KeyringExchange.h"

#include <QDataStream>
#include <QIODevice>

#include <string.h>

namespace {

constexpr QDataStream::Version StreamVersion = QDataStream::Qt_6_0;

} // namespace

QByteArray EncodeRequest(const KeyringRequest &request)
{
    QByteArray record;
    QDataStream stream(&record, QIODevice::WriteOnly);
    stream.setVersion(StreamVersion);
    stream << static_cast<qint32>(request.kind) << request.key << request.secret;
    return record;
}

std::optional<KeyringRequest> DecodeRequest(const QByteArray &record)
{
    QDataStream stream(record);
    stream.setVersion(StreamVersion);
    qint32 kind = -1;
    KeyringRequest request;
    stream >> kind >> request.key >> request.secret;
    if (stream.status() != QDataStream::Ok || !stream.atEnd() ||
        kind < static_cast<qint32>(KeyringRequest::Kind::Read) ||
        kind > static_cast<qint32>(KeyringRequest::Kind::Remove))
        return std::nullopt;
    request.kind = static_cast<KeyringRequest::Kind>(kind);
    return request;
}

QByteArray EncodeAnswer(const SecretAnswer &answer)
{
    QByteArray record;
    QDataStream stream(&record, QIODevice::WriteOnly);
    stream.setVersion(StreamVersion);
    stream << static_cast<qint32>(answer.outcome) << answer.secret << answer.reason;
    return record;
}

std::optional<SecretAnswer> DecodeAnswer(const QByteArray &record)
{
    QDataStream stream(record);
    stream.setVersion(StreamVersion);
    qint32 outcome = -1;
    SecretAnswer answer;
    stream >> outcome >> answer.secret >> answer.reason;
    if (stream.status() != QDataStream::Ok || !stream.atEnd() || outcome < 0 ||
        outcome > static_cast<qint32>(SecretAnswer::Outcome::NoKeyring))
        return std::nullopt;
    answer.outcome = static_cast<SecretAnswer::Outcome>(outcome);
    return answer;
}

void Wipe(QByteArray &buffer)
{
    if (!buffer.isEmpty())
        explicit_bzero(buffer.data(), static_cast<size_t>(buffer.size()));
    buffer.clear();
}
