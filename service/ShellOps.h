// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tarvkeep {

// Exit status reported for a process that is still running when the wait ends.
inline constexpr int kStillActive = 259;

// The wrapper's own executable and the folder that holds it.
std::string ProgramPath();
std::string ProgramFolder();

// Splits a command line into words the way a POSIX shell would, without any expansion:
// blanks separate words, single quotes keep everything literally, double quotes keep
// blanks, a backslash escapes the next character (inside double quotes only before
// '"', '\\', '$' and '`'). Returns false for an unterminated quote.
bool SplitCommandLine(const std::string &commandLine, std::vector<std::string> &words);

// A program path with blanks loses its quotes on the way through the command line
// (every double quote is removed from a value). When the first word names no program,
// the shortest run of leading words that, joined by blanks, names an executable file
// becomes the program.
void JoinProgramPath(std::vector<std::string> &words);

// Where a program is looked for when PATH is not set.
inline constexpr const char *kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

// The executable file a command's first word names: a word with a slash as given (a
// relative one below folder), a bare name beside the wrapper (in folder) first, then on
// PATH. Empty when there is no such executable file.
std::string FindProgram(const std::string &word, const std::string &folder);

// Writes all of text to fd, going on after interruptions; false when a write failed.
bool WriteAll(int fd, const std::string &text);

// Starts argv[0] (searched in PATH when it has no slash) in folder (empty: the
// current folder) with the wrapper's environment; with outputFd, its standard output and
// error go there, with inputFd its standard input comes from there. Returns the process
// id, or -1 with errno telling why.
pid_t SpawnProcess(const std::vector<std::string> &argv, const std::string &folder,
                   int outputFd = -1, int inputFd = -1);

// Starts the command line, waits up to timeoutSeconds (-1: without limit) and returns
// the process id when the exit status read after the wait is not 0 (still running, or
// ended with a non-zero code or by a signal), else 0. A command that cannot be started
// gives 0. The visible choice has no counterpart for a Linux process and is ignored.
// When stopFd is given, the wait also ends as soon as that descriptor becomes readable
// (a stop request arrived); the process then counts as still running.
std::int32_t ExecCmd(const std::string &commandLine, const std::string &visible,
                     const std::string &startFolder, std::int16_t timeoutSeconds, int stopFd = -1);

// Asks the process to end with SIGTERM and, when it is still there after a grace period,
// ends it with SIGKILL. Ids of 0 or below and the wrapper itself are never signalled.
// Always returns 0.
std::int32_t KillProcess(std::int32_t processId);

// Collects every ended child of the wrapper, so that a client that has gone away does
// not linger as a zombie that still carries its name. When the child watched is among
// them, its exit status (128 + the signal for one ended by a signal) goes to
// watchedStatus.
void ReapChildren(pid_t watched = 0, int *watchedStatus = nullptr);

} // namespace tarvkeep
