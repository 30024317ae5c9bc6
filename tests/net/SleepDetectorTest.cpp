// SPDX-License-Identifier: MIT
#include "SleepDetector.h"
#include "EventWait.h"
#include "PrivateBus.h"

#include <gtest/gtest.h>

namespace {

// Clocks the test moves by hand: awake time moves both, sleep only the boot-time clock.
class FakeClocks : public SleepClocks
{
public:
    ClockReading now() const override { return reading; }
    void awake(qint64 ms)
    {
        reading.bootMs += ms;
        reading.monotonicMs += ms;
    }
    void asleep(qint64 ms) { reading.bootMs += ms; }

    ClockReading reading{5000000, 4000000};
};

struct ClockCase
{
    const char *what;
    qint64 awakeMs;
    qint64 asleepMs;
    int resumes;
};

} // namespace

TEST(SleepDetectorTest, ClockGapTellsASleep)
{
    const ClockCase cases[] = {
        {"a minute awake", 60000, 0, 0},
        {"scheduling noise", 60000, 3000, 0},
        {"just at the threshold", 60000, SleepDetector::ThresholdMs, 0},
        {"just past the threshold", 60000, SleepDetector::ThresholdMs + 1, 1},
        {"two hours asleep", 1000, 7200000, 1},
    };
    for (const ClockCase &c : cases) {
        FakeClocks clocks;
        SleepDetector detector(clocks);
        int resumes = 0;
        QObject::connect(&detector, &SleepDetector::resumed, [&resumes] { ++resumes; });
        clocks.awake(c.awakeMs);
        clocks.asleep(c.asleepMs);
        detector.checkClocks();
        EXPECT_EQ(resumes, c.resumes) << c.what;
        // The sleep is told once; the next tick after it is a plain one.
        clocks.awake(60000);
        detector.checkClocks();
        EXPECT_EQ(resumes, c.resumes) << c.what << ", next tick";
    }
}

// Sleeps of a few seconds each add up between two ticks.
TEST(SleepDetectorTest, ShortSleepsBetweenTwoTicksAddUp)
{
    FakeClocks clocks;
    SleepDetector detector(clocks);
    int resumes = 0;
    QObject::connect(&detector, &SleepDetector::resumed, [&resumes] { ++resumes; });
    for (int i = 0; i < 3; ++i) {
        clocks.asleep(2000);
        clocks.awake(1000);
    }
    detector.checkClocks();
    EXPECT_EQ(resumes, 1);
}

// logind on a private bus standing in for the system bus.
class LogindTest : public PrivateBusTest
{
protected:
    static void sendPrepareForSleep(QDBusConnection &from, bool starting)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
        signal << starting;
        ASSERT_TRUE(from.send(signal));
    }
};

TEST_F(LogindTest, ResumeIsToldOnceAndOnlyByLogind)
{
    FakeClocks clocks;
    SleepDetector detector(clocks);
    int resumes = 0;
    QObject::connect(&detector, &SleepDetector::resumed, [&resumes] { ++resumes; });
    ASSERT_TRUE(detector.listenToLogind(connect(QStringLiteral("watcher"))));

    QDBusConnection logind = connect(QStringLiteral("logind"));
    ASSERT_TRUE(logind.interface()->registerService(QStringLiteral("org.freedesktop.login1")));
    QDBusConnection stranger = connect(QStringLiteral("stranger"));

    // Going to sleep is not a wake-up; a process that is not logind is not listened to.
    sendPrepareForSleep(logind, true);
    sendPrepareForSleep(stranger, false);
    RunEventsFor(300);
    EXPECT_EQ(resumes, 0);

    clocks.asleep(3600000);
    sendPrepareForSleep(logind, false);
    EXPECT_TRUE(WaitUntil([&resumes] { return resumes == 1; }, 5000));
    // The tick after the wake-up finds the gap already accounted for.
    clocks.awake(60000);
    detector.checkClocks();
    RunEventsFor(100);
    EXPECT_EQ(resumes, 1);
}

TEST(SleepDetectorTest, NoBusIsNoError)
{
    FakeClocks clocks;
    SleepDetector detector(clocks);
    EXPECT_FALSE(detector.listenToLogind(QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere"))));
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}
