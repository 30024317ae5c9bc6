// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace tarvkeep {

// Title of every message the tool shows.
inline constexpr const char *kTitle = "Tarvio Update Service Tool";
// Image name and executable of the client, which lives beside the wrapper.
inline constexpr const char *kClientExecutable = "tarvioupdate";

// One run's service parameters: defaults first, then whatever the command line says.
struct ServiceParams
{
    std::string Action = "-help";
    std::string account;
    std::string password; // accepted for compatibility; systemd needs none, so never stored
    std::string dependencies;
    std::string displayname = "Tarvio Update";
    std::string sname = "TarvioUpdate";
    std::string start = "auto";
    std::string command;
    std::string process = kClientExecutable;
    std::string timeout;
    std::string visible = "yes";
    // "yes": the account's password is read from standard input and handed to the client
    // as a systemd credential.
    std::string credential;
    std::string Description = "Tarvio Update, dynamic DNS update client";
};

// The command text is the arguments after the program name, joined by single blanks.
std::string JoinArguments(int argc, const char *const *argv);

// The default client command: the client beside the wrapper, quoted when the folder
// holds characters that would split it into several words.
std::string DefaultCommand(const std::string &programFolder);

// Fills params from the command text. Returns false when the command line is unusable
// (an unknown action or parameter, a value the action cannot use); each reason is
// appended to problems (when given) so the caller can explain it.
bool RetrieveParams(const std::string &commandText, const std::string &programFolder,
                    ServiceParams &params, std::vector<std::string> *problems = nullptr);

// The file name of the program, as the user calls it.
std::string ProgramBaseName(const std::string &programPath);
// The usage message: the actions and the parameters, one per line.
std::string UsageText(const std::string &programName);

// Checks of values that would break the unit file, the parameters file or the systemctl
// command line. Appends a message per fault and returns whether all is well.
bool CheckServiceName(const std::string &sname, std::vector<std::string> &problems);
bool CheckInstallValues(const ServiceParams &params, std::vector<std::string> &problems);

// Dependency names from the vertical-bar list, each as a systemd unit name.
std::vector<std::string> DependencyUnits(const std::string &dependencies);

} // namespace tarvkeep
