// SPDX-License-Identifier: MIT
#include "SingleInstance.h"

#include "AppPaths.h"
#include "LocalMessage.h"
#include "PathSafety.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>

#include <sys/un.h>
#include <unistd.h>

namespace {

// Time a starting copy waits for a first copy that holds the lock but does not listen.
constexpr int StartingCopyWaitMs = 2000;

QString UserId()
{
    return QString::number(geteuid());
}

} // namespace

SingleInstance::SingleInstance(const QString &folder, const QString &settingsFile, QObject *parent)
    : QObject(parent), m_folder(folder), m_listenerUid(geteuid())
{
    if (!settingsFile.isEmpty())
        m_settingsClaim = std::make_unique<SettingsClaim>(settingsFile);
    connect(&m_server, &InstanceServer::notice, this, &SingleInstance::notice);
}

SingleInstance::~SingleInstance()
{
    EndApp();
}

QString SingleInstance::MutexName()
{
    return QStringLiteral("ZENKTarvioUpdate") + QStringLiteral("_APPLICATION_MUTEX");
}

QString SingleInstance::WindowMarkName()
{
    return QStringLiteral("ZENKTarvioUpdate") + QStringLiteral("_APPLICATION");
}

bool SingleInstance::PreparePrivateFolder()
{
    if (m_folder.isEmpty())
        m_folder = ResolveRuntimeFolder(QProcessEnvironment::systemEnvironment());
    // A folder that exists keeps its mode: it is used only when it is private already.
    QString why;
    if (MakePrivatePath(m_folder, &why))
        why = PrivateFolderProblem(m_folder);
    if (!why.isEmpty()) {
        m_error = QStringLiteral("No private folder for the instance lock: ") + why;
        return false;
    }
    const QString base = m_folder + QLatin1Char('/');
    m_socketPath = base + WindowMarkName() + QLatin1Char('-') + UserId();
    constexpr qsizetype SocketPathRoom = sizeof(sockaddr_un{}.sun_path);
    if (QFile::encodeName(m_socketPath).size() >= SocketPathRoom) {
        m_error = QStringLiteral("The command socket's path %1 is longer than a local socket "
                                 "allows (%2 bytes); set XDG_RUNTIME_DIR to a shorter folder "
                                 "of your own.")
                      .arg(m_socketPath)
                      .arg(SocketPathRoom - 1);
        return false;
    }
    m_lock = std::make_unique<QLockFile>(base + MutexName() + QLatin1Char('-') + UserId() +
                                         QStringLiteral(".lock"));
    // A live holder keeps its lock however old it is; only a dead holder's lock is stale.
    m_lock->setStaleLockTime(0);
    return true;
}

SingleInstance::Role SingleInstance::Claim()
{
    if (!PreparePrivateFolder())
        return Role::Failed;

    // Connect before anything else: listening over a live copy's socket would cut it off.
    if (LocalMessage::Answers(m_socketPath, m_listenerUid))
        return Role::Second;
    bool locked = false;
    const QDeadlineTimer deadline(StartingCopyWaitMs);
    for (;;) {
        if (!locked)
            locked = m_lock->tryLock(0);
        if (locked) {
            const std::optional<Role> role = ClaimSettingsFile();
            if (role) {
                if (*role != Role::First)
                    m_lock->unlock();
                return *role;
            }
        } else if (LocalMessage::Answers(m_socketPath, m_listenerUid)) {
            return Role::Second;
        }
        if (deadline.hasExpired())
            break;
        QThread::msleep(100);
    }
    if (locked) {
        // The settings file's holder does not answer (yet): a copy still starting.
        m_lock->unlock();
        if (m_holder)
            m_socketPath = m_holder->socketPath;
        return Role::NoAnswer;
    }
    // Nobody answers. A lock whose process id was given to another process after a crash
    // names a live process, even one of this program, but a holder keeps its lock file
    // locked (flock) for as long as it runs: the lock is removed only when no process does.
    if (m_lock->removeStaleLockFile() && m_lock->tryLock(0)) {
        const std::optional<Role> role = ClaimSettingsFile();
        if (role == Role::First)
            return Role::First;
        m_lock->unlock();
        return role.value_or(Role::NoAnswer);
    }
    return Role::NoAnswer;
}

std::optional<SingleInstance::Role> SingleInstance::ClaimSettingsFile()
{
    if (!m_settingsClaim)
        return Role::First;
    // Unavailable: the settings file's own use says what is wrong with its folder, and the
    // runtime folder's lock still keeps this user's copies apart.
    if (m_settingsClaim->Take(m_socketPath) != SettingsClaim::Result::Held)
        return Role::First;
    m_holder = m_settingsClaim->holder();
    // Its holder is still writing the record.
    if (!m_holder)
        return std::nullopt;
    if (m_holder->uid != geteuid() && geteuid() != 0)
        return Role::Refused;
    if (LocalMessage::Answers(m_holder->socketPath, m_holder->uid)) {
        m_socketPath = m_holder->socketPath;
        m_listenerUid = m_holder->uid;
        return Role::Second;
    }
    return std::nullopt;
}

bool SingleInstance::Listen()
{
    if (!m_lock || !m_lock->isLocked())
        return false;
    if (m_settingsClaim && !m_settingsClaim->isTaken() && !m_claimNoticeGiven) {
        m_claimNoticeGiven = true;
        emit notice(QStringLiteral("The settings file is not claimed for this copy (%1): a "
                                   "copy with another runtime folder is not kept off it.")
                        .arg(m_settingsClaim->errorString()),
                    QStringLiteral("warning"));
    }
    return m_server.Listen(m_folder, m_socketPath, &m_error);
}

void SingleInstance::setReceiver(char kind, InstanceServer::Receiver receiver)
{
    m_server.setReceiver(kind, std::move(receiver));
}

void SingleInstance::StopListening()
{
    m_server.Stop();
}

void SingleInstance::EndApp()
{
    StopListening();
    if (m_settingsClaim)
        m_settingsClaim->Release();
    if (m_lock && m_lock->isLocked())
        m_lock->unlock();
}

std::optional<QByteArray> SingleInstance::Send(char kind, const QByteArray &payload,
                                               int maxAnswerBytes, int timeoutMs) const
{
    return LocalMessage::Send(m_socketPath, m_listenerUid, kind, payload, maxAnswerBytes,
                              timeoutMs);
}
