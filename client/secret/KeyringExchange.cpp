// SPDX-License-Identifier: MIT
#include "KeyringExchange.h"

#include <QDataStream>
#include <QIODevice>

#include <string.h>

namespace {

// Turns keyring requests and answers into byte records and back for the two ends of the helper's
// pipes. Both kinds of record go through the same encoder and decoder, so the field order of
// number, text, text is set in one place. The stream version is pinned because the client and the
// helper are separate programs, and both must read the bytes the same way.
constexpr QDataStream::Version StreamVersion = QDataStream::Qt_6_0;

// Both records are a number (the request's kind, the answer's outcome) and two texts.
QByteArray EncodeRecord(qint32 number, const QString &first, const QString &second)
{
    QByteArray record;
    QDataStream stream(&record, QIODevice::WriteOnly);
    stream.setVersion(StreamVersion);
    stream << number << first << second;
    return record;
}

// False for a record that is cut short, damaged, longer, or whose number lies outside
// lowest to highest.
bool DecodeRecord(const QByteArray &record, qint32 lowest, qint32 highest, qint32 &number,
                  QString &first, QString &second)
{
    QDataStream stream(record);
    stream.setVersion(StreamVersion);
    number = -1;
    stream >> number >> first >> second;
    // The range check comes before the callers cast the number to an enum: a request passes with 0
    // to 2 and fails with 3 or -1. Bytes left over after the second text fail it too.
    return stream.status() == QDataStream::Ok && stream.atEnd() && number >= lowest &&
           number <= highest;
}

} // namespace

QByteArray EncodeRequest(const KeyringRequest &request)
{
    return EncodeRecord(static_cast<qint32>(request.kind), request.key, request.secret);
}

std::optional<KeyringRequest> DecodeRequest(const QByteArray &record)
{
    KeyringRequest request;
    qint32 kind = -1;
    if (!DecodeRecord(record, static_cast<qint32>(KeyringRequest::Kind::Read),
                      static_cast<qint32>(KeyringRequest::Kind::Remove), kind, request.key,
                      request.secret))
        return std::nullopt;
    request.kind = static_cast<KeyringRequest::Kind>(kind);
    return request;
}

QByteArray EncodeAnswer(const SecretAnswer &answer)
{
    return EncodeRecord(static_cast<qint32>(answer.outcome), answer.secret, answer.reason);
}

std::optional<SecretAnswer> DecodeAnswer(const QByteArray &record)
{
    SecretAnswer answer;
    qint32 outcome = -1;
    // An outcome declared with a greater value than NoKeyring would be turned down here.
    if (!DecodeRecord(record, 0, static_cast<qint32>(SecretAnswer::Outcome::NoKeyring), outcome,
                      answer.secret, answer.reason))
        return std::nullopt;
    answer.outcome = static_cast<SecretAnswer::Outcome>(outcome);
    return answer;
}

void Wipe(QByteArray &buffer)
{
    // A plain memset just before the memory is freed may be optimised away; explicit_bzero is not.
    // data() detaches first, so only a buffer that nothing else shares is overwritten in place.
    if (!buffer.isEmpty())
        explicit_bzero(buffer.data(), static_cast<size_t>(buffer.size()));
    buffer.clear();
}
