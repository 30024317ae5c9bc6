// SPDX-License-Identifier: MIT
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <chrono>
#include <future>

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

// Runs work on another thread (a client that blocks while it waits for an answer, say)
// and keeps this thread's event loop turning for the server until the work is done.
template <typename Work> auto WhileServing(Work work)
{
    auto result = std::async(std::launch::async, work);
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return result.get();
}
