// SPDX-License-Identifier: MIT
#include "ShellOps.h"

#include "PsApi.h"
#include "TextUtil.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace tarvkeep {

std::string ProgramPath()
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string ProgramFolder()
{
    const std::string path = ProgramPath();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool SplitCommandLine(const std::string &commandLine, std::vector<std::string> &words)
{
    words.clear();
    std::string word;
    bool inWord = false;
    enum
    {
        Plain,
        Single,
        Double
    } mode = Plain;
    for (std::size_t i = 0; i < commandLine.size(); ++i) {
        const char c = commandLine[i];
        switch (mode) {
        case Plain:
            if (c == ' ' || c == '\t' || c == '\n') {
                if (inWord)
                    words.push_back(word);
                word.clear();
                inWord = false;
            } else if (c == '\'') {
                mode = Single;
                inWord = true;
            } else if (c == '"') {
                mode = Double;
                inWord = true;
            } else if (c == '\\' && i + 1 < commandLine.size()) {
                word += commandLine[++i];
                inWord = true;
            } else {
                word += c;
                inWord = true;
            }
            break;
        case Single:
            if (c == '\'')
                mode = Plain;
            else
                word += c;
            break;
        case Double:
            if (c == '"') {
                mode = Plain;
            } else if (c == '\\' && i + 1 < commandLine.size() &&
                       std::string("\"\\$`").find(commandLine[i + 1]) != std::string::npos) {
                word += commandLine[++i];
            } else {
                word += c;
            }
            break;
        }
    }
    if (mode != Plain)
        return false;
    if (inWord)
        words.push_back(word);
    return true;
}

namespace {

bool IsExecutableFile(const std::string &path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::string FindProgram(const std::string &word, const std::string &folder)
{
    if (word.empty())
        return {};
    if (word.find('/') != std::string::npos) {
        std::string path = word.front() == '/' ? word : folder + "/" + word;
        return IsExecutableFile(path) ? path : std::string();
    }
    const char *pathVariable = std::getenv("PATH");
    std::vector<std::string> places{folder};
    for (const std::string &place :
         SplitNonEmpty(pathVariable && *pathVariable ? pathVariable : kDefaultPath, ':'))
        places.push_back(place);
    for (const std::string &place : places) {
        std::string path = place + "/" + word;
        if (!place.empty() && IsExecutableFile(path))
            return path;
    }
    return {};
}

void JoinProgramPath(std::vector<std::string> &words)
{
    if (words.empty() || words.front().find('/') == std::string::npos ||
        IsExecutableFile(words.front()))
        return;
    std::string path = words.front();
    for (std::size_t last = 1; last < words.size(); ++last) {
        path += ' ' + words[last];
        if (IsExecutableFile(path)) {
            words.erase(words.begin() + 1, words.begin() + static_cast<long>(last) + 1);
            words.front() = path;
            return;
        }
    }
}

bool WriteAll(int fd, const std::string &text)
{
    std::string::size_type done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::string::size_type>(n);
    }
    return true;
}

pid_t SpawnProcess(const std::vector<std::string> &argv, const std::string &folder, int outputFd,
                   int inputFd)
{
    if (argv.empty() || argv.front().empty()) {
        errno = ENOENT;
        return -1;
    }
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    if (outputFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDERR_FILENO);
    }
    if (inputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, inputFd, STDIN_FILENO);
    // The child starts with no signal blocked and default handlers, whatever the
    // wrapper's loop has set up for itself.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return pid;
}

namespace {

// The exit status of the child after waiting up to limitMs (-1: without limit), or
// kStillActive when it still runs then or stopFd became readable first. A child the
// wrapper lost track of reports 0: there is nothing left to count as running.
int WaitForExitStatus(pid_t pid, long long limitMs, int stopFd)
{
    // The process descriptor wakes the wait when the child ends, so a long wait costs
    // nothing; without one (an old kernel) the child is looked at again every few ms.
    // (Called directly: this C library's header for it lacks the C++ linkage.)
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    int exitStatus = kStillActive;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFEXITED(status))
                exitStatus = WEXITSTATUS(status);
            else if (WIFSIGNALED(status))
                exitStatus = 128 + WTERMSIG(status);
            break;
        }
        if (done < 0 && errno != EINTR) {
            exitStatus = 0;
            break;
        }
        long long waitMs = -1;
        if (limitMs >= 0) {
            waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         deadline - std::chrono::steady_clock::now())
                         .count();
            if (waitMs <= 0)
                break;
        }
        if (pidFd < 0)
            waitMs = waitMs < 0 ? 20 : std::min<long long>(waitMs, 20);
        pollfd fds[2];
        nfds_t count = 0;
        if (pidFd >= 0)
            fds[count++] = {pidFd, POLLIN, 0};
        if (stopFd >= 0)
            fds[count++] = {stopFd, POLLIN, 0};
        const int ready =
            ::poll(fds, count, static_cast<int>(std::min<long long>(waitMs, INT_MAX)));
        if (ready > 0 && stopFd >= 0 && (fds[count - 1].revents & POLLIN) != 0)
            break;
    }
    if (pidFd >= 0)
        ::close(pidFd);
    return exitStatus;
}

} // namespace

std::int32_t ExecCmd(const std::string &commandLine, const std::string &visible,
                     const std::string &startFolder, std::int16_t timeoutSeconds, int stopFd)
{
    (void)visible;
    std::vector<std::string> words;
    if (!SplitCommandLine(commandLine, words) || words.empty())
        return 0;
    JoinProgramPath(words);
    const std::string folder = startFolder.empty() ? ProgramFolder() : startFolder;
    // The program the install found for the command is the one that runs.
    if (const std::string program = FindProgram(words.front(), folder); !program.empty())
        words.front() = program;
    const pid_t pid = SpawnProcess(words, folder);
    if (pid <= 0)
        return 0;
    // Below -1 has no meaning of its own; it waits no longer than 0.
    const long long limitMs = timeoutSeconds == -1 ? -1 : 1000LL * std::max<int>(timeoutSeconds, 0);
    return WaitForExitStatus(pid, limitMs, stopFd) != 0 ? static_cast<std::int32_t>(pid) : 0;
}

namespace {

bool IsGone(pid_t pid)
{
    // Our own child only disappears once collected.
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
        return true;
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

bool IsGoneOrZombie(pid_t pid)
{
    return IsGone(pid) || ProcessImageName(pid).empty();
}

} // namespace

std::int32_t KillProcess(std::int32_t processId)
{
    if (processId <= 0 || processId == ::getpid())
        return 0;
    if (::kill(processId, SIGTERM) != 0)
        return 0;
    // SIGTERM lets the client save its settings on the way out; SIGKILL only when it
    // does not end within the grace period.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (IsGoneOrZombie(processId))
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(processId, SIGKILL);
    // SIGKILL is delivered asynchronously; give the kernel a moment so that a scan
    // right after this no longer finds the process.
    const auto killDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!IsGoneOrZombie(processId) && std::chrono::steady_clock::now() < killDeadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 0;
}

void ReapChildren(pid_t watched, int *watchedStatus)
{
    int status = 0;
    pid_t pid = 0;
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
        if (pid == watched && watchedStatus)
            *watchedStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
}

} // namespace tarvkeep
