// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <memory>

class QLocalSocket;

// The answer that a received message is owed, on the connection it came on. It may be
// given at once or later, once the receiver has done the work from the event loop. A
// peer that went away meanwhile gets nothing, and nothing fails. When the last copy of
// an unanswered reply goes away, the connection is closed, so that the sender is not
// kept waiting.
class PendingReply
{
public:
    explicit PendingReply(QLocalSocket *socket);

    // Sends the answer and closes the connection; later calls do nothing.
    void send(const QByteArray &answer) const;
    bool peerConnected() const;

private:
    struct Connection;
    std::shared_ptr<Connection> m_connection;
};
