// SPDX-License-Identifier: MIT
#include "SleepDetector.h"

#include <QDBusConnection>

#include <ctime>

namespace {

// Detects a sleep by how far the boot-time clock has run ahead of the monotonic one, and reports
// it through resumed(). The clock check and the logind slot both write m_lastGapMs, the baseline
// for the next check.
qint64 ReadMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

ClockReading SystemSleepClocks::now() const
{
    return {ReadMs(CLOCK_BOOTTIME), ReadMs(CLOCK_MONOTONIC)};
}

SleepDetector::SleepDetector(const SleepClocks &clocks, QObject *parent)
    : QObject(parent), m_clocks(clocks), m_lastGapMs(gapMs())
{}

SleepDetector::~SleepDetector() = default;

qint64 SleepDetector::gapMs() const
{
    const ClockReading reading = m_clocks.now();
    return reading.bootMs - reading.monotonicMs;
}

bool SleepDetector::listenToLogind(const QDBusConnection &bus)
{
    if (!bus.isConnected())
        return false;
    return QDBusConnection(bus).connect(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
        SLOT(onPrepareForSleep(bool)));
}

void SleepDetector::checkClocks()
{
    const qint64 gap = gapMs();
    const qint64 slept = gap - m_lastGapMs;
    // The baseline moves even when nothing is emitted, so small growths do not add up: two checks
    // that each see 3000 ms stay silent.
    m_lastGapMs = gap;
    if (slept > ThresholdMs)
        emit resumed();
}

void SleepDetector::onPrepareForSleep(bool starting)
{
    // True announces a sleep about to start, when the gap has not grown yet.
    if (starting)
        return;
    // The sleep is told; the next clock check must not tell it again.
    m_lastGapMs = gapMs();
    emit resumed();
}
