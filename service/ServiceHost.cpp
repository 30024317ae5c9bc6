// SPDX-License-Identifier: MIT
#include "ServiceHost.h"

#include "ServiceParams.h"
#include "ShellOps.h"
#include "TextUtil.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvkeep {

std::string DefaultUnitDir(bool root, const char *xdgConfigHome, const char *home)
{
    if (root)
        return "/etc/systemd/system";
    if (xdgConfigHome && xdgConfigHome[0] == '/')
        return std::string(xdgConfigHome) + "/systemd/user";
    return std::string(home ? home : "") + "/.config/systemd/user";
}

namespace {

// An environment folder below which systemd looks, or empty when it is not set usably.
std::string EnvFolder(const char *name, const char *fallbackBelowHome = nullptr)
{
    const char *value = std::getenv(name);
    if (value && value[0] == '/')
        return value;
    const char *home = std::getenv("HOME");
    if (fallbackBelowHome && home && home[0] == '/')
        return std::string(home) + "/" + fallbackBelowHome;
    return {};
}

} // namespace

std::vector<std::string> DefaultUnitSearchPath(bool userUnit)
{
    std::vector<std::string> folders{
        "/etc/systemd/system",           "/run/systemd/system",     "/run/systemd/transient",
        "/run/systemd/generator.early",  "/run/systemd/generator",  "/run/systemd/generator.late",
        "/usr/local/lib/systemd/system", "/usr/lib/systemd/system", "/lib/systemd/system"};
    if (!userUnit)
        return folders;
    for (const std::string &base :
         {EnvFolder("XDG_CONFIG_HOME", ".config"), EnvFolder("XDG_RUNTIME_DIR"),
          EnvFolder("XDG_DATA_HOME", ".local/share")}) {
        if (!base.empty())
            folders.push_back(base + "/systemd/user");
    }
    const char *dataDirs = std::getenv("XDG_DATA_DIRS");
    std::vector<std::string> shared =
        SplitNonEmpty(dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share", ':');
    for (const std::string &base : shared) {
        if (base.front() == '/')
            folders.push_back(base + "/systemd/user");
    }
    for (const char *folder :
         {"/etc/systemd/user", "/run/systemd/user", "/usr/local/lib/systemd/user",
          "/usr/lib/systemd/user", "/lib/systemd/user"})
        folders.emplace_back(folder);
    return folders;
}

HostConfig HostConfigFromEnvironment(const std::string &wrapperPath)
{
    HostConfig config;
    config.userUnit = ::geteuid() != 0;
    const char *unitDir = std::getenv("TARVKEEP_UNIT_DIR");
    config.unitDir =
        unitDir && *unitDir
            ? unitDir
            : DefaultUnitDir(!config.userUnit, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    const char *searchPath = std::getenv("TARVKEEP_UNIT_PATH");
    config.unitSearchPath =
        searchPath ? SplitNonEmpty(searchPath, ':') : DefaultUnitSearchPath(config.userUnit);
    const char *systemctl = std::getenv("TARVKEEP_SYSTEMCTL");
    if (systemctl && *systemctl)
        config.systemctl = systemctl;
    config.wrapperPath = wrapperPath;
    return config;
}

std::string QuoteExecWord(const std::string &word)
{
    std::string quoted = "\"";
    for (char c : word) {
        switch (c) {
        case '\\':
            quoted += "\\\\";
            break;
        case '"':
            quoted += "\\\"";
            break;
        case '%': // specifier
            quoted += "%%";
            break;
        case '$': // environment variable
            quoted += "$$";
            break;
        default:
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string ServiceHost::UnitPath(const std::string &sname) const
{
    return m_config.unitDir + "/" + sname + ".service";
}

std::string ServiceHost::ParametersPath(const std::string &sname) const
{
    return m_config.unitDir + "/" + sname + ".parameters";
}

std::string ServiceHost::WantsLinkPath(const std::string &sname) const
{
    const char *target = m_config.userUnit ? "default.target" : "multi-user.target";
    return m_config.unitDir + "/" + target + ".wants/" + sname + ".service";
}

namespace {

bool CarriesMarker(const std::string &path)
{
    struct stat st
    {
    };
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == kUnitMarker)
            return true;
    }
    return false;
}

bool IsThere(const std::string &path)
{
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

bool ServiceHost::IsOwnUnit(const std::string &sname) const
{
    return CarriesMarker(UnitPath(sname));
}

std::string ServiceHost::FindForeignUnit(const std::string &sname) const
{
    std::vector<std::string> folders{m_config.unitDir};
    folders.insert(folders.end(), m_config.unitSearchPath.begin(), m_config.unitSearchPath.end());
    for (const std::string &folder : folders) {
        std::string path = folder + "/" + sname + ".service";
        if (IsThere(path) && !CarriesMarker(path))
            return path;
    }
    return {};
}

bool ServiceHost::Install()
{
    if (!MakeDirectories(m_config.unitDir))
        return false;
    KeyFile unit;
    unit.AddLine(kUnitMarker);
    unit.AddLine("[Unit]");
    std::string units;
    for (const std::string &name : DependencyUnits(Dependencies))
        units += (units.empty() ? "" : " ") + name;
    if (!units.empty()) {
        unit.AddLine("After=" + units);
        unit.AddLine("Requires=" + units);
    }
    unit.AddLine("");
    unit.AddLine("[Service]");
    unit.AddLine("Type=simple");
    unit.AddLine("ExecStart=" + QuoteExecWord(m_config.wrapperPath));
    // Only the wrapper gets SIGTERM: it stops the client itself through the client's
    // shutdown command before anything is killed.
    unit.AddLine("KillMode=mixed");
    if (!StopTimeout.empty())
        unit.AddLine("TimeoutStopSec=" + StopTimeout);
    // The client's status lines go to the journal, whatever the defaults say.
    unit.AddLine("StandardOutput=journal");
    unit.AddLine("StandardError=journal");
    if (!m_config.userUnit) {
        // A system service has no XDG_RUNTIME_DIR: give the client a private runtime folder
        // of its own, which no other user can create or enter first. (The user manager
        // already sets one for user units, shared with the user's own copies.) The colon
        // would be read as a symlink request, so it does not reach the folder name.
        std::string folder = ServiceName;
        for (char &c : folder) {
            if (c == ':')
                c = '-';
        }
        unit.AddLine("RuntimeDirectory=" + folder);
        unit.AddLine("RuntimeDirectoryMode=0700");
        unit.AddLine("Environment=XDG_RUNTIME_DIR=%t/" + folder);
    }
    if (!Account.empty() && !m_config.userUnit)
        unit.AddLine("User=" + Account);
    if (!ManualStart) {
        unit.AddLine("");
        unit.AddLine("[Install]");
        unit.AddLine(std::string("WantedBy=") +
                     (m_config.userUnit ? "default.target" : "multi-user.target"));
    }

    const std::string path = UnitPath(ServiceName);
    if (!unit.Save(path))
        return false;
    if (!ManualStart) {
        // What systemctl enable would do, kept inside the unit folder.
        const std::string link = WantsLinkPath(ServiceName);
        const std::string wantsDir = link.substr(0, link.rfind('/'));
        ::unlink(link.c_str());
        if (!MakeDirectories(wantsDir) || ::symlink(path.c_str(), link.c_str()) != 0) {
            ::unlink(path.c_str());
            return false;
        }
    }
    return true;
}

bool ServiceHost::Uninstall()
{
    const std::string path = UnitPath(ServiceName);
    if (::unlink(path.c_str()) != 0)
        return false;
    const std::string link = WantsLinkPath(ServiceName);
    ::unlink(link.c_str());
    ::rmdir(link.substr(0, link.rfind('/')).c_str()); // only goes when empty
    ::unlink(ParametersPath(ServiceName).c_str());
    return true;
}

std::string ServiceHost::GetSetting(const std::string &section, const std::string &key,
                                    const std::string &defaultValue) const
{
    KeyFile file;
    if (!file.Load(ParametersPath(ServiceName)))
        return defaultValue;
    return file.Get(section, key, defaultValue);
}

bool ServiceHost::SaveSetting(const std::string &section, const std::string &key,
                              const std::string &value)
{
    const std::string path = ParametersPath(ServiceName);
    KeyFile file;
    if (!file.Load(path))
        return false;
    file.Set(section, key, value);
    return file.Save(path);
}

namespace {

struct UnitKey
{
    const char *section;
    const char *key;
};

bool MapValue(const std::string &valueName, UnitKey &where)
{
    if (valueName == "ImagePath")
        where = {"Service", "ExecStart"};
    else if (valueName == "DependOnService")
        where = {"Unit", "Requires"};
    else if (valueName == "Description")
        where = {"Unit", "Description"};
    else
        return false;
    return true;
}

} // namespace

std::string ServiceHost::GetString(const std::string &sname, const std::string &valueName) const
{
    UnitKey where{};
    KeyFile unit;
    if (!MapValue(valueName, where) || !unit.Load(UnitPath(sname)))
        return {};
    return unit.Get(where.section, where.key);
}

bool ServiceHost::SaveString(const std::string &sname, const std::string &valueName,
                             const std::string &data)
{
    UnitKey where{};
    KeyFile unit;
    const std::string path = UnitPath(sname);
    if (!MapValue(valueName, where) || !unit.Load(path))
        return false;
    unit.Set(where.section, where.key, data);
    if (valueName == "DependOnService")
        unit.Set("Unit", "After", data);
    return unit.Save(path);
}

int ServiceHost::RunSystemctl(const std::string &verb, const std::string &unit, bool wait)
{
    std::vector<std::string> argv{m_config.systemctl};
    if (m_config.userUnit)
        argv.push_back("--user");
    argv.push_back(verb);
    if (!unit.empty())
        argv.push_back(unit);
    const pid_t pid = SpawnProcess(argv, {});
    if (pid <= 0)
        return -1;
    if (!wait)
        return 0;
    int status = 0;
    pid_t done = 0;
    do {
        done = ::waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    return done == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ServiceHost::RequestStart(const std::string &sname)
{
    RunSystemctl("start", sname + ".service", false);
}

void ServiceHost::RequestStop(const std::string &sname)
{
    RunSystemctl("stop", sname + ".service", false);
}

bool ServiceHost::Reload()
{
    return RunSystemctl("daemon-reload", {}, true) == 0;
}

} // namespace tarvkeep
