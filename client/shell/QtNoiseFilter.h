// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QtGlobal>

// Warnings Qt itself gives on the offscreen platform, which tell a user of a server
// nothing and would fill the journal: the plugin's missing size hints and raise() (each
// later copy brings the never drawn window forward), the tray's signal that the
// platform lacks, and the runtime folder Qt misses where no session set one (a service
// or cron: the instance lock has a private folder of its own).
bool IsQtNoise(QtMsgType type, const QString &message);

// Drops those warnings and hands every other message to Qt's handler as before.
void InstallQtNoiseFilter();
