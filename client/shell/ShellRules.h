// SPDX-License-Identifier: MIT
#pragma once

#include "CommandWords.h"

#include <QString>

// Decisions of the program shell that need no window: what a second copy forwards, when
// a close really ends the program, how texts fit the tray.

// The argument text a second copy forwards: every argument after the program name,
// joined by single blanks, exactly as given (Qt has not stripped its own options yet).
QString ArgumentText(int argc, const char *const *argv);

// The second copy restores and activates the running window when that window is still
// hidden after the command, or when any argument was given.
bool SecondCopyShouldActivate(bool windowVisible, const QString &argumentText);

// Where a close attempt of the main window comes from.
enum class CloseReason
{
    User = 0,
    Code = 1,
    SessionEnd = 2,
    TaskManager = 3
};
// A close ends the program only when the session ends, the process is told to end,
// or a shutdown was asked for; every other close only hides the window.
bool CloseProceeds(CloseReason reason, bool shutdownRequested);

// Tray text capacities count the terminating NUL, so at most capacity - 1 characters fit.
inline constexpr int TipCapacity = 128;
inline constexpr int BalloonTextCapacity = 256;
inline constexpr int BalloonTitleCapacity = 64;
QString CutToCapacity(const QString &text, int capacityWithNul);

// A balloon's text as the body of a desktop notification: line feeds for line ends, no
// blanks at the ends of lines, no empty lines at the end.
QString NotificationBody(const QString &message);

// "Tarvio Update v1.8.4": plain decimal numbers without leading zeros.
QString WindowTitle(int major, int minor, int revision);

// The program path of a browser command line: the text between leading quotes, or, for
// an unquoted command, everything before the first blank after the last path separator.
QString BrowserPathFromCommand(const QString &command);

// One click on the interval spinner: the text's number moved by step and kept within
// [minimum, maximum]; a text that is no number counts as the minimum.
QString StepInterval(const QString &text, int step, int minimum, int maximum);
