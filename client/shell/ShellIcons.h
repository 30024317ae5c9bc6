// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>

// The program's icon, for the window and the tray, in all the sizes we drew.
inline QIcon TarvioIcon()
{
    QIcon icon;
    for (const char *file :
         {":/shell/tarvio-16.png", ":/shell/tarvio.png", ":/shell/tarvio-64.png"})
        icon.addFile(QLatin1String(file));
    return icon;
}
