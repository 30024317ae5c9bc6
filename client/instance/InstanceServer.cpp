// SPDX-License-Identifier: MIT
#include "InstanceServer.h"

#include "LocalMessage.h"

#include <QFileSystemWatcher>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QVariant>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// Time a connected copy gets to deliver its whole message.
constexpr int MessageTimeoutMs = 5000;
// How often the first copy tries to listen again while that fails, or looks whether it
// still listens where its folder cannot be watched (well within the wait of a starting
// copy).
constexpr int ListenCheckMs = 1000;
// A change in the socket's folder is looked at after this pause: a burst of changes
// brings one look, and a failed accept has let go of what it held by then.
constexpr int FolderSettleMs = 200;

// This user's own copies and tarvioctl, and root, which can read and change this user's
// files anyway.
bool PeerMayTalk(QLocalSocket *socket)
{
    struct ucred peer
    {
    };
    socklen_t size = sizeof peer;
    if (getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer,
                   &size) != 0)
        return false;
    return peer.uid == geteuid() || peer.uid == 0;
}

void Drop(QLocalSocket *socket)
{
    socket->abort();
    socket->deleteLater();
}

} // namespace

InstanceServer::InstanceServer(QObject *parent) : QObject(parent) {}

bool InstanceServer::Listen(const QString &folder, const QString &socketPath, QString *error)
{
    if (m_server && m_server->isListening())
        return true;
    m_socketPath = socketPath;
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &InstanceServer::OnNewConnection);
        m_listenCheck = new QTimer(this);
        m_listenCheck->setInterval(ListenCheckMs);
        connect(m_listenCheck, &QTimer::timeout, this, &InstanceServer::KeepListening);
        // A failed accept closes the server and removes its socket: the folder's change
        // says so, and idle the client never wakes to look.
        m_folderWatch = new QFileSystemWatcher(this);
        if (m_folderWatch->addPath(folder))
            connect(m_folderWatch, &QFileSystemWatcher::directoryChanged, this, [this] {
                if (!m_server->isListening())
                    m_listenCheck->start(FolderSettleMs);
            });
    }
    // The caller holds the lock and nobody answered: whatever socket is there was left
    // by a crash.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath)) {
        *error = m_server->errorString();
        return false;
    }
    if (!FolderWatched())
        m_listenCheck->start(ListenCheckMs);
    return true;
}

bool InstanceServer::FolderWatched() const
{
    return m_folderWatch && !m_folderWatch->directories().isEmpty();
}

void InstanceServer::KeepListening()
{
    if (m_server->isListening())
        return;
    // A failed accept (no file descriptor left, for one) closes the server and removes
    // its socket: listen again, or no later copy reaches this one.
    const bool firstLook = !m_listenLost;
    if (firstLook)
        m_listenLost = true;
    const QString reason = m_server->errorString();
    // Only the lock holder listens, so a socket that answers is not a copy of ours; it is
    // left alone all the same.
    const bool listening = !LocalMessage::Answers(m_socketPath) && m_server->listen(m_socketPath);
    if (listening)
        m_listenLost = false;
    if (listening && FolderWatched())
        m_listenCheck->stop();
    else
        m_listenCheck->start(ListenCheckMs);
    if (firstLook) {
        emit notice(listening
                        ? QStringLiteral("Commands of other copies could not be accepted (%1); "
                                         "this copy listens for them again.")
                              .arg(reason)
                        : QStringLiteral("Commands of other copies could not be accepted (%1); "
                                         "listening again is tried every second.")
                              .arg(reason),
                    listening ? QStringLiteral("warning") : QStringLiteral("error"));
    } else if (listening) {
        emit notice(QStringLiteral("This copy listens for commands of other copies again."),
                    QStringLiteral("info"));
    }
}

void InstanceServer::Stop()
{
    // Closing removes the socket: that change must not bring a new listen.
    if (m_folderWatch)
        m_folderWatch->disconnect(this);
    if (m_listenCheck)
        m_listenCheck->stop();
    if (m_server) {
        m_server->close();
        QLocalServer::removeServer(m_socketPath);
    }
}

void InstanceServer::setReceiver(char kind, Receiver receiver)
{
    if (receiver)
        m_receivers[kind] = std::move(receiver);
    else
        m_receivers.erase(kind);
}

void InstanceServer::OnNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // The connection outlives a server closed by the message it carries, and waits
        // for an answer given later.
        socket->setParent(nullptr);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerMayTalk(socket)) {
            Drop(socket);
            continue;
        }
        auto *timeout = new QTimer(socket);
        timeout->setObjectName(QStringLiteral("messageTimeout"));
        timeout->setSingleShot(true);
        connect(timeout, &QTimer::timeout, socket, [socket] { Drop(socket); });
        timeout->start(MessageTimeoutMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        if (socket->bytesAvailable() > 0)
            OnReadyRead(socket);
    }
}

void InstanceServer::OnReadyRead(QLocalSocket *socket)
{
    // One message a connection: what follows it is not read.
    if (socket->property("received").toBool() ||
        socket->bytesAvailable() < LocalMessage::HeaderSize)
        return;
    const LocalMessage::Header header =
        LocalMessage::DecodeHeader(socket->peek(LocalMessage::HeaderSize));
    const auto receiver = m_receivers.find(header.kind);
    if (receiver == m_receivers.end() || header.length > LocalMessage::MaxPayload) {
        Drop(socket);
        return;
    }
    if (socket->bytesAvailable() < LocalMessage::HeaderSize + static_cast<qint64>(header.length))
        return;
    socket->read(LocalMessage::HeaderSize);
    const QByteArray payload = socket->read(header.length);
    socket->setProperty("received", true);
    if (auto *timeout = socket->findChild<QTimer *>(QStringLiteral("messageTimeout")))
        timeout->stop();
    // A copy: the receiver may remove itself meanwhile.
    const Receiver receive = receiver->second;
    receive(payload, PendingReply(socket));
}
