// SPDX-License-Identifier: MIT
#include "EventPump.h"

#include <QCoreApplication>

// Returns a pump that looks for the application at each call, not when made.
EventPump DefaultEventPump()
{
    return [] {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    };
}
