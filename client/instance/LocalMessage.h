// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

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

// Whether a copy listens on the socket (it accepts a connection within a second).
bool Answers(const QString &socketPath);

// Connects to the socket, sends the message and waits for its answer. Nothing when no
// copy answered in time, the answer was cut short, or it is longer than maxAnswerBytes.
std::optional<QByteArray> Send(const QString &socketPath, char kind, const QByteArray &payload,
                               int maxAnswerBytes, int timeoutMs);

} // namespace LocalMessage
