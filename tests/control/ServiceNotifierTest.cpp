// SPDX-License-Identifier: MIT
#include "ServiceNotifier.h"
#include "EngineRig.h"
#include "EventWait.h"
#include "NotifyListener.h"
#include "QtTestText.h"
#include "ServiceStatus.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Sets the variables for the test's time, and takes them away afterwards.
class ScopedEnv
{
public:
    explicit ScopedEnv(std::initializer_list<std::pair<const char *, QByteArray>> values)
    {
        for (const auto &[name, value] : values) {
            m_names << name;
            qputenv(name, value);
        }
    }
    ~ScopedEnv()
    {
        // The variables are unset, not put back to an earlier value. Declared before the notifier,
        // the object is destroyed after it, so the variables last as long as the notifier does.
        for (const QByteArray &name : m_names)
            qunsetenv(name.constData());
    }
    // A copy would unset the same names when it goes, while the first object still needs them.
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    QList<QByteArray> m_names;
};

class Notifier : public ::testing::Test, public EngineRig
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ready()) << errorString().toStdString();
        // The address comes from the stand-in's IP-check page.
        server.setIpAnswer(QStringLiteral("203.0.113.9"));
        engine->setIPDetectMethod(1);
    }

    // ASSERT_TRUE returns from this helper alone: after a failed append the test counts as failed,
    // but its body runs on.
    void addHost(const QString &host, const QString &recorded, bool enabled = true)
    {
        ASSERT_TRUE(domains.append(listRow(host, recorded, enabled)));
    }
    QString socketPath() const { return QDir(folder.path()).filePath(QStringLiteral("notify")); }
};

} // namespace

TEST(ServiceStatusLine, SaysAddressHostsAndNextCheck)
{
    const QDateTime at(QDate(2027, 1, 3), QTime(12, 5));
    const struct
    {
        ServiceStatus status;
        const char *line;
    } cases[] = {
        {{QStringLiteral("203.0.113.9"), 3, 3, false, at},
         "203.0.113.9 \u00b7 3 hosts up to date \u00b7 next check 12:05"},
        {{QStringLiteral("203.0.113.9"), 1, 1, false, at},
         "203.0.113.9 \u00b7 1 host up to date \u00b7 next check 12:05"},
        {{QStringLiteral("203.0.113.9"), 3, 1, false, std::nullopt},
         "203.0.113.9 \u00b7 1 of 3 hosts up to date \u00b7 checking now"},
        {{QStringLiteral("0.0.0.0"), 2, 0, false, at},
         "address unknown \u00b7 0 of 2 hosts up to date \u00b7 next check 12:05"},
        {{QString(), 0, 0, false, at},
         "address unknown \u00b7 no hosts enabled \u00b7 next check 12:05"},
        {{QStringLiteral("203.0.113.9"), 2, 2, true, std::nullopt},
         "203.0.113.9 \u00b7 2 hosts up to date \u00b7 stopping"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ServiceStatusLine(c.status), QString::fromUtf8(c.line));
}

TEST_F(Notifier, CountsCheckedHostsThatAreUpToDate)
{
    // a.example points at the address; the provider refuses b.example's update.
    resolver.setAddresses(QStringLiteral("a.example"), {QStringLiteral("203.0.113.9")});
    resolver.setAddresses(QStringLiteral("b.example"), {QStringLiteral("198.51.100.1")});
    addHost(QStringLiteral("a.example"), QStringLiteral("203.0.113.9"));
    addHost(QStringLiteral("b.example"), QStringLiteral("198.51.100.1"));
    // Switched off, so it is left out of the count: hosts is 2 below and not 3.
    addHost(QStringLiteral("off.example"), QStringLiteral("198.51.100.1"), false);
    engine->checkNow();
    engine->startTimer();
    const ServiceStatus status = ServiceStatusOf(*engine, domains, store.userHosts());
    EXPECT_EQ(status.address, QStringLiteral("203.0.113.9"));
    EXPECT_EQ(status.hosts, 2);
    EXPECT_EQ(status.upToDate, 1);
    EXPECT_FALSE(status.stopping);
    // Before the first tick: the tick loads the interval (5 minutes), the check comes 5
    // ticks later.
    ASSERT_TRUE(status.nextCheck.has_value());
    const qint64 ahead = QDateTime::currentDateTime().secsTo(*status.nextCheck);
    // One tick to load the interval and five to count it down make 6 minutes, less what has passed
    // of the first one; hence more than 300 and at most 360 seconds.
    EXPECT_GT(ahead, 5 * 60);
    EXPECT_LE(ahead, 6 * 60);
}

TEST_F(Notifier, ReadyStatusWatchdogThenStopping)
{
    // The listener has to be bound before the notifier is made, or READY=1 would find no socket to
    // go to.
    NotifyListener manager(socketPath());
    ASSERT_TRUE(manager.bound());
    // The wrapper is the main process: a watchdog meant for the parent is ours too.
    const ScopedEnv env{{"NOTIFY_SOCKET", socketPath().toLocal8Bit()},
                        {"WATCHDOG_USEC", "100000"},
                        {"WATCHDOG_PID", QByteArray::number(::getppid())}};
    addHost(QStringLiteral("a.example"), QStringLiteral("203.0.113.9"));
    engine->startTimer();
    {
        // The block makes the destructor run before the last check, which counts STOPPING=1 once
        // more: destruction after a shutdown must not send a second one.
        const ServiceNotifier notifier(*engine, store, log);
        EXPECT_TRUE(notifier.isActive());
        // Half the time the manager allows: 100000 microseconds are 100 ms, so a ping is due every
        // 50 ms, which leaves room for a late one.
        EXPECT_EQ(notifier.watchdogIntervalMs(), 50);
        // Two pings show that the timer repeats. With READY=1 and the first status in front of
        // them there are at least four messages.
        ASSERT_TRUE(
            WaitUntil([&] { return manager.count(QStringLiteral("WATCHDOG=1")) >= 2; }, 3000));
        const QStringList first = manager.messages();
        ASSERT_GE(first.size(), 4);
        EXPECT_EQ(first[0], QStringLiteral("READY=1"));
        EXPECT_TRUE(
            first[1].startsWith(QStringLiteral("STATUS=address unknown \u00b7 0 of 1 host up "
                                               "to date \u00b7 next check ")))
            << first[1].toStdString();

        // A check changes the line.
        engine->checkNow();
        // Pings arrive every 50 ms and become the last message too, so the wait polls until it
        // finds the new status in that place. The time after "next check" is left out of the
        // comparison, as it depends on the clock.
        ASSERT_TRUE(WaitUntil(
            [&] {
                return manager.messages().last().startsWith(QStringLiteral(
                    "STATUS=203.0.113.9 \u00b7 1 host up to date \u00b7 next check "));
            },
            3000))
            << manager.messages().join(QLatin1Char('\n')).toStdString();

        engine->shutDown();
        // Read without a wait: STOPPING=1 and the closing status have to be out by the time
        // shutDown() returns.
        const QStringList all = manager.messages();
        EXPECT_TRUE(all.contains(QStringLiteral("STOPPING=1")));
        EXPECT_EQ(all.last(),
                  QStringLiteral("STATUS=203.0.113.9 \u00b7 1 host up to date \u00b7 stopping"));
        EXPECT_EQ(all.count(QStringLiteral("READY=1")), 1);
        // No watchdog once the stop has begun.
        RunEventsFor(200);
        // The 200 ms would have held about four pings at the interval of 50 ms.
        EXPECT_EQ(manager.messages().size(), all.size());
    }
    // Said once, at the shutdown.
    EXPECT_EQ(manager.count(QStringLiteral("STOPPING=1")), 1);
}

TEST_F(Notifier, ReachesASocketInTheAbstractNamespace)
{
    // A leading @ stands for the NUL byte that opens an abstract socket name. Such a name is no
    // file in the test's own folder, so the process id keeps test runs at the same time apart.
    const QString address = QStringLiteral("@tarvio-notify-test-%1").arg(::getpid());
    NotifyListener manager(address);
    ASSERT_TRUE(manager.bound());
    const ScopedEnv env{{"NOTIFY_SOCKET", address.toLocal8Bit()}};
    const ServiceNotifier notifier(*engine, store, log);
    EXPECT_EQ(notifier.watchdogIntervalMs(), 0);
    ASSERT_TRUE(WaitUntil([&] { return manager.messages().size() >= 2; }, 2000));
    EXPECT_EQ(manager.messages().value(0), QStringLiteral("READY=1"));
}

TEST_F(Notifier, SendsNothingWithoutASocketOrAWatchdogForAnotherProcess)
{
    NotifyListener manager(socketPath());
    ASSERT_TRUE(manager.bound());
    {
        const ScopedEnv env{{"WATCHDOG_USEC", "100000"}};
        // The test run may itself have been started with this variable set; it has to be gone for
        // the notifier to stay inactive.
        qunsetenv("NOTIFY_SOCKET");
        const ServiceNotifier notifier(*engine, store, log);
        EXPECT_FALSE(notifier.isActive());
        EXPECT_EQ(notifier.watchdogIntervalMs(), 0);
        engine->shutDown();
    }
    EXPECT_TRUE(manager.messages().isEmpty());

    // Socket and watchdog are judged apart: a watchdog addressed to process 1 gives no pings, but
    // READY=1 still goes out. At an interval of 50 ms, the 150 ms below would have held about
    // three pings.
    const ScopedEnv env{{"NOTIFY_SOCKET", socketPath().toLocal8Bit()},
                        {"WATCHDOG_USEC", "100000"},
                        {"WATCHDOG_PID", "1"}};
    const ServiceNotifier notifier(*engine, store, log);
    EXPECT_EQ(notifier.watchdogIntervalMs(), 0);
    RunEventsFor(150);
    EXPECT_EQ(manager.count(QStringLiteral("WATCHDOG=1")), 0);
    EXPECT_EQ(manager.messages().value(0), QStringLiteral("READY=1"));
}

TEST_F(Notifier, ASocketThatTakesNothingIsToldOnce)
{
    // Nothing creates this socket, so sending to it fails. 20000 microseconds halve to a ping
    // every 10 ms, about ten failures in the 100 ms below, and still just one log message may
    // appear.
    const ScopedEnv env{
        {"NOTIFY_SOCKET", QDir(folder.path()).filePath(QStringLiteral("gone")).toLocal8Bit()},
        {"WATCHDOG_USEC", "20000"}};
    const int before = log.count();
    {
        const ServiceNotifier notifier(*engine, store, log);
        RunEventsFor(100);
    }
    const QStringList told = messages(before);
    ASSERT_EQ(told.size(), 1) << told.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("The service manager's notify socket ")));
    EXPECT_TRUE(told[0].endsWith(QStringLiteral(
        "(No such file or directory): it cannot see that Tarvio Update is up and running.")))
        << told[0].toStdString();
}
