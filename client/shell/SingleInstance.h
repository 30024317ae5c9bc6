// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QFileSystemWatcher;
class QLocalServer;
class QLocalSocket;
class QTimer;

// One copy of the client per user: a lock file elects the first copy, a local socket
// that only this user can reach carries the commands of later copies to it. Both live
// in a private folder of the user, which this class creates 0700 when it is missing and
// refuses (never chmods) when others can write it.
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

    struct Answer
    {
        bool delivered = false;
        bool windowVisible = false;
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

    // First copy: starts accepting commands. Each command is handed to the handler
    // before the sender gets its answer, together with what visibility() reports then.
    // Should the socket be lost (a failed accept closes it), it listens again and tells
    // notice() once.
    bool Listen();
    void setCommandHandler(std::function<void(const QString &)> handler);
    void setActivateHandler(std::function<void()> handler);
    void setVisibilityProbe(std::function<bool()> probe);
    // First copy: answers tarvioctl's requests. The handler gets a request's payload and
    // returns the answer's; the requester bounds what it accepts. An empty handler drops
    // the requests.
    void setControlHandler(std::function<QByteArray(const QByteArray &)> handler);
    // Stops accepting commands; the lock is kept.
    void StopListening();
    // Stops accepting commands and gives the lock back.
    void EndApp();

    // Second copy: forwards a command and waits until the first copy has run it.
    Answer SendData(const QString &text, int timeoutMs = 30000);
    // Second copy: asks the running copy to restore and bring its window to the front.
    bool RestoreAndActivate(int timeoutMs = 5000);
    // tarvioctl: hands a request to the running copy and waits for its answer; nothing
    // when no copy answered in time, or the answer was cut short or exceeds maxAnswerBytes.
    std::optional<QByteArray> SendControl(const QByteArray &payload, int maxAnswerBytes,
                                          int timeoutMs);

    // Name parts shared by the lock and the socket.
    static QString MutexName();
    static QString WindowMarkName();

signals:
    // A line for the status log, with its kind.
    void notice(const QString &message, const QString &kind);

private:
    bool PreparePrivateFolder();
    bool FolderWatched() const;
    void KeepListening();
    void OnNewConnection();
    void OnReadyRead(QLocalSocket *socket);
    Answer Exchange(char type, const QByteArray &payload, int timeoutMs);
    void AnswerControl(QLocalSocket *socket, const QByteArray &payload);

    QString m_folder;
    QString m_socketPath;
    QString m_error;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    // Watches the socket's folder; the timer brings the look after a change, and every
    // second while listening again fails or where the folder cannot be watched.
    QFileSystemWatcher *m_folderWatch = nullptr;
    QTimer *m_listenCheck = nullptr;
    bool m_listenLost = false;
    std::function<void(const QString &)> m_commandHandler;
    std::function<void()> m_activateHandler;
    std::function<bool()> m_visibilityProbe;
    std::function<QByteArray(const QByteArray &)> m_controlHandler;
};
