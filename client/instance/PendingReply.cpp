// SPDX-License-Identifier: MIT
#include "PendingReply.h"

#include "LocalMessage.h"

#include <QLocalSocket>
#include <QPointer>

// Copies of a reply share one Connection, so the first send() through any of them settles the
// answer for all, and the end of the last copy aborts a socket still unanswered.
struct PendingReply::Connection
{
    QPointer<QLocalSocket> socket;
    bool answered = false;

    ~Connection()
    {
        if (answered || !socket)
            return;
        socket->abort();
        socket->deleteLater();
    }
};

PendingReply::PendingReply(QLocalSocket *socket) : m_connection(std::make_shared<Connection>())
{
    m_connection->socket = socket;
}

bool PendingReply::peerConnected() const
{
    return m_connection->socket && m_connection->socket->state() == QLocalSocket::ConnectedState;
}

void PendingReply::send(const QByteArray &answer) const
{
    if (m_connection->answered)
        return;
    // Set before the peer check, so a reply to a peer that has gone counts as answered too.
    m_connection->answered = true;
    if (!peerConnected())
        return;
    QLocalSocket *socket = m_connection->socket;
    socket->write(LocalMessage::EncodeAnswer(answer));
    socket->flush();
    // Unlike abort(), this lets bytes that flush() could not write yet go out before the socket
    // closes.
    socket->disconnectFromServer();
}
