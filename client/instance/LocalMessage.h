// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

#include <sys/types.h>

// How copies of the client talk on the user's local socket. A message is one kind byte,
// its payload's length (4 bytes, big-endian) and the payload; every message gets one
// answer of the same shape without the kind: a length (4 bytes, big-endian) and the
// answer's bytes. What a kind and its payload mean is up to whoever sends and receives
// it; this layer only moves and bounds them.
namespace LocalMessage {

constexpr int HeaderSize = 5;
constexpr int AnswerHeaderSize = 4;
constexpr quint32 MaxPayload = 64 * 1024;

QByteArray Encode(char kind, const QByteArray &payload);
QByteArray EncodeAnswer(const QByteArray &answer);

// The kind and the payload's length of a message whose header is at hand.
struct Header
{
    char kind = 0;
    quint32 length = 0;
};
Header DecodeHeader(const QByteArray &header);

// Whether a copy listens on the socket (it accepts a connection within a second), and,
// when listenerUid is given, runs as that user.
bool Answers(const QString &socketPath, std::optional<uid_t> listenerUid = std::nullopt);

// Connects to the socket, sends the message and waits for its answer. Nothing when no
// copy answered in time, the listener is not of the user listenerUid (a socket put where
// a record pointed must not receive what is meant for the client), the answer was cut
// short, or it is longer than maxAnswerBytes.
// A first copy of an earlier release answers with five bare bytes, "done" and a
// visibility byte: those five bytes are the answer.
std::optional<QByteArray> Send(const QString &socketPath, uid_t listenerUid, char kind,
                               const QByteArray &payload, int maxAnswerBytes, int timeoutMs);

} // namespace LocalMessage
