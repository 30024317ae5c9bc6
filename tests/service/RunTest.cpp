// SPDX-License-Identifier: MIT
// The real wrapper as systemd runs it, with the stand-in client.
#include "TestSupport.h"

#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Signals one process of the test's own. A process id of 0 or below would reach a whole
// process group or, for a test run as root, every process on the machine: that is a
// failure of the test, never a signal.
void SignalProcess(pid_t pid, int signo)
{
    if (pid <= 0) {
        ADD_FAILURE() << "no process to send signal " << signo << " to (" << pid << ")";
        return;
    }
    ::kill(pid, signo);
}

void SignalGroup(pid_t group, int signo)
{
    if (group > 0)
        ::kill(-group, signo);
}

class RunPath : public ::testing::Test
{
protected:
    TempDir units;
    StandinClient client;
    EnvChanges env{{"TARVKEEP_UNIT_DIR", units.Path()},
                   {"TARVKEEP_SYSTEMCTL", "/bin/false"},
                   {"TARVKEEP_EVENT_LOG", units / "events"}};
    std::string program = TARVKEEP_EXE;
    pid_t wrapper = -1;
    pid_t clientPid = -1;
    pid_t group = -1; // the wrapper's own process group, when it has one

    void Start(const std::string &timeout, const std::string &command = {})
    {
        WriteFile(units / "Run.parameters", "[Parameters]\nDisplayName=Run\nTimerInterval=100\n"
                                            "Command=" +
                                                (command.empty() ? client.command : command) +
                                                "\nVisible=no\nTimeout=" + timeout +
                                                "\nProcess=" + client.name + "\n");
        wrapper = StartProgram({program, "-start", "-sname=Run"}, env, units.Path(), group == 0);
        if (group == 0)
            group = wrapper;
        ASSERT_TRUE(WaitFor([&] { return Exists(client.PidFile()); }, 10));
        clientPid = ReadPid(client.PidFile());
    }
    bool ClientAlive() const
    {
        return clientPid > 0 && ::kill(clientPid, 0) == 0 &&
               ReadFile("/proc/" + std::to_string(clientPid) + "/stat").find(") Z ") ==
                   std::string::npos;
    }
    // The wrapper's exit status, collected once.
    int WaitWrapper(double seconds)
    {
        const int status = WaitExit(wrapper, seconds);
        if (status >= 0)
            wrapper = -1;
        return status;
    }
    std::vector<std::string> Events() { return Lines(ReadFile(units / "events")); }
    std::string GoneEvent()
    {
        return "1\t109\t[-2147220503] " + client.name + " is not running anymore.";
    }

    void TearDown() override
    {
        if (wrapper > 0 && WaitWrapper(0) < 0) {
            SignalProcess(wrapper, SIGKILL);
            WaitWrapper(5);
        }
        if (ClientAlive())
            SignalProcess(clientPid, SIGKILL);
        if (group > 0)
            SignalGroup(group, SIGKILL);
    }
    // Ready for another Start in the same test.
    void Restart()
    {
        TearDown();
        group = group > 0 ? 0 : group;
        for (const char *file : {"pid", "shutdown-received", "terminated", "saved"})
            ::unlink((client.dir / file).c_str());
    }
};

} // namespace

// The service ends with its client. Only a client that failed makes it a failure, which
// systemd answers with a restart; one shut down on purpose (the forwarded shutdown,
// SIGTERM: the client then ends with 0) ends the service cleanly.
TEST_F(RunPath, ClientGoneEndsTheServiceAsAFailureUnlessShutDown)
{
    const std::pair<int, int> cases[] = {{SIGKILL, 1}, {SIGUSR1, 0}, {SIGTERM, 0}};
    for (const auto &[signo, status] : cases) {
        SCOPED_TRACE(signo);
        Start("0");
        ASSERT_TRUE(ClientAlive());
        SignalProcess(clientPid, signo);
        EXPECT_EQ(WaitWrapper(5), status);
        EXPECT_EQ(Events(), std::vector<std::string>{GoneEvent()});
        Restart();
        ::unlink((units / "events").c_str());
    }
}

// A bare program name is the client beside the wrapper, as the install found it, before
// anything on PATH.
TEST_F(RunPath, BareProgramNameRunsFromBesideTheWrapper)
{
    program = client.dir / "tarvkeep";
    CopyExecutable(TARVKEEP_EXE, program);
    env["PATH"] = "/usr/bin:/bin";
    Start("0", client.name + " '" + client.dir.Path() + "'");
    EXPECT_TRUE(ClientAlive());
}

TEST_F(RunPath, StopHandsTheShutdownToTheClient)
{
    env["STANDIN_SHUTDOWN"] = "forward";
    Start("1");
    SignalProcess(wrapper, SIGTERM);
    EXPECT_EQ(WaitWrapper(10), 0);
    EXPECT_TRUE(Exists(client.dir / "shutdown-received"));
    EXPECT_FALSE(Exists(client.dir / "terminated"));
    EXPECT_FALSE(ClientAlive());
    EXPECT_TRUE(Events().empty());
}

TEST_F(RunPath, StopEndsWhatRemainsAfterAShutdownCopyEndedWithZero)
{
    env["STANDIN_SHUTDOWN"] = "ignore";
    Start("1");
    SignalProcess(wrapper, SIGTERM);
    EXPECT_EQ(WaitWrapper(10), 0);
    EXPECT_TRUE(Exists(client.dir / "terminated"));
    EXPECT_FALSE(ClientAlive());
}

TEST_F(RunPath, StopKillsNothingWhenTheShutdownCopyFailsOrRunsOn)
{
    for (const char *mode : {"fail", "hang"}) {
        SCOPED_TRACE(mode);
        env["STANDIN_SHUTDOWN"] = mode;
        Start("1");
        SignalProcess(wrapper, SIGTERM);
        EXPECT_EQ(WaitWrapper(10), 0);
        EXPECT_TRUE(ClientAlive());
        EXPECT_FALSE(Exists(client.dir / "terminated"));
        Restart();
    }
}

// Another copy of the client under the same account (a desktop session's, another
// service's with its own data) is not the wrapper's to end: neither when its own client
// ends on the forwarded shutdown, nor when it had ended before the stop. A client started
// through a launcher is found below the launcher and ended.
TEST_F(RunPath, StopEndsOnlyTheClientItStarted)
{
    struct Case
    {
        const char *name;
        const char *shutdown;
        bool launcher;
        bool clientEndsFirst;
    };
    const Case cases[] = {{"forwarded shutdown", "forward", false, false},
                          {"client ended before the stop", "ignore", false, true},
                          {"client below a launcher", "ignore", true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir decoyDir;
        const pid_t decoy =
            StartProgram({client.dir / client.name, decoyDir.Path()}, {}, decoyDir.Path());
        ASSERT_TRUE(WaitFor([&] { return Exists(decoyDir / "pid"); }, 5));
        env["STANDIN_SHUTDOWN"] = c.shutdown;
        // The start waits for nothing, the stop for the shutdown copy. The shell stays as
        // the client's parent: the client is not its last command.
        ASSERT_NO_FATAL_FAILURE(Start("", c.launcher ? "/bin/sh -c '\"$0\" \"$@\"; exit $?' '" +
                                                           (client.dir / client.name) + "' '" +
                                                           client.dir.Path() + "'"
                                                     : std::string()));
        if (c.clientEndsFirst) {
            SignalProcess(clientPid, SIGUSR1);
            ASSERT_TRUE(WaitFor([&] { return !ClientAlive(); }, 5));
            // The decoy's name keeps the watch content: the wrapper runs on.
            ASSERT_EQ(WaitWrapper(0.3), -1) << ReadFile(units / "events");
        }
        SignalProcess(wrapper, SIGTERM);
        EXPECT_EQ(WaitWrapper(10), 0);
        EXPECT_FALSE(ClientAlive());
        EXPECT_EQ(Exists(client.dir / "terminated"), c.launcher);
        EXPECT_EQ(WaitExit(decoy, 0), -1) << "the decoy was ended";
        EXPECT_FALSE(Exists(decoyDir / "terminated"));
        SignalProcess(decoy, SIGKILL);
        WaitExit(decoy, 5);
        Restart();
    }
}

// systemd stops the unit with KillMode=mixed: SIGTERM to the wrapper alone and, once the
// wrapper has ended, SIGKILL to whatever is left of the service. By then the client must
// have taken the shutdown and saved: with the default timeout (stored empty), with no
// limit (the start waits for the client's whole life), and with a timeout of its own.
TEST_F(RunPath, StopLetsTheClientSaveBeforeTheServiceIsKilled)
{
    env["STANDIN_SAVE_MS"] = "700";
    group = 0;
    for (const char *timeout : {"", "-1", "2"}) {
        SCOPED_TRACE(std::string("Timeout=") + timeout);
        Start(timeout);
        SignalProcess(wrapper, SIGTERM);
        EXPECT_EQ(WaitWrapper(20), 0);
        SignalGroup(group, SIGKILL);
        EXPECT_TRUE(Exists(client.dir / "shutdown-received"));
        EXPECT_TRUE(Exists(client.dir / "saved"));
        Restart();
    }
}

TEST_F(RunPath, PausedServiceNoticesAGoneClientOnlyAfterContinue)
{
    Start("0");
    SignalProcess(wrapper, SIGUSR1);
    ASSERT_TRUE(WaitFor([&] { return !Events().empty(); }, 5));
    SignalProcess(clientPid, SIGKILL);
    // Several intervals pass without a check.
    EXPECT_EQ(WaitWrapper(0.5), -1);
    SignalProcess(wrapper, SIGUSR2);
    EXPECT_EQ(WaitWrapper(5), 1);
    EXPECT_EQ(Events(), (std::vector<std::string>{"1\t109\tService paused",
                                                  "4\t110\tService continued", GoneEvent()}));
}

TEST_F(RunPath, ClientThatCannotStartFailsTheStartWithoutAnEvent)
{
    WriteFile(units / "Run.parameters", "[Parameters]\nCommand=/nonexistent/tarvioupdate\n");
    wrapper = StartProgram({TARVKEEP_EXE, "-start", "-sname=Run"}, env, units.Path());
    EXPECT_EQ(WaitWrapper(5), 1);
    EXPECT_TRUE(Events().empty());
    EXPECT_NE(ReadFile(units / "stderr").find("/nonexistent/tarvioupdate"), std::string::npos);
}
