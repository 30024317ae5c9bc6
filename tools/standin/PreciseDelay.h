// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <functional>
#include <time.h>

// The monotonic clock's current reading, the base of RunAtPrecisely's deadlines.
timespec MonotonicNow();

// Calls `action` once `ms` milliseconds have passed since `start` (a MonotonicNow() reading),
// while `context` still exists, in the context's thread. Qt's timers count whole milliseconds
// and fire up to one late, and even a kernel timer (timerfd) wakes a sleeping thread a few
// hundred microseconds late on a virtual machine: the wait sleeps on a kernel timer until
// shortly before the deadline and spins for the rest, so that lateness of the stand-in does
// not count as the client's own time in measurements against the latency.
void RunAtPrecisely(const timespec &start, int ms, QObject *context, std::function<void()> action);
