// SPDX-License-Identifier: MIT
#pragma once

#include "InstanceServer.h"

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

// One copy of the client per user: a lock file elects the first copy, a local socket
// that only this user can reach carries the messages of later copies and of tarvioctl
// to it. Both live in a private folder of the user, which this class creates 0700 when
// it is missing and refuses (never chmods) when others can write it. What a message
// means is for its sender and its receiver (see LocalMessage.h for how it travels).
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Role
    {
        First,
        Second,
        NoAnswer,
        Failed
    };

    // folder empty: ResolveRuntimeFolder() of the process's environment.
    explicit SingleInstance(const QString &folder = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Decides this copy's role. First: this copy holds the lock (a lock or socket left
    // by a crashed copy is taken over). Second: a running copy answers on the socket.
    // NoAnswer: another copy holds the lock but does not listen yet. Failed: the private
    // folder cannot be made safe; errorString() says why.
    Role Claim();
    QString errorString() const { return m_error; }
    QString socketPath() const { return m_socketPath; }

    // First copy: starts accepting messages; each goes to the receiver of its kind.
    bool Listen();
    void setReceiver(char kind, InstanceServer::Receiver receiver);
    // Stops accepting messages; the lock is kept.
    void StopListening();
    // Stops accepting messages and gives the lock back.
    void EndApp();

    // Any later copy: sends a message to the running copy and waits for its answer;
    // nothing when no copy answered in time, or the answer was cut short or exceeds
    // maxAnswerBytes.
    std::optional<QByteArray> Send(char kind, const QByteArray &payload, int maxAnswerBytes,
                                   int timeoutMs) const;

    // Name parts shared by the lock and the socket.
    static QString MutexName();
    static QString WindowMarkName();

signals:
    // A line for the status log, with its kind.
    void notice(const QString &message, const QString &kind);

private:
    bool PreparePrivateFolder();

    QString m_folder;
    QString m_socketPath;
    QString m_error;
    std::unique_ptr<QLockFile> m_lock;
    InstanceServer m_server;
};
