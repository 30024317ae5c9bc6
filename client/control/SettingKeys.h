// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <vector>

class Settings;
struct ServerSettings;

// The settings that tarvioctl's get and set read and change, by their names in
// tarvio.ini (any letter case on the command line): the update interval, the three
// check boxes, where the password is kept and the two servers the client talks to.
enum class SettingKind
{
    Interval, // whole minutes, 1 to 999; at least 5 while Firewall is on
    Switch,   // a check box: on or off, stored as 1 or 0
    Server,   // http:// or https:// with a host and an optional port, nothing more
    Store     // where the password is kept: keyring or file
};

struct SettingKey
{
    const char *name;    // "UpdateInterval"
    const char *section; // "Main" or "Servers"
    SettingKind kind;
    const char *help; // one line for the help
};

const std::vector<SettingKey> &SettingKeys();
// Nothing when name is none of them.
const SettingKey *FindSettingKey(const QString &name);

// The value as tarvio.ini keeps it ("1" for on, a URL without a trailing slash), or,
// when text is no value of the key, error says why.
struct SettingValue
{
    QString stored;
    QString error;
};
SettingValue ParseSettingValue(const SettingKey &key, const QString &text);

// The interval's lowest value with the firewall box checked or cleared.
int IntervalMinimum(bool behindFirewall);

// The key's value in settings or servers, as tarvio.ini keeps it.
QString SettingText(const SettingKey &key, const Settings &settings, const ServerSettings &servers);
// Why the stored value cannot join the other settings (an interval below the firewall's
// minimum); empty when it can.
QString SettingConflict(const SettingKey &key, const QString &stored, const Settings &settings);
// Puts a stored value into settings or servers. Checking Firewall raises an interval
// below its minimum to it, as the window's box does.
void ApplySetting(const SettingKey &key, const QString &stored, Settings &settings,
                  ServerSettings &servers);
