// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The commands a later copy forwards to the running client, and how they travel: the
// same for the window and for the client without one.

// The forwarded message body: the text in UTF-8, or one zero byte for the empty text.
QByteArray EncodeForwardPayload(const QString &text);
// The inverse; an empty body carries no command and gives nothing.
std::optional<QString> DecodeForwardPayload(const QByteArray &payload);

enum class ShellCommand
{
    ShowTrayIcon,
    RemoveTrayIcon,
    Shutdown,
    ShowWindow
};
// The whole text, lower-cased, against the command words: no trimming, no splitting.
ShellCommand ClassifyCommand(const QString &command);
