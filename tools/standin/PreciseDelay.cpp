// SPDX-License-Identifier: MIT
#include "PreciseDelay.h"

#include <QSocketNotifier>
#include <QTimer>

#include <memory>
#include <sys/timerfd.h>
#include <unistd.h>

void RunAfterPrecisely(int ms, QObject *context, std::function<void()> action)
{
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    itimerspec due{};
    due.it_value.tv_sec = ms / 1000;
    due.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    if (fd < 0 || timerfd_settime(fd, 0, &due, nullptr) != 0) {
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
                     [notifier, owned, action = std::move(action)] {
                         notifier->setEnabled(false);
                         notifier->deleteLater();
                         action();
                     });
}
