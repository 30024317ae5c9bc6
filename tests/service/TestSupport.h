// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

// A folder of its own per test, removed afterwards.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &Path() const { return m_path; }
    std::string operator/(const std::string &name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &text, int mode = 0644);
bool Exists(const std::string &path);
// Copies an executable under another name, so its image name is unique to the test.
void CopyExecutable(const std::string &from, const std::string &to);
std::vector<std::string> Lines(const std::string &text);

// Environment changes for a child: a value sets the variable, an empty value removes it.
using EnvChanges = std::map<std::string, std::string>;

// Starts a program with its output going to files in outDir; with ownGroup it leads a
// process group of its own, which its children join (as a service's control group).
pid_t StartProgram(const std::vector<std::string> &argv, const EnvChanges &env,
                   const std::string &outDir, bool ownGroup = false);
// The exit status (or 128 + signal), or -1 when it has not ended within the time.
int WaitExit(pid_t pid, double seconds);
bool WaitFor(const std::function<bool()> &condition, double seconds);

struct ToolRun
{
    int status = -1;
    std::string out;
    std::string err;
};
// Runs tarvkeep (or a copy of it) to its end with the given arguments.
ToolRun RunTool(const std::vector<std::string> &args, const EnvChanges &env,
                const std::string &outDir, const std::string &program = TARVKEEP_EXE);

// A systemctl stand-in that appends its arguments as one line to log. With failVerb, a
// call with that word writes output to standard error and exits with status.
std::string FakeSystemctl(const TempDir &dir, const std::string &log,
                          const std::string &failVerb = {}, const std::string &output = {},
                          int status = 1);

// A copy of the stand-in client under a name no other test uses, since the wrapper finds
// clients by image name across the whole machine.
struct StandinClient
{
    explicit StandinClient(const std::string &base = "StandIn");
    TempDir dir;
    std::string name;
    std::string command; // starts it with its own folder as state folder
    std::string PidFile() const { return dir / "pid"; }
};

int ReadPid(const std::string &path);
