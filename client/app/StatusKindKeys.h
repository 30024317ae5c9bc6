// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

enum class StatusKind;

// The key of a kind's picture: "error", "search", "down", "info", "check", "note",
// "blank", "warning" (the window's picture is ":/shell/status/<key>.png"). The instance
// names the kind of its notices by these keys.
QString StatusKindKey(StatusKind kind);
// The kind of a key; an unknown key is Blank.
StatusKind StatusKindOfKey(const QString &key);
