// SPDX-License-Identifier: MIT
#pragma once

#include "AppPaths.h"

#include <QString>

// tarvioctl run: this process becomes the client without a window on the tarvio.ini of
// paths, unless a client (with or without a window) runs on it already; then the words
// after run go to that client as a second copy of the window forwards its command line.
// The exit status.
int RunClient(const QString &argumentText, const AppPaths &paths);
