// SPDX-License-Identifier: MIT
#include "ServiceHost.h"

#include "ServiceParams.h"
#include "ShellOps.h"
#include "TextUtil.h"
#include "UnitSandbox.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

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
    const char *creds = std::getenv("TARVKEEP_SYSTEMD_CREDS");
    if (creds && *creds)
        config.systemdCreds = creds;
    const char *systemctl = std::getenv("TARVKEEP_SYSTEMCTL");
    if (systemctl && *systemctl)
        config.systemctl = systemctl;
    config.wrapperPath = wrapperPath;
    config.proxyEnvironment = ProxyVariables(environ);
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

std::string ServiceFolderName(const std::string &sname)
{
    // The colon would be read as a symlink request, so it does not reach the folder name.
    std::string folder = sname;
    for (char &c : folder) {
        if (c == ':')
            c = '-';
    }
    return folder;
}

std::string StateFolder(const std::string &sname)
{
    return "/var/lib/" + ServiceFolderName(sname);
}

std::string ServiceHost::UnitPath(const std::string &sname) const
{
    return m_config.unitDir + "/" + sname + ".service";
}

std::string ServiceHost::ParametersPath(const std::string &sname) const
{
    return m_config.unitDir + "/" + sname + ".parameters";
}

std::string ServiceHost::EnvironmentPath(const std::string &sname) const
{
    return m_config.unitDir + "/" + sname + ".environment";
}

std::string ServiceHost::CredentialPath(const std::string &sname) const
{
    return m_config.unitDir + "/" + sname + ".credential";
}

std::string ServiceHost::ExistingDropIn(const std::string &sname) const
{
    const std::string path = m_config.unitDir + "/" + sname + ".service.d";
    struct stat info
    {
    };
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? path : std::string();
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

// A path as a unit's setting takes it: systemd expands specifiers in it.
std::string EscapeSpecifiers(const std::string &path)
{
    std::string escaped;
    for (char c : path)
        escaped += c == '%' ? std::string("%%") : std::string(1, c);
    return escaped;
}

// Adds a unit name to a blank-separated list of them, once.
void AddWord(std::string &list, const std::string &word)
{
    if ((" " + list + " ").find(" " + word + " ") == std::string::npos)
        list += (list.empty() ? "" : " ") + word;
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

bool ServiceHost::Fail(const std::string &what, const std::string &path)
{
    m_failure = what + " " + Printable(path) + ": " + std::strerror(errno);
    return false;
}

std::string ServiceHost::SaveCredential()
{
    const std::string path = CredentialPath(ServiceName);
    if (m_config.userUnit) {
        // The user manager of systemd 252 cannot decrypt credentials: the file is the
        // user's own, readable by nobody else.
        KeyFile file;
        file.AddLine(Credential);
        if (!file.Save(path, 0600)) {
            Fail("cannot write", path);
            ::unlink(path.c_str());
            return {};
        }
        return "LoadCredential=password:" + EscapeSpecifiers(path);
    }
    // Encrypted with the machine's credential key (and the TPM where there is one): the
    // file is of no use on another machine or without systemd.
    const std::string failure =
        RunCommand({m_config.systemdCreds, "encrypt", "--name=password", "-", path}, Credential);
    if (!failure.empty()) {
        m_failure = "the password could not be encrypted: " + failure;
        ::unlink(path.c_str());
        return {};
    }
    return "LoadCredentialEncrypted=password:" + EscapeSpecifiers(path);
}

bool ServiceHost::Install()
{
    if (!MakeDirectories(m_config.unitDir))
        return Fail("cannot create the folder", m_config.unitDir);
    KeyFile unit;
    unit.AddLine(kUnitMarker);
    unit.AddLine("[Unit]");
    unit.AddLine("Description=" + DisplayName);
    unit.AddLine("Documentation=man:tarvkeep(8)");
    std::string after;
    if (!m_config.userUnit) {
        // The client's first checks need the network. (The user manager has no such
        // target: there the user's session comes after the network anyway.)
        unit.AddLine("Wants=network-online.target");
        after = "network-online.target";
    }
    std::string units;
    for (const std::string &name : DependencyUnits(Dependencies)) {
        AddWord(units, name);
        AddWord(after, name);
    }
    if (!after.empty())
        unit.AddLine("After=" + after);
    if (!units.empty())
        unit.AddLine("Requires=" + units);
    // A unit outlives the package that wrote it (until its owner or a purge removes it):
    // without the wrapper it is skipped instead of failing at every start.
    unit.AddLine("ConditionFileIsExecutable=" + EscapeSpecifiers(m_config.wrapperPath));
    unit.AddLine("");
    unit.AddLine("[Service]");
    // The client says when it is up (after it holds its instance, before the start-up's
    // requests), what it found, and that its loop still runs. Its messages count although
    // the wrapper is the service's main process.
    unit.AddLine("Type=notify");
    unit.AddLine("NotifyAccess=all");
    unit.AddLine("ExecStart=" + QuoteExecWord(m_config.wrapperPath));
    // A client whose loop stopped is restarted, like one that ended with a failure.
    unit.AddLine("WatchdogSec=" + std::to_string(kWatchdogSeconds));
    // The wrapper ends with a failure when the client has gone away or cannot start:
    // systemd then starts both again, after a pause that keeps a broken client from
    // being started over and over at once.
    unit.AddLine("Restart=on-failure");
    unit.AddLine("RestartSec=10");
    // Only the wrapper gets SIGTERM: it stops the client itself through the client's
    // shutdown command before anything is killed.
    unit.AddLine("KillMode=mixed");
    if (!StopTimeout.empty())
        unit.AddLine("TimeoutStopSec=" + StopTimeout);
    // The client's status lines go to the journal, whatever the defaults say.
    unit.AddLine("StandardOutput=journal");
    unit.AddLine("StandardError=journal");
    // Every unit's Environment= is shown to any user (systemctl show), so a proxy with a
    // password goes into a file that only the service's owner can read.
    KeyFile secrets;
    for (const EnvVariable &variable : m_config.proxyEnvironment) {
        if (CarriesCredentials(variable))
            secrets.AddLine(EnvironmentFileLine(variable));
        else
            unit.AddLine(UnitEnvironmentLine(variable));
    }
    const std::string secretsPath = EnvironmentPath(ServiceName);
    const std::string credentialPath = CredentialPath(ServiceName);
    ::unlink(credentialPath.c_str()); // one left from an earlier install is not used
    if (!Credential.empty()) {
        const std::string line = SaveCredential();
        if (line.empty())
            return false;
        unit.AddLine(line);
    }
    if (!secrets.Text().empty()) {
        if (!secrets.Save(secretsPath, 0600))
            return Fail("cannot write", secretsPath);
        unit.AddLine("EnvironmentFile=" + EscapeSpecifiers(secretsPath));
    } else {
        ::unlink(secretsPath.c_str()); // one left from an earlier install is not used
    }
    if (!m_config.userUnit) {
        // A system service has no XDG_RUNTIME_DIR and no home: give the client a private
        // runtime folder, which no other user can create or enter first, and a state
        // folder for tarvio.ini and the logs, both owned by the service's account. (The
        // user manager already sets a runtime folder for user units, shared with the
        // user's own copies, and a user service keeps the user's own settings.)
        const std::string folder = ServiceFolderName(ServiceName);
        unit.AddLine("RuntimeDirectory=" + folder);
        unit.AddLine("RuntimeDirectoryMode=0700");
        unit.AddLine("Environment=XDG_RUNTIME_DIR=%t/" + folder);
        unit.AddLine("StateDirectory=" + folder);
        unit.AddLine("StateDirectoryMode=0700");
        unit.AddLine("Environment=TARVIO_HOME=" + StateFolder(ServiceName));
        // Without an account of the administrator's choice, a user made for the service
        // while it runs: it owns nothing outside the service's own folders.
        unit.AddLine(Account.empty() ? std::string("DynamicUser=yes") : "User=" + Account);
    }
    for (const std::string &setting : SandboxSettings(!m_config.userUnit))
        unit.AddLine(setting);
    // A manual unit carries the section too, so that it can be enabled later; it is just
    // not enabled now.
    unit.AddLine("");
    unit.AddLine("[Install]");
    unit.AddLine(std::string("WantedBy=") +
                 (m_config.userUnit ? "default.target" : "multi-user.target"));

    const std::string path = UnitPath(ServiceName);
    if (!unit.Save(path)) {
        Fail("cannot write", path);
        ::unlink(secretsPath.c_str());
        ::unlink(credentialPath.c_str());
        return false;
    }
    return true;
}

bool ServiceHost::Uninstall()
{
    const std::string path = UnitPath(ServiceName);
    if (::unlink(path.c_str()) != 0) {
        if (errno != ENOENT)
            return Fail("cannot remove", path);
        m_failure = "there is no unit " + Printable(path);
        return false;
    }
    ::unlink(ParametersPath(ServiceName).c_str());
    ::unlink(EnvironmentPath(ServiceName).c_str());
    ::unlink(CredentialPath(ServiceName).c_str());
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
        return Fail("cannot read", path);
    file.Set(section, key, value);
    return file.Save(path) || Fail("cannot write", path);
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
        return Fail("cannot read", path);
    unit.Set(where.section, where.key, data);
    if (valueName == "DependOnService") {
        // Ordered after them too, keeping what the unit is already ordered after.
        std::string after = unit.Get("Unit", "After");
        for (const std::string &name : SplitNonEmpty(data, ' '))
            AddWord(after, name);
        unit.Set("Unit", "After", after);
    }
    return unit.Save(path) || Fail("cannot write", path);
}

namespace {

// What a command wrote, on one line and of a size that fits into a message.
std::string OneLine(const std::string &output)
{
    std::string line;
    for (char c : output) {
        const bool blank = static_cast<unsigned char>(c) <= ' ' || c == '\x7f';
        if (!blank)
            line += c;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    }
    // The message that quotes it ends the sentence.
    while (!line.empty() && (line.back() == ' ' || line.back() == '.'))
        line.pop_back();
    constexpr std::size_t kMax = 300;
    return line.size() > kMax ? line.substr(0, kMax) + "..." : line;
}

} // namespace

std::string ServiceHost::RunSystemctl(std::vector<std::string> words)
{
    if (m_config.userUnit)
        words.insert(words.begin(), "--user");
    words.insert(words.begin(), m_config.systemctl);
    return RunCommand(words, {});
}

std::string ServiceHost::RunCommand(const std::vector<std::string> &words, const std::string &input)
{
    std::string shown;
    for (const std::string &word : words)
        shown += (shown.empty() ? "" : " ") + word;
    shown = "'" + Printable(shown) + "' failed: ";

    // What the command reads comes through a pipe, never its command line.
    int inputFds[2] = {-1, -1};
    if (!input.empty() && ::pipe2(inputFds, O_CLOEXEC) != 0)
        return shown + std::strerror(errno);
    int pipeFds[2] = {-1, -1};
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        ::close(inputFds[0]);
        ::close(inputFds[1]);
        return shown + std::strerror(errno);
    }
    const pid_t pid = SpawnProcess(words, {}, pipeFds[1], inputFds[0]);
    const int spawnError = errno;
    ::close(pipeFds[1]);
    if (inputFds[1] >= 0) {
        ::close(inputFds[0]);
        // Far below a pipe's buffer: written whole before the output is read. A command
        // that ends without reading it must not end this process with SIGPIPE.
        if (pid > 0) {
            struct sigaction ignore = {};
            struct sigaction before = {};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(SIGPIPE, &ignore, &before);
            WriteAll(inputFds[1], input);
            ::sigaction(SIGPIPE, &before, nullptr);
        }
        ::close(inputFds[1]);
    }
    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Read to the end, so the command never blocks on a full pipe; keep the start.
        constexpr std::size_t kKept = std::size_t{64} * 1024;
        if (output.size() < kKept)
            output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    if (pid <= 0)
        return shown + std::strerror(spawnError);
    int status = 0;
    pid_t done = 0;
    do {
        done = ::waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {};
    std::string why = OneLine(output);
    if (why.empty()) {
        why = done != pid           ? std::string("its end was lost")
              : WIFEXITED(status)   ? "exit status " + std::to_string(WEXITSTATUS(status))
              : WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                    : std::string("ended abnormally");
    }
    return shown + why;
}

std::string ServiceHost::RequestStart(const std::string &sname)
{
    return RunSystemctl({"start", "--no-block", sname + ".service"});
}

std::string ServiceHost::RequestStop(const std::string &sname)
{
    return RunSystemctl({"stop", "--no-block", sname + ".service"});
}

std::string ServiceHost::Reload()
{
    return RunSystemctl({"daemon-reload"});
}

std::string ServiceHost::Enable(const std::string &sname)
{
    return RunSystemctl({"enable", sname + ".service"});
}

std::string ServiceHost::Disable(const std::string &sname)
{
    return RunSystemctl({"disable", sname + ".service"});
}

} // namespace tarvkeep
