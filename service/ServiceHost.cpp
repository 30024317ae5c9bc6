// SPDX-License-Identifier: MIT
#include "ServiceHost.h"

#include "ServiceParams.h"
#include "ShellOps.h"

#include <cerrno>
#include <cstdlib>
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

HostConfig HostConfigFromEnvironment(const std::string &wrapperPath)
{
    HostConfig config;
    config.userUnit = ::geteuid() != 0;
    const char *unitDir = std::getenv("TARVKEEP_UNIT_DIR");
    config.unitDir =
        unitDir && *unitDir
            ? unitDir
            : DefaultUnitDir(!config.userUnit, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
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

bool ServiceHost::Install()
{
    if (!MakeDirectories(m_config.unitDir))
        return false;
    KeyFile unit;
    unit.AddLine("# Installed by tarvkeep -install; tarvkeep -uninstall removes it.");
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
