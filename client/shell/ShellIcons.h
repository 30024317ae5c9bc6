// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QImageReader>
#include <QPixmap>

// The pictures live in a static library: its resources are registered by hand.
inline void InitShellResources()
{
    Q_INIT_RESOURCE(shell);
}

// A picture of the shell's resources. They are all PNG files, which Qt reads itself:
// without the format fixed, the image reader first asks every image-format plugin
// whether it can read them, which loads each plugin's library into the process.
inline QPixmap ShellPicture(const QString &file)
{
    InitShellResources();
    QImageReader reader(file, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

// The program's icon, for the window and the tray, in all the sizes we drew (16, 32 and
// 64 pixels).
inline QIcon TarvioIcon()
{
    QIcon icon;
    for (const char *file :
         {":/shell/tarvio-16.png", ":/shell/tarvio.png", ":/shell/tarvio-64.png"})
        icon.addPixmap(ShellPicture(QLatin1String(file)));
    return icon;
}

// The program's icon with a warning mark: the tray's while something is not updated.
inline QIcon TarvioWarningIcon()
{
    QIcon icon;
    for (const char *file : {":/shell/tarvio-16-warning.png", ":/shell/tarvio-warning.png",
                             ":/shell/tarvio-64-warning.png"})
        icon.addPixmap(ShellPicture(QLatin1String(file)));
    return icon;
}

// A 16-pixel picture of the shell's resources.
inline QIcon SmallIcon(const QString &file)
{
    return QIcon(ShellPicture(file));
}
