// SPDX-License-Identifier: MIT
#include "PreciseDelay.h"

#include <QSocketNotifier>
#include <QTimer>

#include <memory>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

// How long before the deadline the kernel timer wakes the thread; the rest is spun.
constexpr long SpinNs = 400'000;

timespec Plus(timespec at, long long ns)
{
    ns += at.tv_nsec;
    at.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
    at.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    if (at.tv_nsec < 0) {
        at.tv_nsec += 1'000'000'000;
        --at.tv_sec;
    }
    return at;
}

bool Before(const timespec &a, const timespec &b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

void SpinUntil(const timespec &deadline)
{
    while (Before(MonotonicNow(), deadline)) {
    }
}

} // namespace

timespec MonotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

void RunAtPrecisely(const timespec &start, int ms, QObject *context, std::function<void()> action)
{
    const timespec deadline = Plus(start, static_cast<long long>(ms) * 1'000'000);
    const timespec wake = Plus(deadline, -SpinNs);
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    // A wake time already past (a latency under the spin) makes the timer fire at once.
    itimerspec due{};
    due.it_value = wake;
    if (fd < 0 || timerfd_settime(fd, TFD_TIMER_ABSTIME, &due, nullptr) != 0) {
        if (fd >= 0)
            close(fd);
        QTimer::singleShot(ms, Qt::PreciseTimer, context, std::move(action));
        return;
    }
    // The descriptor is closed with the connection below, after the notifier has stopped
    // watching it: when the timer has fired, or when the context goes first.
    const std::shared_ptr<const int> owned(new int(fd), [](const int *p) {
        close(*p);
        delete p;
    });
    auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [notifier, owned, deadline, action = std::move(action)] {
                         notifier->setEnabled(false);
                         notifier->deleteLater();
                         SpinUntil(deadline);
                         action();
                     });
}
