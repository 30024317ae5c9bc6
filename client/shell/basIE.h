// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Opening web and mail addresses for the user.

// The user's web browser: the program of the desktop's default handler for http
// addresses. Empty when none is found; an empty result is looked up again next time.
QString GetBrowser();

// Opens an http, https or mailto address. viaBrowser starts the default browser with
// the address as its one argument when one is known, otherwise the desktop decides.
// Returns false when nothing could be started; other schemes are refused.
bool OpenInternet(const QString &address, bool viaBrowser = true);
