// SPDX-License-Identifier: MIT
#include "PsApi.h"
#include "ShellOps.h"
#include "TestSupport.h"
#include "Wrapper.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarvkeep;

namespace {

// Sets an environment variable for the children of one test.
class ScopedEnv
{
public:
    // The last argument of setenv replaces a value that is already there.
    ScopedEnv(const char *name, const char *value) : m_name(name) { ::setenv(name, value, 1); }
    // Removes the variable instead of restoring an earlier value, so a nested object for the same
    // name would clear the outer one's setting too.
    ~ScopedEnv() { ::unsetenv(m_name); }

private:
    // Only the pointer is kept, so the name must outlive the object. The string literals used here
    // do.
    const char *m_name;
};

} // namespace

TEST(ExecCmd, ReturnsTheIdOnlyForANonZeroStatusAfterTheWait)
{
    StandinClient client;
    {
        ScopedEnv exitCode("STANDIN_EXIT", "0");
        EXPECT_EQ(ExecCmd(client.command, "yes", {}, 5), 0);
        // A wait of -1 lasts until the program ends: had the call returned early, the result would
        // be the id of a running process.
        EXPECT_EQ(ExecCmd(client.command, "no", {}, -1), 0);
    }
    {
        ScopedEnv exitCode("STANDIN_EXIT", "3");
        EXPECT_GT(ExecCmd(client.command, "yes", {}, 5), 0);
    }
    // Still running when the wait ends: the still-active status, so its id.
    const std::int32_t running = ExecCmd(client.command, "yes", {}, 0);
    ASSERT_GT(running, 0);
    // With a wait of 0, ExecCmd can return before the client has written its id, so the file has
    // to be awaited before it is read.
    ASSERT_TRUE(WaitFor([&] { return Exists(client.PidFile()); }, 5));
    EXPECT_EQ(ReadPid(client.PidFile()), running);
    KillProcess(running);

    // An empty, missing, badly quoted or blank command gives 0, the same result as a program that
    // ended with status 0. A caller cannot tell the two apart.
    for (const std::string &bad : {std::string(), std::string("/nonexistent/tarvioupdate"),
                                   std::string("'unterminated"), std::string("   ")})
        EXPECT_EQ(ExecCmd(bad, "yes", {}, 1), 0) << bad;
}

TEST(ExecCmd, FindsAProgramWhosePathLostItsQuotes)
{
    StandinClient client;
    // "my" is a folder of its own: only a file can be the program.
    std::filesystem::create_directory(client.dir / "my");
    std::filesystem::create_directory(client.dir / "my dir");
    CopyExecutable(STANDIN_CLIENT, client.dir / "my dir/run me");
    // Without quotes this splits at the blanks in "my dir/run me", so the program must be found by
    // joining words until they name a file. The last word is the folder passed to the client.
    const std::string command = (client.dir / "my dir/run me ") + client.dir.Path();
    {
        // A status other than 0 is needed here: a program that was not found would give 0 as well.
        ScopedEnv exitCode("STANDIN_EXIT", "4");
        EXPECT_GT(ExecCmd(command, "yes", {}, 5), 0);
    }
    ScopedEnv exitZero("STANDIN_EXIT", "0");
    EXPECT_EQ(ExecCmd(command, "yes", {}, 5), 0);
    EXPECT_EQ(ExecCmd(client.dir / "my dir/run", "yes", {}, 5), 0);

    // The first word is already a file, so no argument may be joined to it.
    std::vector<std::string> words{"/bin/true", "a", "b"};
    JoinProgramPath(words);
    EXPECT_EQ(words, (std::vector<std::string>{"/bin/true", "a", "b"}));
}

TEST(ExecCmd, RunsWithoutAShellInTheStartFolder)
{
    TempDir dir;
    // /bin/true ignores its arguments and ends with 0. A shell would have run the touch in the
    // parentheses and created the file.
    EXPECT_EQ(ExecCmd("/bin/true $(touch '" + (dir / "injected") + "') ; touch x", "yes", {}, 5),
              0);
    EXPECT_FALSE(Exists(dir / "injected"));

    // Here the shell is the program itself. The word after the script becomes its $0, so pwd
    // writes the start folder into that file.
    EXPECT_EQ(ExecCmd("/bin/sh -c 'pwd > \"$0\"' '" + (dir / "here") + "'", "yes", dir.Path(), 5),
              0);
    EXPECT_EQ(ReadFile(dir / "here"), dir.Path() + "\n");
    // An empty start folder means the folder of the running program.
    EXPECT_EQ(ExecCmd("/bin/sh -c 'pwd > \"$0\"' '" + (dir / "default") + "'", "yes", {}, 5), 0);
    EXPECT_EQ(ReadFile(dir / "default"), ProgramFolder() + "\n");
}

TEST(ProcessScan, FindsClientsByImageNameWithoutLetterCase)
{
    StandinClient client("TarvioUpdate");
    const std::int32_t pid = ExecCmd(client.command, "yes", {}, 0);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitFor([&] { return Exists(client.PidFile()); }, 5));

    std::string lower = client.name;
    // The cast to unsigned char is needed because tolower is undefined for negative values.
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(ProcessImageName(pid), client.name);
    EXPECT_TRUE(IsProcessRunning(lower));
    EXPECT_EQ(GetPIDFromProcess(lower), pid);
    // Drops the four characters of the extension. The name must match as a whole, so the shorter
    // form finds nothing.
    const std::string withoutExtension = lower.substr(0, lower.size() - 4);
    EXPECT_FALSE(IsProcessRunning(withoutExtension));
    EXPECT_EQ(GetPIDFromProcess(withoutExtension), 0);
    EXPECT_FALSE(IsProcessRunning(""));

    // SIGTERM first, so the client can end in order.
    EXPECT_EQ(KillProcess(pid), 0);
    // The client leaves this file when it handles SIGTERM, which shows it was not simply killed.
    EXPECT_TRUE(Exists(client.dir / "terminated"));
    EXPECT_FALSE(IsProcessRunning(lower));
}

TEST(ProcessScan, IgnoresProcessesOfOtherUsers)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start a process as another user";
    StandinClient client;
    ::chmod(client.dir.Path().c_str(), 0777);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(126);
        const std::string path = client.dir / client.name;
        ::execl(path.c_str(), path.c_str(), client.dir.Path().c_str(), nullptr);
        ::_exit(127);
    }
    ASSERT_TRUE(WaitFor([&] { return Exists(client.PidFile()); }, 5));
    EXPECT_EQ(ProcessImageName(pid), client.name);
    EXPECT_FALSE(IsProcessRunning(client.name));
    EXPECT_EQ(GetPIDFromProcess(client.name), 0);
    ::kill(pid, SIGKILL);
    WaitExit(pid, 5);
}

TEST(ProcessScan, AnEndedClientNotYetCollectedIsNotRunning)
{
    StandinClient client;
    ScopedEnv exitCode("STANDIN_EXIT", "7");
    const std::int32_t pid = ExecCmd(client.command, "yes", {}, 0);
    ASSERT_GT(pid, 0);
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    // In /proc the state follows the name in parentheses, and Z marks a process that has ended but
    // was not collected. Its entry still exists, so the search has to look at the state.
    ASSERT_TRUE(WaitFor([&] { return ReadFile(stat).find(") Z ") != std::string::npos; }, 5));
    EXPECT_FALSE(IsProcessRunning(client.name));
    // Collecting the child is what makes its /proc entry disappear.
    ReapChildren();
    EXPECT_FALSE(Exists("/proc/" + std::to_string(pid)));
}

TEST(KillProcess, NeverSignalsGroupsAllOrItself)
{
    // kill(0) or kill(-1) would end this test's own process group or everything.
    for (std::int32_t id : {0, -1, -2, static_cast<std::int32_t>(::getpid())})
        EXPECT_EQ(KillProcess(id), 0);
    SUCCEED() << "still alive";
}

TEST(KillProcess, EndsAClientThatIgnoresSigterm)
{
    StandinClient client;
    ScopedEnv ignore("STANDIN_IGNORE_TERM", "1");
    const std::int32_t pid = ExecCmd(client.command, "yes", {}, 0);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitFor([&] { return Exists(client.PidFile()); }, 5));
    KillProcess(pid);
    EXPECT_FALSE(IsProcessRunning(client.name));
    // The missing file shows that the client never handled SIGTERM, so it took a signal that
    // cannot be ignored to end it.
    EXPECT_FALSE(Exists(client.dir / "terminated"));
}

namespace {

// The wrapper as the run path sets it up, with its parameters in a temporary unit folder.
class Handlers : public ::testing::Test
{
protected:
    // Declared first because the configuration, the log and the form take their paths from it.
    // Members are built in this order and destroyed in reverse, so the folder outlasts them.
    TempDir dir;
    HostConfig config{dir.Path(), "/bin/false", false, "/x/tarvkeep", {}, {}};
    ServiceHost host{config};
    EventLog log{dir / "events"};
    std::ostringstream out;
    std::ostringstream err;
    Reporter reporter{out, err};
    frmWrapper form{host, log, reporter, dir.Path(), "tarvkeep"};

    // The file name must match the -sname value. Form_Load does not replace LoadRunParameters,
    // which the tests call afterwards to read the values. A failed ASSERT leaves only this helper,
    // not the test that called it.
    void Load(const std::string &parameters)
    {
        WriteFile(dir / "Svc.parameters", "[Parameters]\n" + parameters);
        ASSERT_EQ(form.Form_Load("-start -sname=Svc"), kContinueAsService);
    }
    std::vector<std::string> Events() { return Lines(ReadFile(dir / "events")); }
};

} // namespace

TEST_F(Handlers, FirstTickOnlyArmsTheCheck)
{
    // An empty process value never matches: the text then has two blanks after "]".
    for (const std::string process : {"absent-client.exe", ""}) {
        Load("Process=" + process + "\n");
        // Whether the first tick has passed is state of the form, so each round needs a new one.
        // Its first tick returns true without looking for the process, and the second finds it
        // absent, logs that and returns false.
        frmWrapper fresh{host, log, reporter, dir.Path(), "tarvkeep"};
        ASSERT_EQ(fresh.Form_Load("-start -sname=Svc"), kContinueAsService);
        ASSERT_TRUE(fresh.LoadRunParameters());
        EXPECT_TRUE(fresh.Timer_Timer());
        EXPECT_FALSE(fresh.Timer_Timer());
        // Both rounds write to the same log, so only the last event is compared.
        EXPECT_EQ(Events().back(), "1\t109\t[-2147220503] " + process + " is not running anymore.");
    }
}

TEST_F(Handlers, PauseAndContinueSwitchTheTimerAndLog)
{
    Load("TimerInterval=250\n");
    ASSERT_TRUE(form.LoadRunParameters());
    EXPECT_EQ(form.TimerInterval(), 250);
    EXPECT_TRUE(form.TimerEnabled());
    bool success = false;
    form.NTService1_Pause(success);
    EXPECT_TRUE(success);
    EXPECT_FALSE(form.TimerEnabled());
    // Reset so that Continue has to report success itself and cannot inherit it from Pause.
    success = false;
    form.NTService1_Continue(success);
    EXPECT_TRUE(success);
    EXPECT_TRUE(form.TimerEnabled());
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"1\t109\tService paused", "4\t110\tService continued"}));
}

TEST_F(Handlers, TimeoutOutsideSixteenBitsIsAnErrorEvent)
{
    // 40000 is above 32767. Loading still succeeds, as the number is converted only when Start and
    // Stop use it, and each of them logs its own overflow event.
    Load("Timeout=40000\nCommand=/bin/true\n");
    ASSERT_TRUE(form.LoadRunParameters());
    bool success = true; // left as the caller passed it
    form.NTService1_Start(success);
    EXPECT_TRUE(success);
    EXPECT_FALSE(form.NTService1_Stop()); // the wrapper does not end
    EXPECT_EQ(Events(), (std::vector<std::string>{"1\t109\t[6] Overflow", "1\t109\t[6] Overflow"}));
}

TEST_F(Handlers, StartSucceedsOnlyForANonZeroStatus)
{
    struct Case
    {
        const char *timeout;
        const char *command;
        bool success;
    };
    const Case cases[] = {
        {"", "/bin/sleep 1", true},   // an empty Timeout waits 0 s: still running
        {"2", "/bin/false", true},    // ended with a non-zero code within the wait
        {"2", "/bin/true", false},    // ended with 0 within the wait
        {"2", "/nonexistent", false}, // cannot be started
        {"2", "", false},
    };
    for (const Case &c : cases) {
        Load(std::string("Timeout=") + c.timeout + "\nCommand=" + c.command + "\n");
        ASSERT_TRUE(form.LoadRunParameters());
        // Begins as the opposite of the expected result, so a handler that leaves it untouched
        // fails the row.
        bool success = !c.success;
        form.NTService1_Start(success);
        EXPECT_EQ(success, c.success) << c.command;
    }
    EXPECT_EQ(ReadFile(dir / "events"), "") << "a failed start writes no event";
}

TEST_F(Handlers, DamagedParametersAreReported)
{
    Load("garbage without equals\nTimerInterval=soon\n");
    EXPECT_FALSE(form.LoadRunParameters());
    // The line without an equals sign adds no event of its own. The single event is about the
    // interval that is not a number.
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].rfind("1\t109\t[13] TimerInterval 'soon'", 0), 0u);
}
