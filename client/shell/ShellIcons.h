// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>

// The program's icon, for the window and the tray, in all the sizes we drew. A picture
// added with its size is read only when that size is drawn, not at start-up.
// The pictures live in a static library: its resources are registered by hand.
inline void InitShellResources()
{
    Q_INIT_RESOURCE(shell);
}

inline QIcon TarvioIcon()
{
    InitShellResources();
    QIcon icon;
    icon.addFile(QStringLiteral(":/shell/tarvio-16.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/shell/tarvio.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/shell/tarvio-64.png"), QSize(64, 64));
    return icon;
}

// A 16-pixel picture of the shell's resources, read when it is first drawn.
inline QIcon SmallIcon(const QString &file)
{
    InitShellResources();
    QIcon icon;
    icon.addFile(file, QSize(16, 16));
    return icon;
}
