// SPDX-License-Identifier: MIT
#include "Wrapper.h"

#include "PsApi.h"
#include "ShellOps.h"
#include "TextUtil.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <ostream>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace tarvkeep {

void Reporter::Show(MessageKind kind, const std::string &text)
{
    std::string body = text;
    while (!body.empty() && body.back() == '\n')
        body.pop_back();
    std::ostream &stream = kind == MessageKind::Information ? m_out : m_err;
    stream << kTitle << ": " << body << std::endl;
}

void Reporter::Help(const std::string &text)
{
    m_out << text << std::flush;
}

namespace {

// The number at the start of text, as a lenient reader of settings would take it.
bool LeadingNumber(const std::string &text, double &value)
{
    std::size_t i = text.find_first_not_of(" \t\r\n");
    if (i == std::string::npos)
        return false;
    std::string number;
    if (text[i] == '+' || text[i] == '-')
        number += text[i++];
    bool digits = false;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        number += text[i++];
        digits = true;
    }
    if (i < text.size() && text[i] == '.') {
        number += text[i++];
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            number += text[i++];
            digits = true;
        }
    }
    if (!digits)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            exponent += text[j++];
        bool expDigits = false;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
            exponent += text[j++];
            expDigits = true;
        }
        if (expDigits)
            number += exponent;
    }
    value = std::strtod(number.c_str(), nullptr);
    return true;
}

bool ToInt16(double value, std::int16_t &result)
{
    const double rounded = std::nearbyint(value); // the default mode rounds halves to even
    if (!(rounded >= -32768.0 && rounded <= 32767.0))
        return false;
    result = static_cast<std::int16_t>(rounded);
    return true;
}

// Stop requests (SIGTERM, SIGINT) and pause and continue (SIGUSR1, SIGUSR2) arrive on
// pipes of their own, so a wait for a child can watch for a stop alone.
int g_stopPipe[2] = {-1, -1};
int g_controlPipe[2] = {-1, -1};

extern "C" void OnSignal(int signo)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    const int fd = signo == SIGTERM || signo == SIGINT ? g_stopPipe[1] : g_controlPipe[1];
    const ssize_t n = ::write(fd, &byte, 1);
    (void)n;
    errno = saved;
}

bool InstallSignalHandlers()
{
    if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0 ||
        ::pipe2(g_controlPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action
    {
    };
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signo : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2}) {
        if (::sigaction(signo, &action, nullptr) != 0)
            return false;
    }
    return true;
}

// Seconds the stop waits for the shutdown copy. When the wrapper ends, systemd kills
// whatever is left of the service, so a stop must give the client a bounded time to take
// the shutdown, save and end: a timeout without a number (an install without -timeout
// stores it empty) and -1 (no limit) wait kDefaultStopSeconds. False when the number
// does not fit into 16 bits.
bool StopWaitSeconds(const std::string &text, std::int16_t &seconds)
{
    double value = 0;
    if (!LeadingNumber(text, value)) {
        seconds = kDefaultStopSeconds;
        return true;
    }
    if (!ToInt16(value, seconds))
        return false;
    if (seconds == -1)
        seconds = kDefaultStopSeconds;
    return true;
}

// TimeoutStopSec= for the unit: the stop's wait for the shutdown copy, then the grace
// period for ending the client. Empty (systemd's own default) when the stop would fail.
std::string StopTimeoutFor(const std::string &timeout)
{
    std::int16_t seconds = 0;
    if (!StopWaitSeconds(timeout, seconds))
        return {};
    return std::to_string(std::max<int>(seconds, 0) + kStopMarginSeconds);
}

// The account's password for -credential: the first line of standard input, asked for
// without echo on a terminal. Empty when there is none.
std::string ReadCredential()
{
    termios saved{};
    const bool terminal = ::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        std::cerr << "Password of the Tarvio Update account: " << std::flush;
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    constexpr std::size_t kLongest = 4096;
    std::string line;
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n' || line.size() > kLongest)
            break;
        line += c;
    }
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::cerr << "\n";
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line.size() > kLongest ? std::string() : line;
}

} // namespace

bool TimeoutSeconds(const std::string &text, std::int16_t &seconds)
{
    double value = 0;
    if (!LeadingNumber(text, value))
        value = 0;
    return ToInt16(value, seconds);
}

bool IsServiceInstalled(const ServiceHost &host, const std::string &sname)
{
    return !host.GetString(sname, "ImagePath").empty();
}

void CompleteRegistryData(ServiceHost &host, const std::string &sname,
                          const std::string &dependencies)
{
    const std::string imagePath = host.GetString(sname, "ImagePath");
    if (!imagePath.empty() && imagePath.find("-start") == std::string::npos)
        host.SaveString(sname, "ImagePath", imagePath + " -start -sname=" + sname);
    if (!dependencies.empty() && host.GetString(sname, "DependOnService").empty()) {
        std::string units;
        for (const std::string &name : DependencyUnits(dependencies))
            units += (units.empty() ? "" : " ") + name;
        if (!units.empty())
            host.SaveString(sname, "DependOnService", units);
    }
}

frmWrapper::frmWrapper(ServiceHost &host, EventLog &log, Reporter &reporter,
                       std::string programFolder, std::string programName)
    : m_host(host), m_log(log), m_reporter(reporter), m_programFolder(std::move(programFolder)),
      m_programName(std::move(programName))
{}

void frmWrapper::CheckProgram(const std::string &command, std::vector<std::string> &problems)
{
    std::vector<std::string> words;
    if (!SplitCommandLine(command, words) || words.empty()) {
        problems.push_back("The command '" + Printable(command) +
                           "' has an unterminated quote or names no program.");
        return;
    }
    JoinProgramPath(words);
    if (!FindProgram(words.front(), m_programFolder).empty())
        return;
    const std::string &program = words.front();
    if (program.find('/') != std::string::npos) {
        const std::string path = program.front() == '/' ? program : m_programFolder + "/" + program;
        problems.push_back("The command's program " + Printable(path) +
                           " is not an executable file.");
    } else {
        problems.push_back("The command's program '" + Printable(program) + "' is neither beside " +
                           ProgramBaseName(m_programName) + " (in " + Printable(m_programFolder) +
                           ") nor on PATH.");
    }
}

void frmWrapper::ShowProblems(const std::vector<std::string> &problems)
{
    for (const std::string &problem : problems)
        m_reporter.Show(MessageKind::Error, problem);
}

int frmWrapper::Form_Load(const std::string &commandText)
{
    std::vector<std::string> problems;
    if (!RetrieveParams(commandText, m_programFolder, m_params, &problems)) {
        ShowProblems(problems);
        m_reporter.Show(MessageKind::Error, "Run '" + ProgramBaseName(m_programName) +
                                                " -help' for the actions and parameters.");
        return 2;
    }
    if (m_params.Action == "-help") {
        m_reporter.Help(UsageText(m_programName));
        return 0;
    }
    if (m_params.Action == "-install")
        return Install();
    if (m_params.Action == "-uninstall")
        return Uninstall();
    // Only -start is left: what the units this tool writes run. The run path reads its
    // parameters from a file named after the service.
    if (!CheckServiceName(m_params.sname, problems)) {
        ShowProblems(problems);
        return 2;
    }
    return kContinueAsService;
}

int frmWrapper::Install()
{
    const ServiceParams &p = m_params;
    std::vector<std::string> problems;
    CheckInstallValues(p, problems);
    if (HasControlChar(m_host.Config().wrapperPath))
        problems.push_back("The path of tarvkeep itself, '" +
                           Printable(m_host.Config().wrapperPath) +
                           "', holds a line break or another control character; move "
                           "tarvkeep to a plain folder.");
    for (const EnvVariable &variable : m_host.Config().proxyEnvironment) {
        if (HasControlChar(variable.second))
            problems.push_back("The variable " + variable.first +
                               " holds a line break or another control character; correct "
                               "or unset it, as the service takes it over.");
    }
    if (!p.account.empty() && m_host.Config().userUnit)
        problems.push_back("A user service always runs as its user; install as root to run "
                           "the service under the account '" +
                           Printable(p.account) + "'.");
    CheckProgram(p.command, problems);
    if (problems.empty()) {
        const std::string foreign = m_host.FindForeignUnit(p.sname);
        if (!foreign.empty())
            problems.push_back("The name '" + p.sname + "' belongs to the unit " +
                               Printable(foreign) +
                               ", which tarvkeep did not install; choose another -sname.");
    }
    if (!problems.empty()) {
        ShowProblems(problems);
        return 2;
    }

    if (p.credential == "yes") {
        m_host.Credential = ReadCredential();
        if (m_host.Credential.empty()) {
            ShowProblems({"-credential reads the account's password from standard input, which "
                          "gave none (at most 4096 bytes on its first line)."});
            return 2;
        }
    }

    const std::string tool = ProgramBaseName(m_programName);
    int status = 0;
    if (IsServiceInstalled(m_host, p.sname)) {
        m_reporter.Show(MessageKind::Warning, p.displayname + " service already installed!");
        status = 3;
    } else {
        // The password has no use under systemd: it is not handed on, so it is never
        // written anywhere.
        m_host.Account = p.account;
        m_host.Dependencies = p.dependencies;
        m_host.DisplayName = p.displayname;
        m_host.ServiceName = p.sname;
        m_host.StopTimeout = StopTimeoutFor(p.timeout);
        bool installed = m_host.Install();
        // The password is in its file now; this copy is no longer needed.
        std::fill(m_host.Credential.begin(), m_host.Credential.end(), '\0');
        m_host.Credential.clear();
        if (installed) {
            installed = m_host.SaveSetting("Parameters", "DisplayName", p.displayname) &&
                        m_host.SaveSetting("Parameters", "TimerInterval", "1000") &&
                        m_host.SaveSetting("Parameters", "Command", p.command) &&
                        m_host.SaveSetting("Parameters", "Visible", p.visible) &&
                        m_host.SaveSetting("Parameters", "Timeout", p.timeout) &&
                        m_host.SaveSetting("Parameters", "Process", p.process) &&
                        m_host.SaveString(p.sname, "Description", p.Description);
            if (installed) {
                CompleteRegistryData(m_host, p.sname, p.dependencies);
            } else {
                // A unit without its parameters would start a client from nothing.
                const std::string why = m_host.Failure();
                m_host.Uninstall();
                m_reporter.Show(MessageKind::Error,
                                p.displayname + " service failed to install: " + why + ".");
                return 1;
            }
        } else {
            // Nothing was installed, so there is nothing for systemd to start.
            m_reporter.Show(MessageKind::Error, p.displayname + " service failed to install: " +
                                                    m_host.Failure() + ".");
            return 1;
        }
    }
    // The unit stays when systemd cannot take it now: it is complete, and systemd reads
    // it when it next starts.
    const std::string reloadFailure = m_host.Reload();
    if (!reloadFailure.empty()) {
        m_reporter.Show(MessageKind::Error,
                        p.displayname + " service is in " + Printable(m_host.UnitPath(p.sname)) +
                            ", but systemd did not load it: " + reloadFailure +
                            ". Once systemd runs, " + tool + " -install starts it; " + tool +
                            " -uninstall removes it.");
        return 1;
    }
    // A manual service is installed, not enabled: it starts when asked, and can be enabled
    // later with systemctl enable.
    if (status == 0 && p.start != "manual") {
        const std::string enableFailure = m_host.Enable(p.sname);
        if (!enableFailure.empty()) {
            m_reporter.Show(MessageKind::Error, p.displayname +
                                                    " service is installed, but systemd did not "
                                                    "enable it: " +
                                                    enableFailure + ".");
            return 1;
        }
    }
    const std::string startFailure = m_host.RequestStart(p.sname);
    if (!startFailure.empty()) {
        m_reporter.Show(MessageKind::Error,
                        p.displayname + " service is installed, but systemd did not start it: " +
                            startFailure + ".");
        return 1;
    }
    if (status == 0)
        m_reporter.Show(MessageKind::Information,
                        p.displayname + " service installed successfully!");
    const std::string dropIn = m_host.ExistingDropIn(p.sname);
    if (!dropIn.empty())
        m_reporter.Show(MessageKind::Warning,
                        "The drop-in folder " + Printable(dropIn) +
                            " exists: systemd applies the settings in it to this service too.");
    return status;
}

int frmWrapper::Uninstall()
{
    const std::string &sname = m_params.sname;
    std::vector<std::string> problems;
    if (!CheckServiceName(sname, problems)) {
        ShowProblems(problems);
        return 2;
    }
    // Only a unit this tool wrote is stopped and removed.
    const bool own = m_host.IsOwnUnit(sname);
    const std::string foreign = own ? std::string() : m_host.FindForeignUnit(sname);
    if (!foreign.empty()) {
        m_reporter.Show(MessageKind::Error,
                        "The unit " + Printable(foreign) +
                            " was not installed by tarvkeep; it is neither stopped nor removed.");
        return 2;
    }
    // The stop is asked for first, while systemd still has the unit's file. Whatever
    // systemd answers, the files go: that is what was asked for.
    const std::string stopFailure = own ? m_host.RequestStop(sname) : std::string();
    // systemctl reads the unit's [Install] section to find its links: before the file goes.
    const std::string disableFailure = own ? m_host.Disable(sname) : std::string();
    m_host.ServiceName = sname;
    // Read back from a file that may have been edited: shown only as printable text.
    const std::string displayname = Printable(m_host.GetSetting("Parameters", "DisplayName", ""));
    m_host.DisplayName = displayname;
    m_host.ServiceName = sname;
    // Failures name the service by its unit's name too: the display name may be empty,
    // or shared by several services.
    const std::string label =
        "The service " + sname +
        (displayname.empty() || displayname == sname ? std::string() : " (" + displayname + ")");
    if (!m_host.Uninstall()) {
        m_reporter.Show(MessageKind::Error,
                        label + " failed to uninstall: " + m_host.Failure() + ".");
        return 1;
    }
    const std::string reloadFailure = m_host.Reload();
    if (!stopFailure.empty())
        m_reporter.Show(MessageKind::Error,
                        label + " was removed, but systemd did not stop it: " + stopFailure + ".");
    if (!disableFailure.empty())
        m_reporter.Show(MessageKind::Error,
                        label + " was removed, but systemd did not disable it: " + disableFailure +
                            ".");
    if (!reloadFailure.empty())
        m_reporter.Show(MessageKind::Error, label +
                                                " was removed, but systemd did not reload its "
                                                "units: " +
                                                reloadFailure + ".");
    if (!stopFailure.empty() || !disableFailure.empty() || !reloadFailure.empty()) {
        ShowDropInLeft(sname);
        return 1;
    }
    m_reporter.Show(MessageKind::Information, (displayname.empty() ? sname : displayname) +
                                                  " service uninstalled successfully!");
    ShowDropInLeft(sname);
    return 0;
}

void frmWrapper::ShowDropInLeft(const std::string &sname)
{
    // What "systemctl edit" wrote (a proxy password, say) is not tarvkeep's to delete.
    const std::string dropIn = m_host.ExistingDropIn(sname);
    if (!dropIn.empty())
        m_reporter.Show(MessageKind::Warning,
                        "The drop-in folder " + Printable(dropIn) +
                            " remains: tarvkeep did not write it; remove it yourself when its "
                            "settings are no longer needed, or a later -install of this name "
                            "takes them up again.");
}

void frmWrapper::LogError(std::int32_t number, const std::string &description)
{
    m_log.LogEvent(EventType::Error, kEventId, "[" + std::to_string(number) + "] " + description);
}

bool frmWrapper::LoadRunParameters()
{
    m_host.ServiceName = m_params.sname;
    const std::string interval = m_host.GetSetting("Parameters", "TimerInterval", "1000");
    m_params.displayname = m_host.GetSetting("Parameters", "DisplayName", "");
    m_command = m_host.GetSetting("Parameters", "Command", "");
    m_timeout = m_host.GetSetting("Parameters", "Timeout", "60");
    m_visible = m_host.GetSetting("Parameters", "Visible", "yes");
    m_process = m_host.GetSetting("Parameters", "Process", "");
    m_host.DisplayName = m_params.displayname;
    m_log.Open(m_params.sname);

    double value = 0;
    std::int16_t milliseconds = 0;
    if (!LeadingNumber(interval, value) || !ToInt16(value, milliseconds) || milliseconds < 0) {
        LogError(13, "TimerInterval '" + interval + "' is not a number of milliseconds.");
        return false;
    }
    m_timerInterval = milliseconds;
    m_timerEnabled = true;
    return true;
}

void frmWrapper::NTService1_Start(bool &success)
{
    std::int16_t seconds = 0;
    if (!TimeoutSeconds(m_timeout, seconds)) {
        LogError(6, "Overflow");
        return;
    }
    // A stop request ends the wait: the client then counts as running, and the stop is
    // handled next.
    m_clientPid = ExecCmd(m_command, m_visible, {}, seconds, g_stopPipe[0]);
    success = m_clientPid != 0;
}

bool frmWrapper::NTService1_Stop()
{
    std::int16_t seconds = 0;
    if (!StopWaitSeconds(m_timeout, seconds)) {
        LogError(6, "Overflow");
        return false;
    }
    if (ExecCmd(m_command + " shutdown", m_visible, {}, seconds) == 0)
        KillProcess(RunningClient());
    return true;
}

std::int32_t frmWrapper::RunningClient()
{
    // Other copies of the client may run under the same account (a desktop session's,
    // another service's with its own data), so only the client this wrapper started is
    // ours to end. Once collected it has ended, and its id may belong to anyone.
    ReapChildren(m_clientPid, &m_clientStatus);
    if (m_clientStatus != -1)
        return 0;
    // The command may start a launcher (a script, say) that runs the client as its
    // child: a process with the client's image name below the one started is that
    // client. A client that its launcher left behind, or the launcher itself, is not
    // ended; nothing outside the tree is.
    return GetPIDFromProcessTree(m_process, m_clientPid);
}

void frmWrapper::NTService1_Pause(bool &success)
{
    m_timerEnabled = false;
    m_log.LogEvent(EventType::Error, kEventId, "Service paused");
    success = true;
}

void frmWrapper::NTService1_Continue(bool &success)
{
    m_timerEnabled = true;
    success = true;
    m_log.LogEvent(EventType::Information, kEventIdContinued, "Service continued");
}

bool frmWrapper::Timer_Timer()
{
    ReapChildren(m_clientPid, &m_clientStatus);
    if (m_bFirstTick && !IsProcessRunning(m_process)) {
        LogError(kErrClientGone, m_process + " is not running anymore.");
        return false;
    }
    m_bFirstTick = true;
    return true;
}

int frmWrapper::RunService()
{
    if (!LoadRunParameters())
        return 1;
    // The client's claim on its settings file names the service, so that whoever finds
    // the file in use is told to stop the service rather than a client.
    ::setenv("TARVKEEP_SERVICE", m_params.sname.c_str(), 1);
    if (!InstallSignalHandlers()) {
        LogError(errno, "The service cannot receive its stop, pause and continue requests.");
        return 1;
    }
    bool started = false;
    NTService1_Start(started);
    if (!started) {
        m_reporter.Show(MessageKind::Error, "The client could not be started with the command '" +
                                                Printable(m_command) + "'.");
        return 1;
    }

    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::milliseconds(m_timerInterval);
    auto nextTick = Clock::now() + interval;
    bool wasEnabled = m_timerEnabled;
    for (;;) {
        // An interval of 0 never ticks, like a timer that is switched off.
        const bool ticking = m_timerEnabled && m_timerInterval > 0;
        int wait = -1;
        if (ticking) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - Clock::now());
            wait = static_cast<int>(std::max<long long>(0, left.count()));
        }
        pollfd fds[2] = {{g_stopPipe[0], POLLIN, 0}, {g_controlPipe[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, wait);
        if (ready > 0) {
            unsigned char signals[16];
            // A stop that fails (a damaged timeout) leaves the wrapper running, as before.
            if ((fds[0].revents & POLLIN) != 0 &&
                ::read(g_stopPipe[0], signals, sizeof signals) > 0 && NTService1_Stop())
                return 0;
            const ssize_t n = (fds[1].revents & POLLIN) != 0
                                  ? ::read(g_controlPipe[0], signals, sizeof signals)
                                  : 0;
            for (ssize_t i = 0; i < n; ++i) {
                bool success = false;
                if (signals[i] == SIGUSR1)
                    NTService1_Pause(success);
                else if (signals[i] == SIGUSR2)
                    NTService1_Continue(success);
            }
            if (m_timerEnabled && !wasEnabled)
                nextTick = Clock::now() + interval;
            wasEnabled = m_timerEnabled;
            continue;
        }
        ReapChildren(m_clientPid, &m_clientStatus);
        if (ticking && Clock::now() >= nextTick) {
            if (!Timer_Timer())
                return m_clientStatus == 0 ? 0 : 1;
            nextTick += interval;
            if (nextTick < Clock::now())
                nextTick = Clock::now() + interval;
        }
    }
}

} // namespace tarvkeep
