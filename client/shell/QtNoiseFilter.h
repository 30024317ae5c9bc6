// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QtGlobal>

// Warnings Qt itself gives on the offscreen platform at every start, which tell a user
// of a server nothing and would fill the journal: the plugin's missing size hints and
// the tray's signal that the platform lacks.
bool IsQtNoise(QtMsgType type, const QString &message);

// Drops those warnings and hands every other message to Qt's handler as before.
void InstallQtNoiseFilter();
