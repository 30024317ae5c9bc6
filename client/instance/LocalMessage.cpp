// SPDX-License-Identifier: MIT
#include "LocalMessage.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QtEndian>

namespace LocalMessage {
namespace {

QByteArray LengthOf(const QByteArray &bytes)
{
    QByteArray length(AnswerHeaderSize, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(bytes.size()), length.data());
    return length;
}

int Remaining(const QDeadlineTimer &deadline)
{
    return static_cast<int>(deadline.remainingTime());
}

// Reads until size bytes have come, the peer closed or the deadline passed.
QByteArray ReadUpTo(QLocalSocket &socket, qint64 size, const QDeadlineTimer &deadline)
{
    QByteArray data;
    while (data.size() < size) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(Remaining(deadline)))
            break;
        data += socket.read(size - data.size());
    }
    return data;
}

} // namespace

QByteArray Encode(char kind, const QByteArray &payload)
{
    return QByteArray(1, kind) + LengthOf(payload) + payload;
}

QByteArray EncodeAnswer(const QByteArray &answer)
{
    return LengthOf(answer) + answer;
}

Header DecodeHeader(const QByteArray &header)
{
    Q_ASSERT(header.size() >= HeaderSize);
    return {header.at(0), qFromBigEndian<quint32>(header.constData() + 1)};
}

bool Answers(const QString &socketPath)
{
    QLocalSocket probe;
    probe.connectToServer(socketPath);
    const bool connected = probe.waitForConnected(1000);
    probe.abort();
    return connected;
}

std::optional<QByteArray> Send(const QString &socketPath, char kind, const QByteArray &payload,
                               int maxAnswerBytes, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(Remaining(deadline)))
        return std::nullopt;
    socket.write(Encode(kind, payload));
    if (!socket.waitForBytesWritten(Remaining(deadline)))
        return std::nullopt;
    const QByteArray header = ReadUpTo(socket, AnswerHeaderSize, deadline);
    if (header.size() < AnswerHeaderSize)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(header.constData());
    if (length > static_cast<quint32>(maxAnswerBytes))
        return std::nullopt;
    QByteArray answer = ReadUpTo(socket, length, deadline);
    if (answer.size() < static_cast<qsizetype>(length))
        return std::nullopt;
    return answer;
}

} // namespace LocalMessage
