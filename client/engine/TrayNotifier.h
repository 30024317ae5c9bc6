// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// What the engine needs of the tray icon. The shell implements it on the real tray;
// tests and a run without a display use a plain implementation.
class TrayNotifier
{
public:
    enum BalloonIcon
    {
        NoIcon = 0,
        Information = 1,
        Warning = 2,
        Error = 3
    };

    virtual ~TrayNotifier() = default;
    virtual void ShowBalloonTip(const QString &message, const QString &title, BalloonIcon icon,
                                int timeOutMs) = 0;
    virtual void setToolTip(const QString &tip) = 0;
};
