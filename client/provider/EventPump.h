// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

// Lets pending events run while a reader works through a long text, so the window and
// its timers stay alive. A reader calls its pump between pieces of work; the one who
// runs the reader gives the pump (the engine hands its Waiter's), and without one the
// reader runs through without letting anything else in.
using EventPump = std::function<void()>;
