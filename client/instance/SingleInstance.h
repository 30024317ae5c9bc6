// SPDX-License-Identifier: MIT
#pragma once

#include "InstanceServer.h"
#include "SettingsClaim.h"

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

// One copy of the client per user and per settings file: a lock file elects the first
// copy, a local socket that only this user (and root) can reach carries the messages of
// later copies and of tarvioctl to it. Both live in a private folder of the user, which
// this class creates 0700 when it is missing and refuses (never chmods) when others can
// write it. The first copy also claims its settings file (SettingsClaim): a copy with
// another runtime folder finds it through the claim's record and talks to it there. What
// a message means is for its sender and its receiver (see LocalMessage.h for how it
// travels).
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Role
    {
        First,
        Second,
        NoAnswer,
        Refused,
        Failed
    };

    // folder empty: ResolveRuntimeFolder() of the process's environment. settingsFile
    // empty: no settings file is claimed, only the runtime folder's lock.
    explicit SingleInstance(const QString &folder = {}, const QString &settingsFile = {},
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    // Decides this copy's role. First: this copy holds the lock and its settings file (a
    // lock, socket or record left by a crashed copy is taken over). Second: a running
    // copy answers on the socket, of this runtime folder or the one the settings file's
    // holder listens on. NoAnswer: another copy holds the lock or the settings file but
    // does not listen yet. Refused: the settings file's holder is another user's process,
    // which only that user and root may talk to; holder() says who. Failed: the private
    // folder cannot be made safe; errorString() says why.
    Role Claim();
    QString errorString() const { return m_error; }
    // The socket of the running copy once Claim() has found one, else this copy's own.
    QString socketPath() const { return m_socketPath; }
    // The settings file's holder found by Claim(), when another process holds it.
    std::optional<ClaimHolder> holder() const { return m_holder; }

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
    // With the runtime folder's lock held: the role the settings file gives, or nothing
    // while its holder is still starting.
    std::optional<Role> ClaimSettingsFile();

    QString m_folder;
    QString m_socketPath;
    uid_t m_listenerUid;
    QString m_error;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<SettingsClaim> m_settingsClaim;
    std::optional<ClaimHolder> m_holder;
    bool m_claimNoticeGiven = false;
    InstanceServer m_server;
};
