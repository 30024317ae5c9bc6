// SPDX-License-Identifier: MIT
#include "QtNoiseFilter.h"

namespace {

// Puts a filter in front of Qt's message handler: the handler it replaces is kept here, and a
// message that is not known noise is passed on to it.
QtMessageHandler g_nextHandler = nullptr;

void FilterMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (IsQtNoise(type, message))
        return;
    if (g_nextHandler)
        g_nextHandler(type, context, message);
}

} // namespace

bool IsQtNoise(QtMsgType type, const QString &message)
{
    // Only warnings are dropped; the same text at another severity gets through. The first two
    // texts must match whole, the last two only at their start.
    return type == QtWarningMsg &&
           (message == QLatin1String("This plugin does not support propagateSizeHints()") ||
            message == QLatin1String("This plugin does not support raise()") ||
            message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")) ||
            message.startsWith(QLatin1String("QObject::connect: No such signal "
                                             "QPlatformNativeInterface::systemTrayWindowChanged")));
}

void InstallQtNoiseFilter()
{
    g_nextHandler = qInstallMessageHandler(FilterMessage);
}
