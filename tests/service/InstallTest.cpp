// SPDX-License-Identifier: MIT
#include "ServiceHost.h"
#include "TestSupport.h"
#include "Wrapper.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace tarvkeep;

namespace {

const std::string kPrefix = "Tarvio Update Service Tool: ";

class Install : public ::testing::Test
{
protected:
    TempDir dir;
    const std::string units = dir / "units";
    const std::string log = dir / "systemctl.log";
    // The other unit folders, playing /usr/lib/systemd/system and the like.
    const std::string vendorUnits = dir / "vendor";
    const std::string runtimeUnits = dir / "run";
    EnvChanges env{{"TARVKEEP_UNIT_DIR", units},
                   {"TARVKEEP_UNIT_PATH", runtimeUnits + ":" + vendorUnits},
                   {"TARVKEEP_SYSTEMCTL", FakeSystemctl(dir, log)},
                   {"TARVKEEP_EVENT_LOG", ""}};
    const bool root = ::geteuid() == 0;
    const std::string user = root ? "" : "--user ";
    const std::string target = root ? "multi-user.target" : "default.target";

    ToolRun Run(const std::vector<std::string> &args) { return RunTool(args, env, dir.Path()); }
    std::string Unit(const std::string &sname)
    {
        return ReadFile(units + "/" + sname + ".service");
    }
    std::string Parameters(const std::string &sname)
    {
        return ReadFile(units + "/" + sname + ".parameters");
    }
    std::string WantsLink(const std::string &sname)
    {
        return units + "/" + target + ".wants/" + sname + ".service";
    }
    // The systemctl requests once count of them have arrived (start and stop are not
    // waited for by the tool), sorted when their order is not fixed.
    std::vector<std::string> Requests(std::size_t count)
    {
        WaitFor([&] { return Lines(ReadFile(log)).size() >= count; }, 5);
        return Lines(ReadFile(log));
    }
    std::vector<std::string> Files()
    {
        std::vector<std::string> files;
        std::error_code ignored;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(units, ignored))
            files.push_back(entry.path().lexically_relative(units).string());
        std::sort(files.begin(), files.end());
        return files;
    }
};

} // namespace

TEST_F(Install, DefaultsMakeAnAutomaticService)
{
    const ToolRun run = Run({"-install"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kPrefix + "Tarvio Update service installed successfully!\n");
    EXPECT_EQ(run.err, "");

    const std::string folder = std::filesystem::path(TARVKEEP_EXE).parent_path().string();
    // A system service gets a private runtime folder; the user manager gives user units one.
    const std::string runtimeFolder = root ? "RuntimeDirectory=TarvioUpdate\n"
                                             "RuntimeDirectoryMode=0700\n"
                                             "Environment=XDG_RUNTIME_DIR=%t/TarvioUpdate\n"
                                           : "";
    EXPECT_EQ(Unit("TarvioUpdate"),
              "# Installed by tarvkeep -install; tarvkeep -uninstall removes it.\n"
              "[Unit]\n"
              "Description=Dynamic DNS update client for http://www.provider.example\n"
              "\n"
              "[Service]\n"
              "Type=simple\n"
              "ExecStart=\"" TARVKEEP_EXE "\" -start -sname=TarvioUpdate\n"
              "KillMode=mixed\n"
              "TimeoutStopSec=45\n"
              "StandardOutput=journal\n"
              "StandardError=journal\n" +
                  runtimeFolder +
                  "\n"
                  "[Install]\n"
                  "WantedBy=" +
                  target + "\n");
    EXPECT_EQ(Parameters("TarvioUpdate"), "[Parameters]\n"
                                          "DisplayName=Tarvio Update\n"
                                          "TimerInterval=1000\n"
                                          "Command=" +
                                              folder +
                                              "/tarvioupdate\n"
                                              "Visible=yes\n"
                                              "Timeout=\n"
                                              "Process=tarvioupdate\n");
    EXPECT_EQ(std::filesystem::read_symlink(WantsLink("TarvioUpdate")).string(),
              units + "/TarvioUpdate.service");
    EXPECT_EQ(Requests(2), (std::vector<std::string>{user + "daemon-reload",
                                                     user + "start TarvioUpdate.service"}));
}

TEST_F(Install, StartModeManualOnlyForTheExactWord)
{
    ASSERT_EQ(Run({"-install", "-sname=Man", "-start=MANUAL"}).status, 0);
    EXPECT_EQ(Unit("Man").find("[Install]"), std::string::npos);
    EXPECT_FALSE(Exists(WantsLink("Man")));

    ASSERT_EQ(Run({"-install", "-sname=Part", "-start=man"}).status, 0);
    EXPECT_NE(Unit("Part").find("WantedBy=" + target), std::string::npos);
    EXPECT_TRUE(Exists(WantsLink("Part")));
}

TEST_F(Install, UnusableOrDangerousValuesInstallNothing)
{
    const std::vector<std::vector<std::string>> cases = {
        {"-install", "-start=never"},
        {"-install", "-visible=maybe"},
        {"-install", "-command="},
        {"-install", "-process="},
        {"-install", "-sname="},
        {"-uninstall", "-sname="},
        {"-install", "-sname=../../etc/evil"},
        {"-install", "-sname=a/b"},
        {"-uninstall", "-sname=../x"},
        {"-start", "-sname=../x"},
        {"-install", "-displayname=Two\nlines"},
        {"-install", "-command=/bin/tv\nExecStartPre=/bin/rm"},
        {"-install", "-dependencies=ok|../bad"},
    };
    for (const auto &args : cases) {
        const ToolRun run = Run(args);
        EXPECT_EQ(run.status, 2) << args[1];
        EXPECT_EQ(run.out, "") << args[1];
        EXPECT_EQ(run.err.rfind(kPrefix, 0), 0u) << args[1];
        // Every message is one line, whatever the value held.
        for (const std::string &line : Lines(run.err))
            EXPECT_EQ(line.rfind(kPrefix, 0), 0u) << line;
    }
    EXPECT_FALSE(Exists(units));
    EXPECT_FALSE(Exists(dir / "etc"));
    EXPECT_FALSE(Exists(log));
}

TEST_F(Install, QuotesDependenciesAndAccountReachTheUnit)
{
    const ToolRun run = Run({"-install", "-sname=Dep", "-command=\"/opt/my dir/tv\" --flag",
                             "-dependencies=Tcpip|network-online.target", "-visible=YES",
                             "-timeout=-1", "-account=nobody", "-password=s3cret-pw"});
    if (!root) {
        // A user unit cannot choose its account.
        EXPECT_EQ(run.status, 2);
        return;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string unit = Unit("Dep");
    EXPECT_NE(unit.find("After=Tcpip.service network-online.target\n"
                        "Requires=Tcpip.service network-online.target\n"),
              std::string::npos);
    EXPECT_NE(unit.find("User=nobody\n"), std::string::npos);
    EXPECT_NE(unit.find("TimeoutStopSec=45\n"), std::string::npos);
    const std::string params = Parameters("Dep");
    // The quotes go, and " -" starts the next item.
    EXPECT_NE(params.find("Command=/opt/my dir/tv\n"), std::string::npos);
    EXPECT_NE(params.find("Visible=YES\n"), std::string::npos);
    EXPECT_NE(params.find("Timeout=-1\n"), std::string::npos);

    // The password has no use under systemd and is kept nowhere.
    Requests(2);
    for (const std::string &file : Files())
        EXPECT_EQ(ReadFile(units + "/" + file).find("s3cret"), std::string::npos) << file;
    EXPECT_EQ((run.out + run.err + ReadFile(log)).find("s3cret"), std::string::npos);
}

TEST_F(Install, StopTimeOutIsFiniteAndCoversTheStopWait)
{
    // The stop waits up to the timeout for the shutdown copy (30 s when none is given and
    // for -1), then gives the client a grace period to end.
    const std::pair<const char *, const char *> cases[] = {
        {"", "45"}, {"-1", "45"}, {"0", "15"}, {"60", "75"}};
    int count = 0;
    for (const auto &[timeout, stopSeconds] : cases) {
        const std::string sname = "Stop" + std::to_string(++count);
        ASSERT_EQ(Run({"-install", "-sname=" + sname, std::string("-timeout=") + timeout}).status,
                  0);
        EXPECT_NE(Unit(sname).find(std::string("\nTimeoutStopSec=") + stopSeconds + "\n"),
                  std::string::npos)
            << timeout;
    }
}

TEST_F(Install, LeavesUnitsItDidNotWriteAlone)
{
    for (const std::string &folder : {units, vendorUnits, runtimeUnits})
        std::filesystem::create_directories(folder);
    const std::string vendorUnit = "[Service]\nExecStart=/usr/sbin/sshd -D\n";
    const std::string adminUnit = "# the administrator's own\n[Service]\nExecStart=/bin/ddns\n";
    WriteFile(vendorUnits + "/ssh.service", vendorUnit);
    std::filesystem::create_symlink(vendorUnits + "/ssh.service", runtimeUnits + "/sshd.service");
    std::filesystem::create_symlink("/dev/null", units + "/masked.service");
    WriteFile(units + "/Mine.service", adminUnit);
    // Our own unit under another name (an alias) is not ours to replace either.
    ASSERT_EQ(Run({"-install", "-sname=Ours", "-start=manual"}).status, 0);
    std::filesystem::create_symlink(units + "/Ours.service", vendorUnits + "/Alias.service");
    const std::size_t requests = Requests(2).size();
    const std::vector<std::string> files = Files();

    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-install", "-sname=ssh"}, vendorUnits + "/ssh.service"},
        {{"-install", "-sname=sshd"}, runtimeUnits + "/sshd.service"},
        {{"-install", "-sname=masked"}, units + "/masked.service"},
        {{"-install", "-sname=Mine"}, units + "/Mine.service"},
        {{"-install", "-sname=Alias"}, vendorUnits + "/Alias.service"},
        {{"-uninstall", "-sname=Mine"}, units + "/Mine.service"},
        {{"-uninstall", "-sname=ssh"}, vendorUnits + "/ssh.service"},
        {{"-uninstall", "-sname=sshd"}, runtimeUnits + "/sshd.service"},
    };
    for (const auto &[args, unit] : cases) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const ToolRun run = Run(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(Lines(run.err).size(), 1u);
        EXPECT_EQ(run.err.rfind(kPrefix + "The ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(unit), std::string::npos) << run.err;
    }
    EXPECT_EQ(Files(), files);
    EXPECT_EQ(ReadFile(vendorUnits + "/ssh.service"), vendorUnit);
    EXPECT_EQ(ReadFile(units + "/Mine.service"), adminUnit);
    // Nothing was started, stopped or reloaded.
    EXPECT_EQ(Lines(ReadFile(log)).size(), requests);
}

TEST_F(Install, RefusesAWrapperPathThatWouldBreakTheUnit)
{
    for (const char *folder : {"bin\nExecStartPre=false", "bin\x1b[2J"}) {
        const std::string binDir = dir / folder;
        std::filesystem::create_directory(binDir);
        CopyExecutable(TARVKEEP_EXE, binDir + "/tarvkeep");
        const pid_t tool =
            StartProgram({binDir + "/tarvkeep", "-install", "-sname=Odd", "-command=/bin/true"},
                         env, dir.Path());
        EXPECT_EQ(WaitExit(tool, 20), 2);
        const std::vector<std::string> lines = Lines(ReadFile(dir / "stderr"));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind(kPrefix + "The path of tarvkeep", 0), 0u) << lines[0];
    }
    EXPECT_FALSE(Exists(units));
    EXPECT_FALSE(Exists(log));
}

TEST_F(Install, AlreadyInstalledChangesNothingAndStillRequestsAStart)
{
    ASSERT_EQ(Run({"-install", "-sname=Twice"}).status, 0);
    const std::string unit = Unit("Twice");
    const std::string params = Parameters("Twice");

    const ToolRun run = Run({"-install", "-sname=Twice", "-displayname=Other", "-start=manual"});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, kPrefix + "Other service already installed!\n");
    EXPECT_EQ(Unit("Twice"), unit);
    EXPECT_EQ(Parameters("Twice"), params);
    const auto requests = Requests(4);
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[3], user + "start Twice.service");
}

TEST_F(Install, FailedInstallIsReportedAndStillRequestsAStart)
{
    WriteFile(dir / "file", "not a folder");
    env["TARVKEEP_UNIT_DIR"] = dir / "file/units";
    const ToolRun run = Run({"-install", "-sname=Nowhere"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, kPrefix + "Tarvio Update service failed to install!\n");
    EXPECT_EQ(Requests(2).back(), user + "start Nowhere.service");
}

TEST_F(Install, UninstallRemovesUnitLinkAndParameters)
{
    ASSERT_EQ(Run({"-install", "-sname=Gone", "-displayname=Gone Svc"}).status, 0);
    const ToolRun run = Run({"-uninstall", "-sname=Gone"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kPrefix + "Gone Svc service uninstalled successfully!\n");
    EXPECT_TRUE(Files().empty());
    auto requests = Requests(4);
    std::sort(requests.begin() + 2, requests.end()); // the stop request is not waited for
    EXPECT_EQ(requests,
              (std::vector<std::string>{user + "daemon-reload", user + "start Gone.service",
                                        user + "daemon-reload", user + "stop Gone.service"}));

    const ToolRun again = Run({"-uninstall", "-sname=Gone"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, kPrefix + " service failed to uninstall!\n");
}

TEST_F(Install, UninstallWithoutDisplayNameNamesNothing)
{
    ASSERT_EQ(Run({"-install", "-sname=Bare", "-start=manual"}).status, 0);
    WriteFile(units + "/Bare.parameters", "[Parameters]\nCommand=/bin/true\n");
    const ToolRun run = Run({"-uninstall", "-sname=Bare"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kPrefix + " service uninstalled successfully!\n");
}

TEST_F(Install, HelpShowsUsageThenGoesOnAsTheService)
{
    // Parameters before the action are not recognised: this is a help run.
    for (const auto &args : {std::vector<std::string>{}, {"-sname=X", "-install"}}) {
        const ToolRun run = Run(args);
        EXPECT_NE(run.err.find(kPrefix + "Usage: tarvkeep [-install] [-uninstall]\n"),
                  std::string::npos);
        // No service parameters: the run path has no client to start.
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("could not be started"), std::string::npos);
    }
    EXPECT_FALSE(Exists(units));
}

TEST(CompleteRegistryData, LeavesACompleteStartLineAndAddsMissingDependencies)
{
    TempDir dir;
    HostConfig config;
    config.unitDir = dir.Path();
    ServiceHost host(config);
    WriteFile(dir / "S.service", "[Unit]\n\n[Service]\nExecStart=/x -start -sname=Other\n");
    CompleteRegistryData(host, "S", "A|b.target||");
    EXPECT_EQ(ReadFile(dir / "S.service"), "[Unit]\nRequires=A.service b.target\n"
                                           "After=A.service b.target\n\n[Service]\n"
                                           "ExecStart=/x -start -sname=Other\n");
    EXPECT_TRUE(IsServiceInstalled(host, "S"));

    WriteFile(dir / "T.service", "[Unit]\nRequires=Kept.service\n[Service]\nExecStart=\n");
    CompleteRegistryData(host, "T", "A||");
    EXPECT_EQ(ReadFile(dir / "T.service"),
              "[Unit]\nRequires=Kept.service\n[Service]\nExecStart=\n");
    EXPECT_FALSE(IsServiceInstalled(host, "T"));
    EXPECT_FALSE(IsServiceInstalled(host, "Missing"));
}

TEST_F(Install, SystemdAcceptsTheUnit)
{
    if (!root || !Exists("/usr/bin/systemd-analyze"))
        GTEST_SKIP() << "needs root and systemd-analyze";
    // A folder with a blank and a specifier character exercises the ExecStart quoting.
    const std::string binDir = dir / "bin dir%i";
    std::filesystem::create_directory(binDir);
    CopyExecutable(TARVKEEP_EXE, binDir + "/tarvkeep");
    const int status =
        WaitExit(StartProgram({binDir + "/tarvkeep", "-install", "-sname=Tarvio:Verified",
                               "-dependencies=network-online.target", "-account=root"},
                              env, dir.Path()),
                 20);
    ASSERT_EQ(status, 0) << ReadFile(dir / "stderr");
    const std::string unit = Unit("Tarvio:Verified");
    EXPECT_NE(unit.find("ExecStart=\"" + dir.Path() + "/bin dir%%i/tarvkeep\""), std::string::npos);
    // A colon would ask for a symlink: the runtime folder's name does without it.
    EXPECT_NE(unit.find("RuntimeDirectory=Tarvio-Verified\nRuntimeDirectoryMode=0700\n"
                        "Environment=XDG_RUNTIME_DIR=%t/Tarvio-Verified\n"),
              std::string::npos);
    // systemd-analyze reads a colon in its argument as an alias: verify a copy.
    WriteFile(units + "/TarvioVerified.service", unit);
    const pid_t verify = StartProgram(
        {"/usr/bin/systemd-analyze", "verify", units + "/TarvioVerified.service"}, {}, dir.Path());
    EXPECT_EQ(WaitExit(verify, 60), 0) << ReadFile(dir / "stderr");
}
