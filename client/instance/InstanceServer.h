// SPDX-License-Identifier: MIT
#pragma once

#include "PendingReply.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <map>

class QFileSystemWatcher;
class QLocalServer;
class QLocalSocket;
class QTimer;

// The first copy's end of the user's local socket: accepts connections of this user
// and root only, reads one message from each within a time and a size bound, and hands it to
// the receiver of its kind together with the reply it is owed. A message of a kind
// nobody receives, or a malformed one, closes its connection. Should the socket be lost
// (a failed accept closes it), it listens again and tells notice() once.
class InstanceServer : public QObject
{
    Q_OBJECT

public:
    using Receiver = std::function<void(const QByteArray &payload, const PendingReply &reply)>;

    explicit InstanceServer(QObject *parent = nullptr);

    // folder holds the socket; it is watched for the socket's loss.
    bool Listen(const QString &folder, const QString &socketPath, QString *error);
    void Stop();
    // An empty receiver drops the kind's messages again.
    void setReceiver(char kind, Receiver receiver);

signals:
    // A line for the status log, with its kind.
    void notice(const QString &message, const QString &kind);

private:
    bool FolderWatched() const;
    void KeepListening();
    void OnNewConnection();
    void OnReadyRead(QLocalSocket *socket);

    QString m_socketPath;
    QLocalServer *m_server = nullptr;
    // Watches the socket's folder; the timer brings the look after a change, and every
    // second while listening again fails or where the folder cannot be watched.
    QFileSystemWatcher *m_folderWatch = nullptr;
    QTimer *m_listenCheck = nullptr;
    bool m_listenLost = false;
    std::map<char, Receiver> m_receivers;
};
