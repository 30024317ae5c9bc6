// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QtGlobal>

// Warnings Qt itself gives on the offscreen platform, which tell a user of a server
// nothing and would fill the journal: the plugin's missing size hints and raise() (each
// later copy brings the never drawn window forward) and the tray's signal that the
// platform lacks.
bool IsQtNoise(QtMsgType type, const QString &message);

// Drops those warnings and hands every other message to Qt's handler as before.
void InstallQtNoiseFilter();
