// SPDX-License-Identifier: MIT
#pragma once

#include "EventLog.h"
#include "ServiceHost.h"
#include "ServiceParams.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace tarvkeep {

enum class MessageKind
{
    Information,
    Warning,
    Error
};

// The tool's message boxes: information on standard output, warnings and errors on
// standard error, each prefixed by the title.
class Reporter
{
public:
    Reporter(std::ostream &out, std::ostream &err) : m_out(out), m_err(err) {}
    void Show(MessageKind kind, const std::string &text);
    // Text the user asked for, as it stands, on standard output.
    void Help(const std::string &text);

private:
    std::ostream &m_out;
    std::ostream &m_err;
};

// The wrapper's own error: its client has gone away.
inline constexpr std::int32_t kErrClientGone = -2147220503;

// What a stop waits for the shutdown copy when the timeout sets no bound of its own.
inline constexpr std::int16_t kDefaultStopSeconds = 30;
// What the unit's stop time-out adds to that wait: ending the client takes a grace period.
inline constexpr int kStopMarginSeconds = 15;

// Seconds to wait from a timeout text: the number at its start (0 when there is none),
// rounded half to even. False when it does not fit into 16 bits.
bool TimeoutSeconds(const std::string &text, std::int16_t &seconds);

bool IsServiceInstalled(const ServiceHost &host, const std::string &sname);
// Completes the unit's start command with the run action and the service name, and
// writes the dependencies when the unit has none yet.
void CompleteRegistryData(ServiceHost &host, const std::string &sname,
                          const std::string &dependencies);

// Form_Load's answer when the run should go on as the service.
inline constexpr int kContinueAsService = -1;

class frmWrapper
{
public:
    frmWrapper(ServiceHost &host, EventLog &log, Reporter &reporter, std::string programFolder,
               std::string programName);

    // Parses the command text and installs or uninstalls. Returns the exit status, or
    // kContinueAsService for the run path.
    int Form_Load(const std::string &commandText);
    // The run path: loads the parameters, starts the client and supervises it until the
    // service stops (SIGTERM or SIGINT) or the client is gone. Returns the exit status:
    // 0 for a stop and for a client that ended with status 0 (shut down on purpose), so
    // that systemd starts the service again only after a failure.
    int RunService();

    // The run path's set-up, then the service events. Each is public for tests.
    bool LoadRunParameters();
    void NTService1_Start(bool &success);
    // True when the wrapper is to end.
    bool NTService1_Stop();
    void NTService1_Pause(bool &success);
    void NTService1_Continue(bool &success);
    // False when the tick has ended the wrapper.
    bool Timer_Timer();

    const ServiceParams &Params() const { return m_params; }
    bool TimerEnabled() const { return m_timerEnabled; }
    int TimerInterval() const { return m_timerInterval; }

private:
    int Install();
    int Uninstall();
    // The command's program must be there for the service to start it.
    void CheckProgram(const std::string &command, std::vector<std::string> &problems);
    // Names the drop-in folder of the service that stays behind, when there is one.
    void ShowDropInLeft(const std::string &sname);
    void ShowProblems(const std::vector<std::string> &problems);
    void LogError(std::int32_t number, const std::string &description);
    // The id of the client this wrapper started while it still runs, else 0.
    std::int32_t RunningClient();

    ServiceHost &m_host;
    EventLog &m_log;
    Reporter &m_reporter;
    std::string m_programFolder;
    std::string m_programName;
    ServiceParams m_params;

    // Values of the run, read back from the parameters file.
    std::string m_command;
    std::string m_timeout;
    std::string m_visible;
    std::string m_process;
    int m_timerInterval = 1000;
    bool m_timerEnabled = false;
    bool m_bFirstTick = false; // the first tick only arms the check
    // The client the start left running, and its exit status once it has ended (-1 while
    // unknown): a client that ended cleanly was shut down on purpose.
    std::int32_t m_clientPid = 0;
    int m_clientStatus = -1;
};

} // namespace tarvkeep
