// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// tarvioctl run: this process becomes the client without a window, unless a client (with
// or without a window) runs for this user already; then the words after run go to that
// client as a second copy of the window forwards its command line. The exit status.
int RunClient(const QString &argumentText);
