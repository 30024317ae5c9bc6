// SPDX-License-Identifier: MIT
#include "ShellRules.h"

#include <QStringList>
#include <algorithm>

// Stateless helpers that turn plain values into a decision or a finished text. None calls another,
// so no order of calls matters. Odd input yields a fallback value, not an error.
QString ArgumentText(int argc, const char *const *argv)
{
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    return words.join(QLatin1Char(' '));
}

bool SecondCopyShouldActivate(bool windowVisible, const QString &argumentText)
{
    return !windowVisible || !argumentText.isEmpty();
}

bool CloseProceeds(CloseReason reason, bool shutdownRequested)
{
    return reason == CloseReason::SessionEnd || reason == CloseReason::TaskManager ||
           shutdownRequested;
}

QString CutToCapacity(const QString &text, int capacityWithNul)
{
    // Without the lower bound, a capacity of 0 would pass -1 to left(), which then returns the
    // whole text.
    return text.left(std::max(0, capacityWithNul - 1));
}

QString NotificationBody(const QString &message)
{
    QString text = message;
    // Pairs go first: replacing lone carriage returns before them would turn each CRLF into two
    // line feeds.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        qsizetype end = line.size();
        while (end > 0 && line.at(end - 1).isSpace())
            --end;
        line.truncate(end);
    }
    // Only trailing empty lines go; inner ones stay, and an all-blank message ends up empty.
    while (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines.join(QLatin1Char('\n'));
}

QString WindowTitle(int major, int minor, int revision)
{
    return QStringLiteral("Tarvio Update v%1.%2.%3").arg(major).arg(minor).arg(revision);
}

QString BrowserPathFromCommand(const QString &command)
{
    if (command.startsWith(QLatin1Char('"'))) {
        const int close = command.indexOf(QLatin1Char('"'), 1);
        if (close > 0)
            return command.mid(1, close - 1);
    }
    const int lastSeparator =
        std::max(command.lastIndexOf(QLatin1Char('\\')), command.lastIndexOf(QLatin1Char('/')));
    if (lastSeparator >= 0) {
        // Searching from the separator keeps blanks in folder names: "/opt/my apps/web %u" gives
        // "/opt/my apps/web".
        const int blank = command.indexOf(QLatin1Char(' '), lastSeparator);
        if (blank > 0)
            return command.left(blank);
    }
    return command;
}

QString StepInterval(const QString &text, int step, int minimum, int maximum)
{
    bool ok = false;
    const int current = text.trimmed().toInt(&ok);
    // The sum is 64-bit so it cannot overflow before clamping. Unreadable text gives the minimum
    // without the step.
    const long long moved = ok ? static_cast<long long>(current) + step : minimum;
    return QString::number(std::clamp<long long>(moved, minimum, maximum));
}
