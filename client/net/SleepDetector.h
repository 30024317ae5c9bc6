// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QtGlobal>

class QDBusConnection;

// The boot-time clock runs on while the machine sleeps; the monotonic clock stops. The
// gap between them therefore grows only by the time spent asleep.
struct ClockReading
{
    qint64 bootMs = 0;
    qint64 monotonicMs = 0;
};

class SleepClocks
{
public:
    virtual ~SleepClocks() = default;
    virtual ClockReading now() const = 0;
};

// CLOCK_BOOTTIME and CLOCK_MONOTONIC.
class SystemSleepClocks : public SleepClocks
{
public:
    ClockReading now() const override;
};

// Notices that the machine woke from suspend or hibernation: at once through logind's
// PrepareForSleep(false) when a system bus is there, and in any case at the next call of
// checkClocks() by the gap between the two clocks. It owns no timer: checkClocks() rides
// on a tick the program has anyway, so an idle program wakes no more often than before.
class SleepDetector : public QObject
{
    Q_OBJECT

public:
    // A gap that grew by more than this is a sleep; less is scheduling noise.
    static constexpr qint64 ThresholdMs = 5000;

    explicit SleepDetector(const SleepClocks &clocks, QObject *parent = nullptr);
    ~SleepDetector() override;

    // False when the bus is not connected; the clock check works on without it.
    bool listenToLogind(const QDBusConnection &bus);
    // Compares the clocks with the last reading; emits resumed() once per sleep.
    void checkClocks();

signals:
    void resumed();

private slots:
    void onPrepareForSleep(bool starting);

private:
    qint64 gapMs() const;

    const SleepClocks &m_clocks;
    qint64 m_lastGapMs;
};
