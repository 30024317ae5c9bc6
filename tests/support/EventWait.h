// SPDX-License-Identifier: MIT
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

// Runs the event loop until done() holds or the time is up; returns done().
template <typename Done> bool WaitUntil(Done done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    return done();
}

// Runs the event loop for the given time.
inline void RunEventsFor(int ms)
{
    WaitUntil([] { return false; }, ms);
}
