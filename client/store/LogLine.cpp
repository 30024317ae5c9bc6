// SPDX-License-Identifier: MIT
#include "LogLine.h"

QString FormatLogLine(const QString &message, const QDateTime &when, const QLocale &locale)
{
    if (message.isEmpty())
        return LogSeparator();
    // TODO(store): take the date and time separators from the locale.
    Q_UNUSED(locale);
    return when.toString(QStringLiteral("MM/dd/yyyy hh:mm:ss AP")) + QStringLiteral(" : ") +
           message;
}
