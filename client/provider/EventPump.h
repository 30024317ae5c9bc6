// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

// Lets pending events run while a reader works through a long text, so the window and
// its timers stay alive. A reader calls its pump between pieces of work; tests and
// fuzzing give an empty one.
using EventPump = std::function<void()>;

// The readers' default pump: QCoreApplication::processEvents() when an application
// object exists, otherwise nothing.
EventPump DefaultEventPump();
