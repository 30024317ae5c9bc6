// SPDX-License-Identifier: MIT
#pragma once

#include "KeyFile.h"

#include <string>
#include <vector>

namespace tarvkeep {

// The comment line that every unit this tool writes carries: only a unit with it is
// this tool's to replace, stop or remove.
inline constexpr const char *kUnitMarker =
    "# Installed by tarvkeep -install; tarvkeep -uninstall removes it.";

// Where units go and how systemd is reached.
struct HostConfig
{
    std::string unitDir;
    std::string systemctl = "systemctl";
    bool userUnit = false;   // a user unit, managed with systemctl --user
    std::string wrapperPath; // the executable a unit starts
    // The other folders where systemd finds units, searched for names already taken.
    std::vector<std::string> unitSearchPath;
};

// The unit folder systemd reads: system units for root, the user's own otherwise.
std::string DefaultUnitDir(bool root, const char *xdgConfigHome, const char *home);
// The folders systemd reads units from: the system's, and for a user unit the user
// manager's as well.
std::vector<std::string> DefaultUnitSearchPath(bool userUnit);
// Reads TARVKEEP_UNIT_DIR, TARVKEEP_UNIT_PATH (folders separated by ':') and
// TARVKEEP_SYSTEMCTL; root installs system units.
HostConfig HostConfigFromEnvironment(const std::string &wrapperPath);

// Quotes a word for an ExecStart= line so that systemd takes it as one literal word.
std::string QuoteExecWord(const std::string &word);

// The service host on systemd: a unit <sname>.service in the unit folder, the
// per-service settings in <sname>.parameters beside it. The properties are set before
// Install, as the install sequence fixes them.
class ServiceHost
{
public:
    explicit ServiceHost(HostConfig config) : m_config(std::move(config)) {}

    const HostConfig &Config() const { return m_config; }

    std::string Account;
    std::string Dependencies; // vertical-bar separated names
    std::string DisplayName;
    std::string ServiceName;
    bool ManualStart = false;
    std::string StopTimeout; // TimeoutStopSec= value, empty for systemd's default

    bool Install();
    bool Uninstall();

    std::string GetSetting(const std::string &section, const std::string &key,
                           const std::string &defaultValue) const;
    bool SaveSetting(const std::string &section, const std::string &key, const std::string &value);

    // The service's own configuration values, kept in its unit: "ImagePath"
    // (ExecStart=), "DependOnService" (Requires= and After=), "Description".
    std::string GetString(const std::string &sname, const std::string &valueName) const;
    bool SaveString(const std::string &sname, const std::string &valueName,
                    const std::string &data);

    // systemctl start|stop <sname>.service, not waited for.
    void RequestStart(const std::string &sname);
    void RequestStop(const std::string &sname);
    // systemctl daemon-reload, waited for, so a following start sees the new unit.
    bool Reload();

    // Whether the unit in the unit folder is one this tool wrote: a plain file (not an
    // alias) that carries the marker.
    bool IsOwnUnit(const std::string &sname) const;
    // A unit file or alias of that name in the unit folder or the search path that this
    // tool did not write, or empty when there is none.
    std::string FindForeignUnit(const std::string &sname) const;

    std::string UnitPath(const std::string &sname) const;
    std::string ParametersPath(const std::string &sname) const;
    std::string WantsLinkPath(const std::string &sname) const;

private:
    int RunSystemctl(const std::string &verb, const std::string &unit, bool wait);

    HostConfig m_config;
};

} // namespace tarvkeep
