// SPDX-License-Identifier: MIT
#include "TestSupport.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Gives the service tests temporary folders, small file helpers and a way to run child programs
// under a time limit. A child's two output streams go to files in a folder the caller supplies,
// and RunTool reads them back once WaitExit returns. WaitExit polls through WaitFor, the same loop
// tests can use for their own conditions. The fake systemctl and the client copy are placed in a
// TempDir, so they vanish with it.
TempDir::TempDir()
{
    // mkdtemp replaces the X's in this buffer, so it must be writable; on failure m_path stays
    // empty and the destructor removes nothing.
    std::string pattern = std::filesystem::temp_directory_path().string() + "/tarvkeep-XXXXXX";
    if (::mkdtemp(pattern.data()))
        m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ignored);
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string &path, const std::string &text, int mode)
{
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the mode changes.
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

bool Exists(const std::string &path)
{
    struct stat st
    {
    };
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

void CopyExecutable(const std::string &from, const std::string &to)
{
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    ::chmod(to.c_str(), 0755);
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    // A final newline adds no empty entry: "a\nb\n" gives two lines, and empty text gives none.
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

pid_t StartProgram(const std::vector<std::string> &argv, const EnvChanges &env,
                   const std::string &outDir, bool ownGroup)
{
    const pid_t pid = ::fork();
    // Both sides set the group, so it is in place whichever runs first.
    if (ownGroup && pid >= 0)
        ::setpgid(pid == 0 ? 0 : pid, 0);
    if (pid != 0)
        return pid;
    for (const auto &[name, value] : env) {
        if (value.empty())
            ::unsetenv(name.c_str());
        else
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    const int out = ::open((outDir + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open((outDir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char *> args;
    // The pointers refer to strings in argv, which must stay unchanged until execv. execv does not
    // search PATH, so the first entry must be a path; if it cannot be run, the child exits with
    // 127.
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}

int WaitExit(pid_t pid, double seconds)
{
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child runs, so the loop goes on. A child that
    // outlasts the limit is neither killed nor reaped here.
    const bool ended = WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, seconds);
    if (!ended)
        return -1;
    // A child ended by SIGTERM (15) gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool WaitFor(const std::function<bool()> &condition, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    for (;;) {
        // Tested before the deadline, so the condition runs at least once even with 0 seconds.
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

ToolRun RunTool(const std::vector<std::string> &args, const EnvChanges &env,
                const std::string &outDir, const std::string &program)
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    ToolRun run;
    run.status = WaitExit(StartProgram(argv, env, outDir), 20);
    run.out = ReadFile(outDir + "/stdout");
    run.err = ReadFile(outDir + "/stderr");
    return run;
}

std::string FakeSystemctl(const TempDir &dir, const std::string &log, const std::string &failVerb,
                          const std::string &output, int status)
{
    const std::string path = dir / "systemctl";
    std::string script = "#!/bin/sh\necho \"$*\" >> '" + log + "'\n";
    if (!failVerb.empty()) {
        WriteFile(dir / "systemctl.out", output);
        // The spaces around both sides match whole words only: "stop" matches "stop x" but not
        // "stopped x".
        script += "case \" $* \" in *\" " + failVerb + " \"*) cat '" + (dir / "systemctl.out") +
                  "' >&2; exit " + std::to_string(status) + ";; esac\n";
    }
    WriteFile(path, script, 0755);
    return path;
}

StandinClient::StandinClient(const std::string &base)
{
    static int counter = 0;
    // The process id separates test programs running together, the counter the copies within one,
    // as in StandIn4321x2.EXE.
    name = base + std::to_string(::getpid()) + "x" + std::to_string(++counter) + ".EXE";
    CopyExecutable(STANDIN_CLIENT, dir / name);
    command = "'" + (dir / name) + "' '" + dir.Path() + "'";
}

int ReadPid(const std::string &path)
{
    // A missing or empty file gives 0.
    return std::atoi(ReadFile(path).c_str());
}
