// SPDX-License-Identifier: MIT
#include "LocalMessage.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QtEndian>

#include <sys/socket.h>

namespace LocalMessage {
namespace {

QByteArray LengthOf(const QByteArray &bytes)
{
    QByteArray length(AnswerHeaderSize, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(bytes.size()), length.data());
    return length;
}

// Read as a length, these four bytes would exceed every bound the callers give.
const QByteArray EarlierDoneAnswer = QByteArrayLiteral("done");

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

// The user that the connected socket's listener runs as.
std::optional<uid_t> ListenerUid(const QLocalSocket &socket)
{
    struct ucred peer
    {
    };
    socklen_t size = sizeof peer;
    if (getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer,
                   &size) != 0)
        return std::nullopt;
    return peer.uid;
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

bool Answers(const QString &socketPath, std::optional<uid_t> listenerUid)
{
    QLocalSocket probe;
    probe.connectToServer(socketPath);
    const bool connected =
        probe.waitForConnected(1000) && (!listenerUid || ListenerUid(probe) == listenerUid);
    probe.abort();
    return connected;
}

std::optional<QByteArray> Send(const QString &socketPath, uid_t listenerUid, char kind,
                               const QByteArray &payload, int maxAnswerBytes, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(Remaining(deadline)) || ListenerUid(socket) != listenerUid)
        return std::nullopt;
    socket.write(Encode(kind, payload));
    if (!socket.waitForBytesWritten(Remaining(deadline)))
        return std::nullopt;
    const QByteArray header = ReadUpTo(socket, AnswerHeaderSize, deadline);
    if (header.size() < AnswerHeaderSize)
        return std::nullopt;
    // A first copy of an earlier release, still running after an upgrade, answers a
    // forwarded command line with five bare bytes: "done" and the window's visibility.
    if (header == EarlierDoneAnswer) {
        const QByteArray visibility = ReadUpTo(socket, 1, deadline);
        if (visibility.size() < 1 || maxAnswerBytes < EarlierDoneAnswer.size() + 1)
            return std::nullopt;
        return header + visibility;
    }
    const quint32 length = qFromBigEndian<quint32>(header.constData());
    if (length > static_cast<quint32>(maxAnswerBytes))
        return std::nullopt;
    QByteArray answer = ReadUpTo(socket, length, deadline);
    if (answer.size() < static_cast<qsizetype>(length))
        return std::nullopt;
    return answer;
}

} // namespace LocalMessage
