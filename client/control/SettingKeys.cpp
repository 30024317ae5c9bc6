// SPDX-License-Identifier: MIT
#include "SettingKeys.h"

#include "ServerSettings.h"
#include "Settings.h"

#include <QStringList>
#include <QUrl>

// Describes the settings that can be read and changed by name, and converts their values between
// what a user types and what is stored. A table gives each key its kind, and the kind selects how
// a text is parsed, read back and applied. A change runs in that order: find the key, parse the
// text, ask for a conflict with the other settings, then apply the stored form. Parsing looks at
// the text alone; only the conflict check and the applying step see the other settings.
const std::vector<SettingKey> &SettingKeys()
{
    // Built at the first call and constant afterwards, so the pointers that FindSettingKey hands
    // out stay valid until the program ends.
    static const std::vector<SettingKey> keys = {
        {"UpdateInterval", "Main", SettingKind::Interval,
         "Minutes between checks: 1 to 999, at least 5 while Firewall is on"},
        {"Firewall", "Main", SettingKind::Switch,
         "on: detect the address through the IP-check page (behind a router)"},
        {"LogStatus", "Main", SettingKind::Switch, "on: write the monthly log files"},
        {"MinStart", "Main", SettingKind::Switch, "on: start hidden in the tray"},
        {"AskRouter", "Main", SettingKind::Switch,
         "on: learn address changes from the home router (NAT-PMP, PCP, UPnP)"},
        {"PasswordStore", "Main", SettingKind::Store,
         "keyring: the password in the desktop keyring where one answers; file: in tarvio.ini"},
        {"MakerServer", "Servers", SettingKind::Server,
         "The IP-check page's and the version check's server"},
        {"ProviderAPI", "Servers", SettingKind::Server, "The server of the host-list download"},
    };
    return keys;
}

const SettingKey *FindSettingKey(const QString &name)
{
    for (const SettingKey &key : SettingKeys()) {
        if (name.compare(QLatin1String(key.name), Qt::CaseInsensitive) == 0)
            return &key;
    }
    return nullptr;
}

int IntervalMinimum(bool behindFirewall)
{
    return behindFirewall ? 5 : 1;
}

namespace {

// The reason starts with its verb, so it reads as a sentence once the setting's name stands in
// front.
SettingValue Refused(const QString &why)
{
    return {QString(), why};
}

SettingValue ParseInterval(const QString &text)
{
    bool ok = false;
    const int minutes = text.toInt(&ok);
    // Three characters at most keep the number within 999, but also refuse "0005". The sign is
    // tested apart because toInt would accept "+5"; a negative number fails the test against 1.
    // The firewall's higher minimum is left to SettingConflict, which sees the other settings.
    if (!ok || text.size() > 3 || text.startsWith(QLatin1Char('+')) || minutes < 1)
        return Refused(QStringLiteral("is a whole number of minutes from 1 to 999"));
    // Written back from the number, so "007" is stored as "7".
    return {QString::number(minutes), {}};
}

SettingValue ParseSwitch(const QString &text)
{
    static const QStringList on = {QStringLiteral("on"), QStringLiteral("yes"),
                                   QStringLiteral("true"), QStringLiteral("1")};
    static const QStringList off = {QStringLiteral("off"), QStringLiteral("no"),
                                    QStringLiteral("false"), QStringLiteral("0")};
    if (on.contains(text, Qt::CaseInsensitive))
        return {QStringLiteral("1"), {}};
    if (off.contains(text, Qt::CaseInsensitive))
        return {QStringLiteral("0"), {}};
    return Refused(QStringLiteral("is on or off"));
}

// The client puts paths below the server's address, so the address is scheme, host and
// port alone; tarvio.ini could not keep blanks at the ends or quotes around it.
SettingValue ParseServer(const QString &text)
{
    // Strict mode makes a malformed address invalid, where QUrl's default mode would try to repair
    // it.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    if (!url.isValid() || !web || url.host().isEmpty() || !url.userInfo().isEmpty() ||
        (!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery() ||
        url.hasFragment() || text.trimmed() != text)
        return Refused(QStringLiteral("is http:// or https:// with a host and an optional port, "
                                      "for example http://127.0.0.1:8080"));
    return {url.adjusted(QUrl::RemovePath).toString(), {}};
}

} // namespace

SettingValue ParseSettingValue(const SettingKey &key, const QString &text)
{
    switch (key.kind) {
    case SettingKind::Interval:
        return ParseInterval(text);
    case SettingKind::Switch:
        return ParseSwitch(text);
    case SettingKind::Store:
        if (text.compare(QLatin1String("keyring"), Qt::CaseInsensitive) == 0)
            return {QStringLiteral("keyring"), {}};
        if (text.compare(QLatin1String("file"), Qt::CaseInsensitive) == 0)
            return {QStringLiteral("file"), {}};
        return Refused(QStringLiteral("is keyring or file"));
    case SettingKind::Server:
        break;
    }
    return ParseServer(text);
}

namespace {

// Getter and setter are kept as a pair, so that SettingText and ApplySetting reach the same field
// through one lookup.
struct Binding
{
    int (Settings::*get)() const;
    void (Settings::*set)(int);
};

Binding SwitchOf(const SettingKey &key)
{
    const QLatin1String name(key.name);
    if (name == QLatin1String("Firewall"))
        return {&Settings::firewall, &Settings::setFirewall};
    if (name == QLatin1String("LogStatus"))
        return {&Settings::logStatus, &Settings::setLogStatus};
    if (name == QLatin1String("AskRouter"))
        return {&Settings::askRouter, &Settings::setAskRouter};
    // MinStart is what remains after the names above. Another key of kind Switch needs its own
    // line before this one, or it would read and write MinStart.
    return {&Settings::minStart, &Settings::setMinStart};
}

// Yields which member to use, not its value, so the same lookup serves reading and assigning. A
// name other than MakerServer selects providerApi.
QString ServerSettings::*ServerOf(const SettingKey &key)
{
    return QLatin1String(key.name) == QLatin1String("MakerServer") ? &ServerSettings::makerServer
                                                                   : &ServerSettings::providerApi;
}

} // namespace

QString SettingText(const SettingKey &key, const Settings &settings, const ServerSettings &servers)
{
    switch (key.kind) {
    case SettingKind::Interval:
        return settings.updateInterval();
    case SettingKind::Switch:
        // The getter is taken out of the binding first and then applied to settings; the
        // parentheses around both are needed to call it.
        return QString::number((settings.*SwitchOf(key).get)());
    case SettingKind::Store:
        return settings.keyring() == 1 ? QStringLiteral("keyring") : QStringLiteral("file");
    case SettingKind::Server:
        break;
    }
    return servers.*ServerOf(key);
}

// Only an interval can conflict: 3 is refused while Firewall is on and accepted while it is off.
// The stored text should come from ParseSettingValue, because text that is no number converts to 0
// and counts as too low.
QString SettingConflict(const SettingKey &key, const QString &stored, const Settings &settings)
{
    const int minimum = IntervalMinimum(settings.firewall() == 1);
    if (key.kind == SettingKind::Interval && stored.toInt() < minimum)
        return QStringLiteral("%1 is at least %2 while Firewall is on")
            .arg(QLatin1String(key.name))
            .arg(minimum);
    return {};
}

void ApplySetting(const SettingKey &key, const QString &stored, Settings &settings,
                  ServerSettings &servers)
{
    switch (key.kind) {
    case SettingKind::Interval:
        settings.setUpdateInterval(stored);
        return;
    case SettingKind::Switch: {
        (settings.*SwitchOf(key).set)(stored.toInt());
        // Only switching Firewall on can touch a second setting. Switching it off leaves the
        // interval as it is, even one that was raised earlier.
        if (QLatin1String(key.name) != QLatin1String("Firewall") || stored != QLatin1String("1"))
            return;
        // A stored interval that is no number counts as below the minimum, as the window's
        // spinner takes it.
        bool number = false;
        const int minutes = settings.updateInterval().trimmed().toInt(&number);
        // An interval of 3 becomes 5, while 30 stays.
        if (!number || minutes < IntervalMinimum(true))
            settings.setUpdateInterval(QString::number(IntervalMinimum(true)));
        return;
    }
    case SettingKind::Store:
        settings.setKeyring(stored == QLatin1String("keyring") ? 1 : 0);
        return;
    case SettingKind::Server:
        servers.*ServerOf(key) = stored;
        return;
    }
}
