// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// What the engine needs of the main window. The window implements it on its controls;
// tests and a run without a window use a plain recording implementation.
class EngineView
{
public:
    virtual ~EngineView() = default;

    // The header label (lblCurrentIP).
    virtual void setCurrentIPCaption(const QString &caption) = 0;
    // The buttons whose work the engine runs; each is off while its work runs.
    virtual void setCheckIPEnabled(bool enabled) = 0;
    virtual void setUpdateEnabled(bool enabled) = 0;
    virtual void setGetDomainsEnabled(bool enabled) = 0;
    // The interval spinner's lower bound (1, or 5 behind a firewall).
    virtual void setIntervalMinimum(int minutes) = 0;
    // Opens a web address through the desktop (the download page of a newer version).
    virtual void OpenInternet(const QString &address) = 0;
    // Gives the tray icon the window's icon again; the timer does it every minute.
    virtual void SetIcon() = 0;
    // Store the settings as the controls hold them, and the domain list; the download
    // saves both around its work.
    virtual void SaveSettings() = 0;
    virtual void SaveDomainList() = 0;
};
