// SPDX-License-Identifier: MIT
#pragma once

#include "KeyFile.h"
#include "ProxyEnvironment.h"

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
    // The installing user's proxy settings, handed on to the service.
    std::vector<EnvVariable> proxyEnvironment;
    // What encrypts a system service's credential (TARVKEEP_SYSTEMD_CREDS in tests).
    std::string systemdCreds = "systemd-creds";
};

// The unit folder systemd reads: system units for root, the user's own otherwise.
std::string DefaultUnitDir(bool root, const char *xdgConfigHome, const char *home);
// The folders systemd reads units from: the system's, and for a user unit the user
// manager's as well.
std::vector<std::string> DefaultUnitSearchPath(bool userUnit);
// Reads TARVKEEP_UNIT_DIR, TARVKEEP_UNIT_PATH (folders separated by ':'),
// TARVKEEP_SYSTEMCTL and the proxy variables; root installs system units.
HostConfig HostConfigFromEnvironment(const std::string &wrapperPath);

// How often the client must tell systemd that its loop runs (WatchdogSec=).
inline constexpr int kWatchdogSeconds = 60;

// The name of a system service's runtime and state folders: the service name without the
// characters that systemd gives a meaning there.
std::string ServiceFolderName(const std::string &sname);
// A system service's state folder, where its client keeps tarvio.ini and the logs
// (TARVIO_HOME): the state directory systemd makes for it.
std::string StateFolder(const std::string &sname);

// Quotes a word for an ExecStart= line so that systemd takes it as one literal word.
std::string QuoteExecWord(const std::string &word);

// The service host on systemd: a unit <sname>.service in the unit folder, the
// per-service settings in <sname>.parameters beside it, and proxy settings that carry a
// password in <sname>.environment, readable by the service's owner only. The properties are set
// before Install, as the install sequence fixes them.
class ServiceHost
{
public:
    explicit ServiceHost(HostConfig config) : m_config(std::move(config)) {}

    const HostConfig &Config() const { return m_config; }

    std::string Account;
    std::string Dependencies; // vertical-bar separated names
    std::string DisplayName;
    std::string ServiceName;
    std::string StopTimeout; // TimeoutStopSec= value, empty for systemd's default
    // The client's account password, handed to it as the credential "password"; empty:
    // none. Never on a command line or in the unit.
    std::string Credential;

    // Each reports failure with its reason in Failure().
    bool Install();
    bool Uninstall();
    const std::string &Failure() const { return m_failure; }

    std::string GetSetting(const std::string &section, const std::string &key,
                           const std::string &defaultValue) const;
    bool SaveSetting(const std::string &section, const std::string &key, const std::string &value);

    // The service's own configuration values, kept in its unit: "ImagePath"
    // (ExecStart=), "DependOnService" (Requires= and After=), "Description".
    std::string GetString(const std::string &sname, const std::string &valueName) const;
    bool SaveString(const std::string &sname, const std::string &valueName,
                    const std::string &data);

    // Each returns what failed and why, or the empty text when systemctl did its part.
    // systemctl start|stop --no-block <sname>.service: systemd takes the request, and the
    // service's own start or stop is not waited for.
    std::string RequestStart(const std::string &sname);
    std::string RequestStop(const std::string &sname);
    // systemctl daemon-reload, so a following start sees the new unit.
    std::string Reload();
    // systemctl enable|disable <sname>.service: the unit starts with the machine (or the
    // user's session), or no longer does.
    std::string Enable(const std::string &sname);
    std::string Disable(const std::string &sname);

    // Whether the unit in the unit folder is one this tool wrote: a plain file (not an
    // alias) that carries the marker.
    bool IsOwnUnit(const std::string &sname) const;
    // A unit file or alias of that name in the unit folder or the search path that this
    // tool did not write, or empty when there is none.
    std::string FindForeignUnit(const std::string &sname) const;

    std::string UnitPath(const std::string &sname) const;
    std::string ParametersPath(const std::string &sname) const;
    std::string EnvironmentPath(const std::string &sname) const;
    std::string CredentialPath(const std::string &sname) const;
    // The unit's drop-in folder ("systemctl edit" writes there) when one exists, else empty.
    // It is the administrator's: tarvkeep neither writes nor removes it.
    std::string ExistingDropIn(const std::string &sname) const;

private:
    std::string RunSystemctl(std::vector<std::string> words);
    // Runs the command with input on its standard input; returns what failed and why, or
    // the empty text.
    std::string RunCommand(const std::vector<std::string> &words, const std::string &input);
    // Writes the credential beside the unit and returns the unit's line that loads it, or
    // empty with the failure set.
    std::string SaveCredential();
    bool Fail(const std::string &what, const std::string &path);

    HostConfig m_config;
    std::string m_failure;
};

} // namespace tarvkeep
