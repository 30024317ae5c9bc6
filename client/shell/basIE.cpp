// SPDX-License-Identifier: MIT
#include "basIE.h"

#include "ShellRules.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>

namespace {

// Finds the user's browser from the desktop's own files and starts it, or hands the address to the
// desktop. DefaultBrowserCommand() goes from the mimeapps.list files to a desktop entry and its
// Exec line, with ReadDesktopValue() reading both. GetBrowser() keeps the resulting path here for
// the process, and OpenInternet() checks the scheme before it asks for it.
QString g_browserPath;

// The value of key in [section] of a desktop-style file, or empty.
QString ReadDesktopValue(const QString &path, const QString &section, const QString &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream in(&file);
    bool inSection = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Each header line switches the section on or off, so an Exec line under another
            // header of the same entry is not taken.
            inSection = line == QLatin1Char('[') + section + QLatin1Char(']');
            continue;
        }
        if (inSection && line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1).trimmed();
    }
    return {};
}

QString DefaultBrowserCommand()
{
    QStringList lists;
    for (const QString &dir :
         QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        lists << dir + QStringLiteral("/mimeapps.list");
    for (const QString &dir :
         QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
        lists << dir + QStringLiteral("/mimeapps.list");
    QString desktopId;
    // The lists under the configuration directories come first, and the first one that names a
    // handler wins.
    for (const QString &list : lists) {
        desktopId = ReadDesktopValue(list, QStringLiteral("Default Applications"),
                                     QStringLiteral("x-scheme-handler/http"))
                        .section(QLatin1Char(';'), 0, 0);
        if (!desktopId.isEmpty())
            break;
    }
    // The id must be a plain file name: with a slash in it, locate() could leave the applications
    // directories.
    if (desktopId.isEmpty() || desktopId.contains(QLatin1Char('/')))
        return {};
    const QString entry = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopId);
    if (entry.isEmpty())
        return {};
    return ReadDesktopValue(entry, QStringLiteral("Desktop Entry"), QStringLiteral("Exec"));
}

} // namespace

QString GetBrowser()
{
    if (g_browserPath.isEmpty())
        g_browserPath = BrowserPathFromCommand(DefaultBrowserCommand());
    return g_browserPath;
}

bool OpenInternet(const QString &address, bool viaBrowser)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    if (!url.isValid() || (!web && scheme != QLatin1String("mailto")))
        return false;
    // Mail addresses skip the browser. A web address also goes on to the desktop when no absolute
    // path is known or the start fails.
    if (viaBrowser && web) {
        const QString browser = GetBrowser();
        // The address is one argument of the browser, never part of a shell command.
        if (!browser.isEmpty() && QDir::isAbsolutePath(browser) &&
            QProcess::startDetached(browser, {url.toString(QUrl::FullyEncoded)}))
            return true;
    }
    return QDesktopServices::openUrl(url);
}
