// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <functional>

// Calls `action` once `ms` milliseconds have passed, while `context` still exists, in the
// context's thread. Qt's timers count whole milliseconds and fire up to one late; a kernel
// timer (timerfd) keeps the stand-in's latency exact, so that lateness of the stand-in does
// not count as the client's own time in measurements against the latency.
void RunAfterPrecisely(int ms, QObject *context, std::function<void()> action);
