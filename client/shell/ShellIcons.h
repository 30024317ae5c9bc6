// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>

// The program's icon, for the window and the tray, in all the sizes we drew.
// The pictures live in a static library: its resources are registered by hand.
inline void InitShellResources()
{
    Q_INIT_RESOURCE(shell);
}

inline QIcon TarvioIcon()
{
    InitShellResources();
    QIcon icon;
    for (const char *file :
         {":/shell/tarvio-16.png", ":/shell/tarvio.png", ":/shell/tarvio-64.png"})
        icon.addFile(QLatin1String(file));
    return icon;
}
