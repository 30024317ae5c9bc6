// SPDX-License-Identifier: MIT
#include "EventWait.h"
#include "SingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Message kinds of the tests' own: the transport gives none a meaning.
constexpr char EchoKind = 'E';
constexpr char OtherKind = 'O';

struct LaterCopy
{
    SingleInstance::Role role;
    std::optional<QByteArray> answer;
};

// A later copy: claims and, when it finds the first copy, sends it one message.
LaterCopy SendFromLaterCopy(const QString &dir, const QByteArray &payload,
                            int maxAnswerBytes = 1024, char kind = EchoKind)
{
    SingleInstance copy(dir);
    const SingleInstance::Role role = copy.Claim();
    std::optional<QByteArray> answer;
    if (role == SingleInstance::Role::Second)
        answer = copy.Send(kind, payload, maxAnswerBytes, 5000);
    return {role, answer};
}

// The first copy's receiver that answers each message with its payload.
void Echo(SingleInstance &first, QByteArrayList *received = nullptr)
{
    first.setReceiver(EchoKind, [received](const QByteArray &payload, const PendingReply &reply) {
        if (received)
            *received << payload;
        reply.send(payload);
    });
}

class InstanceTest : public ::testing::Test
{
protected:
    QTemporaryDir dir; // created 0700
    QString path() const { return dir.path(); }
};

// Each message goes to the receiver of its kind and comes back with an answer of any
// length up to the bound the sender sets.
TEST_F(InstanceTest, MessagesReachTheReceiverOfTheirKindAndGetItsAnswerWithinTheBound)
{
    SingleInstance first(path());
    ASSERT_EQ(first.Claim(), SingleInstance::Role::First);
    ASSERT_TRUE(first.Listen());
    QByteArrayList others;
    first.setReceiver(OtherKind, [&](const QByteArray &payload, const PendingReply &reply) {
        others << payload;
        reply.send("other");
    });
    auto send = [this](const QByteArray &payload, int maxAnswerBytes) {
        return WhileServing([&] { return SendFromLaterCopy(path(), payload, maxAnswerBytes); });
    };

    // Without a receiver of its kind a message is dropped, and the sender not kept waiting.
    LaterCopy copy = send("status", 1024);
    EXPECT_EQ(copy.role, SingleInstance::Role::Second);
    EXPECT_FALSE(copy.answer);

    QByteArrayList received;
    first.setReceiver(EchoKind, [&](const QByteArray &payload, const PendingReply &reply) {
        received << payload;
        reply.send(QByteArray(200000, 'a') + payload);
    });
    const QByteArray binary("\0st\0atus", 9);
    copy = send(binary, 300000);
    ASSERT_TRUE(copy.answer);
    EXPECT_EQ(copy.answer->size(), 200009);
    EXPECT_TRUE(copy.answer->endsWith(binary));
    EXPECT_EQ(received, QByteArrayList{binary});
    EXPECT_FALSE(send("status", 1000).answer) << "an answer above the bound is refused";
    EXPECT_TRUE(others.isEmpty());

    // A receiver taken away again drops its kind.
    first.setReceiver(EchoKind, {});
    EXPECT_FALSE(send("status", 300000).answer);
}

// The answer may come later, from the event loop, once the work is done. A sender gone
// meanwhile costs nothing, and a reply dropped unanswered closes its connection.
TEST_F(InstanceTest, AnswersGivenLaterArriveAndASenderGoneMeanwhileCostsNothing)
{
    SingleInstance first(path());
    ASSERT_EQ(first.Claim(), SingleInstance::Role::First);
    ASSERT_TRUE(first.Listen());
    std::vector<PendingReply> waiting;
    first.setReceiver(EchoKind, [&](const QByteArray &payload, const PendingReply &reply) {
        if (payload == "later")
            QTimer::singleShot(300, [reply] { reply.send("done later"); });
        else if (payload == "keep")
            waiting.push_back(reply);
        // Any other payload: the reply is dropped here unanswered.
    });

    const LaterCopy late = WhileServing([&] { return SendFromLaterCopy(path(), "later"); });
    ASSERT_TRUE(late.answer);
    EXPECT_EQ(*late.answer, QByteArray("done later"));
    EXPECT_FALSE(WhileServing([&] { return SendFromLaterCopy(path(), "drop"); }).answer);

    // The sender gives up and closes before the answer is ready.
    EXPECT_FALSE(WhileServing([&] {
                     SingleInstance copy(path());
                     copy.Claim();
                     return copy.Send(EchoKind, "keep", 1024, 500);
                 }).has_value());
    ASSERT_TRUE(
        WaitUntil([&] { return !waiting.empty() && !waiting.front().peerConnected(); }, 3000));
    waiting.front().send("too late");
    RunEventsFor(100);
    waiting.clear();

    Echo(first);
    EXPECT_EQ(WhileServing([&] { return SendFromLaterCopy(path(), "next"); }).answer,
              QByteArray("next"));
}

TEST_F(InstanceTest, AnswerStillGoesOutWhenTheReceiverEndsTheFirstCopy)
{
    SingleInstance first(path());
    ASSERT_EQ(first.Claim(), SingleInstance::Role::First);
    ASSERT_TRUE(first.Listen());
    first.setReceiver(EchoKind, [&](const QByteArray &payload, const PendingReply &reply) {
        first.EndApp();
        reply.send(payload);
    });

    const LaterCopy copy = WhileServing([&] { return SendFromLaterCopy(path(), "shutdown"); });
    EXPECT_EQ(copy.answer, QByteArray("shutdown"));
    EXPECT_FALSE(QFile::exists(first.socketPath()));
    // The lock is free again: the next start is a first copy.
    SingleInstance next(path());
    EXPECT_EQ(next.Claim(), SingleInstance::Role::First);
}

TEST_F(InstanceTest, LockAndSocketLeftByACrashedCopyAreTakenOver)
{
    // A dead process's lock: the id of a process that has ended.
    QProcess ended;
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForFinished());
    const qint64 deadPid = ended.processId() ? ended.processId() : 999999;
    SingleInstance probe(path());
    ASSERT_EQ(probe.Claim(), SingleInstance::Role::First);
    const QString socketPath = probe.socketPath();
    probe.EndApp();
    const QString lockPath = path() + QLatin1Char('/') + SingleInstance::MutexName() +
                             QStringLiteral("-%1.lock").arg(geteuid());
    QFile lock(lockPath);
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(deadPid) + "\ntarvioupdate\n" +
               QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    // A socket file nobody listens on any more.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(socketPath).constData(), sizeof address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(socketPath));

    SingleInstance first(path());
    ASSERT_EQ(first.Claim(), SingleInstance::Role::First);
    ASSERT_TRUE(first.Listen());
    Echo(first);
    const LaterCopy copy = WhileServing([&] { return SendFromLaterCopy(path(), "-systray"); });
    EXPECT_EQ(copy.answer, QByteArray("-systray"));
}

TEST_F(InstanceTest, CopyThatHoldsTheLockButDoesNotListenYetGetsNoCommand)
{
    SingleInstance starting(path());
    ASSERT_EQ(starting.Claim(), SingleInstance::Role::First);
    SingleInstance later(path());
    EXPECT_EQ(later.Claim(), SingleInstance::Role::NoAnswer);
}

// After a crash the lock's process id may be given to another process, of another
// program or of this one (a copy of sleep under this program's name stands for it): a
// process that holds no lock on the file protects nothing.
TEST_F(InstanceTest, LockWhoseProcessIdNowBelongsToAnotherProcessIsTakenOver)
{
    const QString sameName =
        dir.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), sameName));
    ASSERT_TRUE(QFile::setPermissions(sameName, QFile::ReadOwner | QFile::ExeOwner));
    for (const QString &program : {QStringLiteral("sleep"), sameName}) {
        QProcess other;
        other.start(program, {QStringLiteral("30")});
        ASSERT_TRUE(other.waitForStarted());
        const QString lockPath = path() + QLatin1Char('/') + SingleInstance::MutexName() +
                                 QStringLiteral("-%1.lock").arg(geteuid());
        QFile lock(lockPath);
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(other.processId()) + "\n" +
                   QFileInfo(program).fileName().toUtf8() + "\n" +
                   QSysInfo::machineHostName().toUtf8() + "\n");
        lock.close();

        SingleInstance first(path());
        EXPECT_EQ(first.Claim(), SingleInstance::Role::First) << program.toStdString();
        other.kill();
        other.waitForFinished();
    }
}

// A copy of this program in another process that holds the lock keeps it.
TEST_F(InstanceTest, LockHeldByAnotherProcessIsNotTakenOver)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SingleInstance holder(path());
        const char role = holder.Claim() == SingleInstance::Role::First ? '1' : '0';
        (void)!::write(ready[1], &role, 1);
        ::pause();
        _exit(0);
    }
    char role = 0;
    ASSERT_EQ(::read(ready[0], &role, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(role, '1');
    SingleInstance later(path());
    EXPECT_EQ(later.Claim(), SingleInstance::Role::NoAnswer);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST_F(InstanceTest, BrokenMessagesAreDroppedAndTheNextOneWorks)
{
    SingleInstance first(path());
    ASSERT_EQ(first.Claim(), SingleInstance::Role::First);
    ASSERT_TRUE(first.Listen());
    QByteArrayList received;
    Echo(first, &received);

    const QByteArray frames[] = {
        QByteArray("E\x7f\xff\xff\xff", 5) + "x", // far larger than any message
        QByteArray("E\0\1\0\1", 5) + "x",         // one byte past the bound
        QByteArray("X\0\0\0\1z", 6),              // a kind nobody receives
    };
    for (const QByteArray &frame : frames) {
        const bool closed = WhileServing([&] {
            QLocalSocket socket;
            socket.connectToServer(first.socketPath());
            if (!socket.waitForConnected(2000))
                return false;
            socket.write(frame);
            socket.waitForBytesWritten(2000);
            socket.waitForReadyRead(2000);
            socket.readAll();
            return socket.state() == QLocalSocket::UnconnectedState ||
                   socket.waitForDisconnected(2000);
        });
        EXPECT_TRUE(closed);
    }
    EXPECT_TRUE(received.isEmpty());
    const LaterCopy copy = WhileServing([&] { return SendFromLaterCopy(path(), "-nosystray"); });
    EXPECT_EQ(copy.answer, QByteArray("-nosystray"));
    EXPECT_EQ(received, QByteArrayList{"-nosystray"});
}

TEST_F(InstanceTest, SocketAndFolderAreClosedToOtherUsers)
{
    SingleInstance first(path());
    ASSERT_EQ(first.Claim(), SingleInstance::Role::First);
    ASSERT_TRUE(first.Listen());
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(first.socketPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);
    if (geteuid() != 0)
        GTEST_SKIP() << "switching to another user needs root";

    // Another user tries to reach the socket directly.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, QFile::encodeName(first.socketPath()).constData(),
                 sizeof address.sun_path);
        const bool connected =
            ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        _exit(connected ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "another user reached the socket";
}

TEST_F(InstanceTest, ListensAgainAfterAFailedAcceptAndSaysSoOnce)
{
    SingleInstance first(path());
    ASSERT_EQ(first.Claim(), SingleInstance::Role::First);
    ASSERT_TRUE(first.Listen());
    QStringList notices;
    QObject::connect(&first, &SingleInstance::notice,
                     [&](const QString &message, const QString &) { notices << message; });
    QByteArrayList received;
    Echo(first, &received);

    // A copy connects at a moment when no file descriptor is left for the accept.
    const int waiting = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(first.socketPath()).constData(),
             sizeof address.sun_path);
    ASSERT_EQ(::connect(waiting, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const int lowestFree = ::dup(0);
    ::close(lowestFree);
    rlimit tight = limit;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const QDeadlineTimer lost(2000);
    while (QFile::exists(first.socketPath()) && !lost.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    ::close(waiting);
    ASSERT_FALSE(QFile::exists(first.socketPath())) << "the failed accept left the socket";

    // A later copy reaches the first one again.
    const LaterCopy copy = WhileServing([&] { return SendFromLaterCopy(path(), "-systray"); });
    EXPECT_EQ(copy.role, SingleInstance::Role::Second);
    EXPECT_EQ(copy.answer, QByteArray("-systray"));
    EXPECT_EQ(received, QByteArrayList{"-systray"});
    // One line for the loss (two when the first try to listen again came too early).
    QEventLoop settle;
    QTimer::singleShot(1500, &settle, &QEventLoop::quit);
    settle.exec();
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_LE(notices.size(), 2) << notices.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(notices.first().contains(QStringLiteral("could not be accepted")));
}

TEST(InstanceFolder, RuntimeFolderKeepsItsModeAndGetsAPrivateFolderInsideOrBeside)
{
    struct Case
    {
        mode_t mode;
        bool usedAsBase; // else the state folder below HOME serves
    };
    const Case cases[] = {{0700, true}, {0755, true}, {01777, false}, {0777, false}};
    struct Saved
    {
        const char *name;
        bool set;
        QByteArray value;
    };
    std::vector<Saved> saved;
    for (const char *name : {"XDG_RUNTIME_DIR", "HOME", "XDG_STATE_HOME"})
        saved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        QTemporaryDir parent;
        const QString runtime = parent.filePath(QStringLiteral("runtime"));
        const QString home = parent.filePath(QStringLiteral("home"));
        ASSERT_TRUE(QDir().mkdir(runtime));
        ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), c.mode), 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        qputenv("HOME", QFile::encodeName(home));
        qunsetenv("XDG_STATE_HOME");

        SingleInstance instance;
        EXPECT_EQ(instance.Claim(), SingleInstance::Role::First)
            << instance.errorString().toStdString();
        struct stat info
        {
        };
        ASSERT_EQ(::lstat(QFile::encodeName(runtime).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        const QString own = QFileInfo(instance.socketPath()).path();
        EXPECT_EQ(own, c.usedAsBase ? runtime + QStringLiteral("/tarvio")
                                    : home + QStringLiteral("/.local/state/tarvio/run"));
        ASSERT_EQ(::lstat(QFile::encodeName(own).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        instance.EndApp();
    }
    for (const Saved &variable : saved) {
        if (variable.set)
            qputenv(variable.name, variable.value);
        else
            qunsetenv(variable.name);
    }
}

TEST(InstanceFolder, SocketPathTooLongForALocalSocketIsRefusedWithAClearMessage)
{
    QTemporaryDir parent;
    SingleInstance instance(parent.filePath(QString(80, QLatin1Char('x'))));
    EXPECT_EQ(instance.Claim(), SingleInstance::Role::Failed);
    EXPECT_TRUE(instance.errorString().contains(QStringLiteral("longer than a local socket")))
        << instance.errorString().toStdString();
}

TEST(InstanceFolder, FolderOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making a folder of another user needs root";
    QTemporaryDir parent;
    const QString foreign = parent.path() + QStringLiteral("/foreign");
    ASSERT_TRUE(QDir().mkdir(foreign));
    ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    SingleInstance instance(foreign);
    EXPECT_EQ(instance.Claim(), SingleInstance::Role::Failed);
    EXPECT_FALSE(instance.errorString().isEmpty());
}

} // namespace
