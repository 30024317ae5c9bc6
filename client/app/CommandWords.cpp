// SPDX-License-Identifier: MIT
#include "CommandWords.h"

// Carries a command text as a message body that is never empty, and sorts a received text into a
// ShellCommand.
QByteArray EncodeForwardPayload(const QString &text)
{
    if (text.isEmpty())
        return QByteArray(1, '\0');
    return text.toUtf8();
}

std::optional<QString> DecodeForwardPayload(const QByteArray &payload)
{
    if (payload.isEmpty())
        return std::nullopt;
    if (payload.size() == 1 && payload.at(0) == '\0')
        return QString();
    return QString::fromUtf8(payload);
}

ShellCommand ClassifyCommand(const QString &command)
{
    const QString word = command.toLower();
    if (word == QLatin1String("-systray"))
        return ShellCommand::ShowTrayIcon;
    if (word == QLatin1String("-nosystray"))
        return ShellCommand::RemoveTrayIcon;
    if (word == QLatin1String("shutdown"))
        return ShellCommand::Shutdown;
    // Every other text ends here, such as the empty one or "shutdown " with a trailing blank.
    return ShellCommand::ShowWindow;
}
