// SPDX-License-Identifier: MIT
#include "SingleInstance.h"

#include "AppPaths.h"
#include "PathSafety.h"
#include "ShellRules.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileSystemWatcher>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A frame is one type byte, the payload length (4 bytes, big-endian) and the payload.
constexpr char CommandFrame = 'C';
constexpr char ActivateFrame = 'A';
// A tarvioctl request; its answer goes back as a length (4 bytes, big-endian) and the
// answer's payload.
constexpr char ControlFrame = 'T';
constexpr int HeaderSize = 5;
constexpr quint32 MaxPayload = 64 * 1024;
// Time a connected copy gets to deliver its whole frame.
constexpr int FrameTimeoutMs = 5000;
// Time a starting copy waits for a first copy that holds the lock but does not listen.
constexpr int StartingCopyWaitMs = 2000;
// How often the first copy tries to listen again while that fails, or looks whether it
// still listens where its folder cannot be watched (well within the wait above).
constexpr int ListenCheckMs = 1000;
// A change in the socket's folder is looked at after this pause: a burst of changes
// brings one look, and a failed accept has let go of what it held by then.
constexpr int FolderSettleMs = 200;
const QByteArray AnswerWord = QByteArrayLiteral("done");

QString UserId()
{
    return QString::number(geteuid());
}

bool Answers(const QString &socketPath)
{
    QLocalSocket probe;
    probe.connectToServer(socketPath);
    const bool connected = probe.waitForConnected(1000);
    probe.abort();
    return connected;
}

bool WriteFrame(QLocalSocket &socket, char type, const QByteArray &payload,
                const QDeadlineTimer &deadline)
{
    QByteArray frame(HeaderSize, '\0');
    frame[0] = type;
    qToBigEndian<quint32>(static_cast<quint32>(payload.size()), frame.data() + 1);
    frame += payload;
    socket.write(frame);
    return socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
}

// Reads until size bytes have come, the peer closed or the deadline passed.
QByteArray ReadUpTo(QLocalSocket &socket, qint64 size, const QDeadlineTimer &deadline)
{
    QByteArray data;
    while (data.size() < size) {
        if (socket.bytesAvailable() == 0 &&
            !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            break;
        data += socket.read(size - data.size());
    }
    return data;
}

bool PeerIsThisUser(QLocalSocket *socket)
{
    struct ucred peer
    {
    };
    socklen_t size = sizeof peer;
    if (getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer,
                   &size) != 0)
        return false;
    return peer.uid == geteuid();
}

} // namespace

SingleInstance::SingleInstance(const QString &folder, QObject *parent)
    : QObject(parent), m_folder(folder)
{}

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
    if (Answers(m_socketPath))
        return Role::Second;
    if (m_lock->tryLock(0))
        return Role::First;
    const QDeadlineTimer deadline(StartingCopyWaitMs);
    while (!deadline.hasExpired()) {
        QThread::msleep(100);
        if (Answers(m_socketPath))
            return Role::Second;
        if (m_lock->tryLock(0))
            return Role::First;
    }
    // Nobody answers. A lock whose process id was given to another process after a crash
    // names a live process, even one of this program, but a holder keeps its lock file
    // locked (flock) for as long as it runs: the lock is removed only when no process does.
    if (m_lock->removeStaleLockFile() && m_lock->tryLock(0))
        return Role::First;
    return Role::NoAnswer;
}

bool SingleInstance::Listen()
{
    if (!m_lock || !m_lock->isLocked())
        return false;
    if (m_server && m_server->isListening())
        return true;
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::OnNewConnection);
        m_listenCheck = new QTimer(this);
        m_listenCheck->setInterval(ListenCheckMs);
        connect(m_listenCheck, &QTimer::timeout, this, &SingleInstance::KeepListening);
        // A failed accept closes the server and removes its socket: the folder's change
        // says so, and idle the client never wakes to look.
        m_folderWatch = new QFileSystemWatcher(this);
        if (m_folderWatch->addPath(m_folder))
            connect(m_folderWatch, &QFileSystemWatcher::directoryChanged, this, [this] {
                if (!m_server->isListening())
                    m_listenCheck->start(FolderSettleMs);
            });
    }
    // We hold the lock and nobody answered: whatever socket is there was left by a crash.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath)) {
        m_error = m_server->errorString();
        return false;
    }
    if (!FolderWatched())
        m_listenCheck->start(ListenCheckMs);
    return true;
}

bool SingleInstance::FolderWatched() const
{
    return m_folderWatch && !m_folderWatch->directories().isEmpty();
}

void SingleInstance::KeepListening()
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
    const bool listening = !Answers(m_socketPath) && m_server->listen(m_socketPath);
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

void SingleInstance::setCommandHandler(std::function<void(const QString &)> handler)
{
    m_commandHandler = std::move(handler);
}

void SingleInstance::setActivateHandler(std::function<void()> handler)
{
    m_activateHandler = std::move(handler);
}

void SingleInstance::setVisibilityProbe(std::function<bool()> probe)
{
    m_visibilityProbe = std::move(probe);
}

void SingleInstance::setControlHandler(std::function<QByteArray(const QByteArray &)> handler)
{
    m_controlHandler = std::move(handler);
}

void SingleInstance::StopListening()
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

void SingleInstance::EndApp()
{
    StopListening();
    if (m_lock && m_lock->isLocked())
        m_lock->unlock();
}

void SingleInstance::OnNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // The socket outlives a server closed by the command it carries.
        socket->setParent(nullptr);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsThisUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *timeout = new QTimer(socket);
        timeout->setObjectName(QStringLiteral("frameTimeout"));
        timeout->setSingleShot(true);
        connect(timeout, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        timeout->start(FrameTimeoutMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        if (socket->bytesAvailable() > 0)
            OnReadyRead(socket);
    }
}

void SingleInstance::OnReadyRead(QLocalSocket *socket)
{
    if (socket->property("handled").toBool() || socket->bytesAvailable() < HeaderSize)
        return;
    const QByteArray header = socket->peek(HeaderSize);
    const char type = header.at(0);
    const quint32 length = qFromBigEndian<quint32>(header.constData() + 1);
    if ((type != CommandFrame && type != ActivateFrame && type != ControlFrame) ||
        length > MaxPayload) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (socket->bytesAvailable() < HeaderSize + static_cast<qint64>(length))
        return;
    socket->read(HeaderSize);
    const QByteArray payload = socket->read(length);
    socket->setProperty("handled", true);
    if (auto *timeout = socket->findChild<QTimer *>(QStringLiteral("frameTimeout")))
        timeout->stop();

    if (type == ControlFrame) {
        AnswerControl(socket, payload);
        return;
    }
    // The handler may close the window and end the program; the answer still goes out.
    QPointer<QLocalSocket> guard(socket);
    if (type == CommandFrame) {
        const std::optional<QString> command = DecodeForwardPayload(payload);
        if (command && m_commandHandler)
            m_commandHandler(*command);
    } else if (m_activateHandler) {
        m_activateHandler();
    }
    if (!guard)
        return;
    const bool visible = m_visibilityProbe ? m_visibilityProbe() : false;
    socket->write(AnswerWord + (visible ? '1' : '0'));
    socket->flush();
    socket->disconnectFromServer();
}

void SingleInstance::AnswerControl(QLocalSocket *socket, const QByteArray &payload)
{
    if (!m_controlHandler) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // The request may run an update, whose waits let the requester go away meanwhile.
    QPointer<QLocalSocket> guard(socket);
    const QByteArray answer = m_controlHandler(payload);
    if (!guard)
        return;
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(answer.size()), frame.data());
    frame += answer;
    socket->write(frame);
    socket->flush();
    socket->disconnectFromServer();
}

std::optional<QByteArray> SingleInstance::SendControl(const QByteArray &payload, int maxAnswerBytes,
                                                      int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime())) ||
        !WriteFrame(socket, ControlFrame, payload, deadline))
        return std::nullopt;
    const QByteArray header = ReadUpTo(socket, 4, deadline);
    if (header.size() < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(header.constData());
    if (length > static_cast<quint32>(maxAnswerBytes))
        return std::nullopt;
    QByteArray answer = ReadUpTo(socket, length, deadline);
    if (answer.size() < static_cast<qsizetype>(length))
        return std::nullopt;
    return answer;
}

SingleInstance::Answer SingleInstance::Exchange(char type, const QByteArray &payload, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime())) ||
        !WriteFrame(socket, type, payload, deadline))
        return {};
    const QByteArray answer = ReadUpTo(socket, AnswerWord.size() + 1, deadline);
    if (!answer.startsWith(AnswerWord) || answer.size() < AnswerWord.size() + 1)
        return {};
    return {true, answer.at(AnswerWord.size()) == '1'};
}

SingleInstance::Answer SingleInstance::SendData(const QString &text, int timeoutMs)
{
    return Exchange(CommandFrame, EncodeForwardPayload(text), timeoutMs);
}

bool SingleInstance::RestoreAndActivate(int timeoutMs)
{
    return Exchange(ActivateFrame, {}, timeoutMs).delivered;
}
