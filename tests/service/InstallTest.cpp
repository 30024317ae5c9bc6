// SPDX-License-Identifier: MIT
#include "ServiceHost.h"
#include "ServiceParams.h"
#include "TestSupport.h"
#include "UnitSandbox.h"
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
    Install()
    {
        // tarvkeep with a client beside it, as the package installs them.
        std::filesystem::create_directory(bin);
        CopyExecutable(TARVKEEP_EXE, tool);
        WriteFile(bin + "/tarvioupdate", "#!/bin/sh\n", 0755);
    }

    TempDir dir;
    const std::string bin = dir / "bin";
    const std::string tool = bin + "/tarvkeep";
    const std::string units = dir / "units";
    const std::string log = dir / "systemctl.log";
    // The other unit folders, playing /usr/lib/systemd/system and the like.
    const std::string vendorUnits = dir / "vendor";
    const std::string runtimeUnits = dir / "run";
    // The proxy variables of whoever runs the tests would reach the units.
    EnvChanges env{{"TARVKEEP_UNIT_DIR", units},
                   {"TARVKEEP_UNIT_PATH", runtimeUnits + ":" + vendorUnits},
                   {"TARVKEEP_SYSTEMCTL", FakeSystemctl(dir, log)},
                   {"TARVKEEP_EVENT_LOG", ""},
                   {"http_proxy", ""},
                   {"https_proxy", ""},
                   {"all_proxy", ""},
                   {"no_proxy", ""},
                   {"HTTP_PROXY", ""},
                   {"HTTPS_PROXY", ""},
                   {"ALL_PROXY", ""},
                   {"NO_PROXY", ""}};
    const bool root = ::geteuid() == 0;
    const std::string user = root ? "" : "--user ";
    const std::string target = root ? "multi-user.target" : "default.target";

    ToolRun Run(const std::vector<std::string> &args)
    {
        return RunTool(args, env, dir.Path(), tool);
    }
    std::string Unit(const std::string &sname)
    {
        return ReadFile(units + "/" + sname + ".service");
    }
    std::string Parameters(const std::string &sname)
    {
        return ReadFile(units + "/" + sname + ".parameters");
    }
    std::vector<std::string> Requests() { return Lines(ReadFile(log)); }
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

    // A system service waits for the network, runs as a user of its own made while it
    // runs, with a private runtime folder and its settings in its state folder, in the
    // whole sandbox; the user manager has no network target, gives user units a runtime
    // folder of its own, and applies only what needs no namespaces.
    const std::string network = root ? "Wants=network-online.target\n"
                                       "After=network-online.target\n"
                                     : "";
    const std::string systemOnly = root ? "RuntimeDirectory=TarvioUpdate\n"
                                          "RuntimeDirectoryMode=0700\n"
                                          "Environment=XDG_RUNTIME_DIR=%t/TarvioUpdate\n"
                                          "StateDirectory=TarvioUpdate\n"
                                          "StateDirectoryMode=0700\n"
                                          "Environment=TARVIO_HOME=/var/lib/TarvioUpdate\n"
                                          "DynamicUser=yes\n"
                                        : "";
    std::string sandbox;
    for (const std::string &setting : SandboxSettings(root))
        sandbox += setting + "\n";
    EXPECT_EQ(Unit("TarvioUpdate"),
              "# Installed by tarvkeep -install; tarvkeep -uninstall removes it.\n"
              "[Unit]\n"
              "Description=Tarvio Update, dynamic DNS update client\n"
              "Documentation=man:tarvkeep(8)\n" +
                  network + "ConditionFileIsExecutable=" + tool +
                  "\n"
                  "\n"
                  "[Service]\n"
                  "Type=notify\n"
                  "NotifyAccess=all\n"
                  "ExecStart=\"" +
                  tool +
                  "\" -start -sname=TarvioUpdate\n"
                  "WatchdogSec=60\n"
                  "Restart=on-failure\n"
                  "RestartSec=10\n"
                  "KillMode=mixed\n"
                  "TimeoutStopSec=45\n"
                  "StandardOutput=journal\n"
                  "StandardError=journal\n" +
                  systemOnly + sandbox +
                  "\n"
                  "[Install]\n"
                  "WantedBy=" +
                  target + "\n");
    EXPECT_EQ(Parameters("TarvioUpdate"), "[Parameters]\n"
                                          "DisplayName=Tarvio Update\n"
                                          "TimerInterval=1000\n"
                                          "Command=" +
                                              bin +
                                              "/tarvioupdate\n"
                                              "Visible=yes\n"
                                              "Timeout=\n"
                                              "Process=tarvioupdate\n");
    EXPECT_FALSE(Exists(units + "/TarvioUpdate.environment"));
    // systemctl enables the unit; tarvkeep makes no links of its own.
    EXPECT_EQ(Files(),
              (std::vector<std::string>{"TarvioUpdate.parameters", "TarvioUpdate.service"}));
    EXPECT_EQ(Requests(), (std::vector<std::string>{
                              user + "daemon-reload", user + "enable TarvioUpdate.service",
                              user + "start --no-block TarvioUpdate.service"}));
}

TEST_F(Install, StartModeManualOnlyForTheExactWord)
{
    // A manual unit can be enabled later: it has its [Install] section, it is just not
    // enabled now.
    ASSERT_EQ(Run({"-install", "-sname=Man", "-start=MANUAL"}).status, 0);
    EXPECT_NE(Unit("Man").find("\n[Install]\nWantedBy=" + target + "\n"), std::string::npos);
    EXPECT_EQ(Requests(), (std::vector<std::string>{user + "daemon-reload",
                                                    user + "start --no-block Man.service"}));

    ASSERT_EQ(Run({"-install", "-sname=Auto", "-start=automatic"}).status, 0);
    EXPECT_NE(Unit("Auto").find("\n[Install]\nWantedBy=" + target + "\n"), std::string::npos);
    EXPECT_EQ(Requests().at(3), user + "enable Auto.service");
}

TEST_F(Install, RefusesACommandWhoseProgramIsNotThere)
{
    WriteFile(dir / "plain", "not a program\n");
    std::filesystem::create_directory(dir / "folder");
    const std::pair<std::string, std::string> refused[] = {
        {"/nonexistent/prog", "The command's program /nonexistent/prog is not an executable file."},
        {dir / "plain", "The command's program " + (dir / "plain") + " is not an executable file."},
        {(dir / "folder") + " run",
         "The command's program " + (dir / "folder") + " is not an executable file."},
        {"sub/tarvioupdate",
         "The command's program " + bin + "/sub/tarvioupdate is not an executable file."},
        {"no-such-program-31 run",
         "The command's program 'no-such-program-31' is neither beside tarvkeep (in " + bin +
             ") nor on PATH."},
    };
    for (const auto &[command, message] : refused) {
        SCOPED_TRACE(command);
        const ToolRun run = Run({"-install", "-sname=Missing", "-command=" + command});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, kPrefix + message + "\n");
    }
    EXPECT_FALSE(Exists(units));
    EXPECT_FALSE(Exists(log));

    // Found beside tarvkeep, on PATH, or as given.
    for (const std::string command : {"tarvioupdate now", "sh true", "/bin/true"}) {
        SCOPED_TRACE(command);
        const ToolRun run = Run({"-install", "-sname=There", "-command=" + command});
        EXPECT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(Run({"-uninstall", "-sname=There"}).status, 0);
    }
}

TEST_F(Install, UsageErrorsAndUnusableValuesStartAndInstallNothing)
{
    const std::vector<std::vector<std::string>> cases = {
        // Actions and parameters the tool does not know.
        {"--install"},
        {"-instal"},
        {"install"},
        {"-sname=X", "-install"},
        {"-install", "-uninstall"},
        {"-install", "-snmae=X"},
        {"-start", "-bogus"},
        // Values the install cannot use.
        {"-install", "-timeout=abc"},
        {"-install", "-timeout=-2"},
        {"-install", "-timeout=40000"},
        {"-install", "-start=never"},
        {"-install", "-start=man"},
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
        std::string shown;
        for (const std::string &arg : args)
            shown += arg + " ";
        SCOPED_TRACE(shown);
        const ToolRun run = Run(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind(kPrefix, 0), 0u);
        // Every message is one line, whatever the value held.
        for (const std::string &line : Lines(run.err))
            EXPECT_EQ(line.rfind(kPrefix, 0), 0u) << line;
        // No client was looked for: the tool ended at the command line.
        EXPECT_EQ(run.err.find("could not be started"), std::string::npos) << run.err;
    }
    EXPECT_FALSE(Exists(units));
    EXPECT_FALSE(Exists(dir / "etc"));
    EXPECT_FALSE(Exists(log));
}

TEST_F(Install, QuotesDependenciesAndAccountReachTheUnit)
{
    std::filesystem::create_directory(dir / "my dir");
    WriteFile(dir / "my dir/tv", "#!/bin/sh\n", 0755);
    const ToolRun run =
        Run({"-install", "-sname=Dep", "-command=\"" + (dir / "my dir/tv") + "\" extra",
             "-dependencies=Tcpip|network-online.target", "-visible=YES", "-timeout=-1",
             "-account=nobody", "-password=s3cret-pw"});
    if (!root) {
        // A user unit cannot choose its account.
        EXPECT_EQ(run.status, 2);
        return;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string unit = Unit("Dep");
    // Ordered after each unit once, the network included.
    EXPECT_NE(unit.find("Wants=network-online.target\n"
                        "After=network-online.target Tcpip.service\n"
                        "Requires=Tcpip.service network-online.target\n"),
              std::string::npos);
    // The account chosen replaces the service's own user; the sandbox stays.
    EXPECT_NE(unit.find("User=nobody\n"), std::string::npos);
    EXPECT_EQ(unit.find("DynamicUser"), std::string::npos);
    EXPECT_NE(unit.find("Environment=TARVIO_HOME=/var/lib/Dep\nUser=nobody\nNoNewPrivileges=yes\n"),
              std::string::npos);
    EXPECT_NE(unit.find("TimeoutStopSec=45\n"), std::string::npos);
    const std::string params = Parameters("Dep");
    // The quotes go.
    EXPECT_NE(params.find("Command=" + (dir / "my dir/tv") + " extra\n"), std::string::npos);
    EXPECT_NE(params.find("Visible=YES\n"), std::string::npos);
    EXPECT_NE(params.find("Timeout=-1\n"), std::string::npos);

    // The password has no use under systemd and is kept nowhere.
    for (const std::string &file : Files())
        EXPECT_EQ(ReadFile(units + "/" + file).find("s3cret"), std::string::npos) << file;
    EXPECT_EQ((run.out + run.err + ReadFile(log)).find("s3cret"), std::string::npos);
}

TEST_F(Install, ProxyVariablesReachTheServiceAndPasswordsStayPrivate)
{
    env["http_proxy"] = "http://proxy.lan:3128";
    env["no_proxy"] = "localhost,127.0.0.1,.lan";
    // Quotes, backslashes, specifier and variable characters reach the service unchanged.
    env["HTTPS_PROXY"] = "http://we\"ird\\path%n$HOME:8080";
    env["all_proxy"] = "socks5h://user:p%40ss\"`$x@proxy.lan:1080";
    env["ftp_proxy"] = "http://not-taken:21";
    ASSERT_EQ(Run({"-install", "-sname=Px"}).status, 0);
    const std::string unit = Unit("Px");
    EXPECT_NE(unit.find("StandardError=journal\n"
                        "Environment=\"http_proxy=http://proxy.lan:3128\"\n"
                        "Environment=\"no_proxy=localhost,127.0.0.1,.lan\"\n"
                        "Environment=\"HTTPS_PROXY=http://we\\\"ird\\\\path%%n$HOME:8080\"\n"
                        "EnvironmentFile=" +
                        units + "/Px.environment\n"),
              std::string::npos)
        << unit;
    EXPECT_EQ(unit.find("p%40ss"), std::string::npos);
    EXPECT_EQ(unit.find("not-taken"), std::string::npos);
    // The proxy with a password: in a file only the service's owner reads.
    const std::string secrets = units + "/Px.environment";
    EXPECT_EQ(ReadFile(secrets), "all_proxy=\"socks5h://user:p%40ss\\\"\\`\\$x@proxy.lan:1080\"\n");
    EXPECT_EQ(std::filesystem::status(secrets).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    ASSERT_EQ(Run({"-uninstall", "-sname=Px"}).status, 0);
    EXPECT_TRUE(Files().empty());

    // A value that would break the unit installs nothing.
    env["http_proxy"] = "http://proxy.lan:3128\nExecStartPre=/bin/false";
    const ToolRun broken = Run({"-install", "-sname=Px"});
    EXPECT_EQ(broken.status, 2);
    EXPECT_EQ(broken.err, kPrefix +
                              "The variable http_proxy holds a line break or another control "
                              "character; correct or unset it, as the service takes it over.\n");
    EXPECT_TRUE(Files().empty());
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
    const std::size_t requests = Requests().size();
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
        const pid_t odd =
            StartProgram({binDir + "/tarvkeep", "-install", "-sname=Odd", "-command=/bin/true"},
                         env, dir.Path());
        EXPECT_EQ(WaitExit(odd, 20), 2);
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
    const auto requests = Requests();
    // Nothing is enabled again.
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[3], user + "daemon-reload");
    EXPECT_EQ(requests[4], user + "start --no-block Twice.service");
}

TEST_F(Install, FailedInstallSaysWhyAndAsksSystemdForNothing)
{
    WriteFile(dir / "file", "not a folder");
    env["TARVKEEP_UNIT_DIR"] = dir / "file/units";
    const ToolRun run = Run({"-install", "-sname=Nowhere"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, kPrefix +
                           "Tarvio Update service failed to install: cannot create the folder " +
                           (dir / "file/units") + ": Not a directory.\n");
    EXPECT_FALSE(Exists(log));
}

TEST_F(Install, UninstallDisablesAndRemovesUnitAndParameters)
{
    ASSERT_EQ(Run({"-install", "-sname=Gone", "-displayname=Gone Svc"}).status, 0);
    const ToolRun run = Run({"-uninstall", "-sname=Gone"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kPrefix + "Gone Svc service uninstalled successfully!\n");
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(Requests(),
              (std::vector<std::string>{user + "daemon-reload", user + "enable Gone.service",
                                        user + "start --no-block Gone.service",
                                        user + "stop --no-block Gone.service",
                                        user + "disable Gone.service", user + "daemon-reload"}));

    const ToolRun again = Run({"-uninstall", "-sname=Gone"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, kPrefix + "The service Gone failed to uninstall: there is no unit " +
                             units + "/Gone.service.\n");
}

TEST_F(Install, ADropInFolderIsNamedAtInstallAndLeftAtUninstall)
{
    // What "systemctl edit" writes, with a proxy password.
    const std::string dropIn = units + "/Edited.service.d";
    std::filesystem::create_directories(dropIn);
    WriteFile(dropIn + "/override.conf",
              "[Service]\nEnvironment=\"https_proxy=http://u:pw@proxy:3128\"\n");

    const ToolRun install = Run({"-install", "-sname=Edited", "-displayname=Edited"});
    EXPECT_EQ(install.status, 0);
    EXPECT_EQ(install.out, kPrefix + "Edited service installed successfully!\n");
    EXPECT_EQ(install.err,
              kPrefix + "The drop-in folder " + dropIn +
                  " exists: systemd applies the settings in it to this service too.\n");

    const ToolRun uninstall = Run({"-uninstall", "-sname=Edited"});
    EXPECT_EQ(uninstall.status, 0);
    EXPECT_NE(uninstall.err.find("The drop-in folder " + dropIn + " remains"), std::string::npos)
        << uninstall.err;
    EXPECT_EQ(Files(),
              (std::vector<std::string>{"Edited.service.d", "Edited.service.d/override.conf"}));

    // Without one, nothing is said of it.
    ASSERT_EQ(Run({"-install", "-sname=Plain"}).status, 0);
    EXPECT_EQ(Run({"-uninstall", "-sname=Plain"}).err, "");
}

TEST_F(Install, UninstallWithoutDisplayNameNamesTheUnit)
{
    ASSERT_EQ(Run({"-install", "-sname=Bare", "-start=manual"}).status, 0);
    WriteFile(units + "/Bare.parameters", "[Parameters]\nCommand=/bin/true\n");
    const ToolRun run = Run({"-uninstall", "-sname=Bare"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kPrefix + "Bare service uninstalled successfully!\n");
}

TEST_F(Install, SystemdThatCannotActIsReported)
{
    const std::string noSystemd = "System has not been booted with systemd as init system (PID "
                                  "1). Can't operate.\nFailed to connect to bus: Host is down\n";
    const std::string reasonNoSystemd = "System has not been booted with systemd as init system "
                                        "(PID 1). Can't operate. Failed to connect to bus: Host "
                                        "is down";
    struct Case
    {
        std::string action;
        std::string failVerb; // empty: no systemctl at all
        std::string output;
        int status;
        std::string message; // the error, after the prefix
    };
    const std::string fake = dir / "systemctl";
    const std::string missing = dir / "no/systemctl";
    const Case cases[] = {
        {"-install", "daemon-reload", noSystemd, 1,
         "Svc service is in " + units + "/Svc.service, but systemd did not load it: '" + fake +
             " " + user + "daemon-reload' failed: " + reasonNoSystemd +
             ". Once systemd runs, tarvkeep -install starts it; tarvkeep -uninstall removes it."},
        {"-install", "start", "Failed to start Svc.service: Access denied.\n", 4,
         "Svc service is installed, but systemd did not start it: '" + fake + " " + user +
             "start --no-block Svc.service' failed: Failed to start Svc.service: Access denied."},
        {"-install", "enable", "Failed to enable unit: Access denied\n", 1,
         "Svc service is installed, but systemd did not enable it: '" + fake + " " + user +
             "enable Svc.service' failed: Failed to enable unit: Access denied."},
        {"-install", "start", "", 5,
         "Svc service is installed, but systemd did not start it: '" + fake + " " + user +
             "start --no-block Svc.service' failed: exit status 5."},
        {"-install", "", "", 0,
         "Svc service is in " + units + "/Svc.service, but systemd did not load it: '" + missing +
             " " + user +
             "daemon-reload' failed: No such file or directory. Once systemd runs, "
             "tarvkeep -install starts it; tarvkeep -uninstall removes it."},
        {"-uninstall", "stop", noSystemd, 1,
         "The service Svc was removed, but systemd did not stop it: '" + fake + " " + user +
             "stop --no-block Svc.service' failed: " + reasonNoSystemd + "."},
        {"-uninstall", "disable", "Failed to disable unit: Access denied\n", 1,
         "The service Svc was removed, but systemd did not disable it: '" + fake + " " + user +
             "disable Svc.service' failed: Failed to disable unit: Access denied."},
        {"-uninstall", "daemon-reload", "Failed to reload daemon: Access denied\n", 1,
         "The service Svc was removed, but systemd did not reload its units: '" + fake + " " +
             user + "daemon-reload' failed: Failed to reload daemon: Access denied."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action + " " + c.failVerb);
        std::filesystem::remove_all(units);
        ::unlink(log.c_str());
        if (c.action == "-uninstall") {
            ASSERT_EQ(Run({"-install", "-sname=Svc", "-displayname=Svc"}).status, 0);
            ::unlink(log.c_str());
        }
        env["TARVKEEP_SYSTEMCTL"] =
            c.failVerb.empty() ? missing : FakeSystemctl(dir, log, c.failVerb, c.output, c.status);
        const ToolRun run = Run({c.action, "-sname=Svc", "-displayname=Svc"});
        env["TARVKEEP_SYSTEMCTL"] = FakeSystemctl(dir, log);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, kPrefix + c.message + "\n");
        // An install keeps its complete unit for systemd's next start; an uninstall removes
        // the files whatever systemd said.
        EXPECT_EQ(Exists(units + "/Svc.service"), c.action == "-install");
        EXPECT_EQ(Exists(units + "/Svc.parameters"), c.action == "-install");
        // A unit that systemd did not load is not asked to start.
        if (c.failVerb != "start") {
            EXPECT_EQ(ReadFile(log).find("start --no-block"), std::string::npos);
        }
    }
}

TEST_F(Install, RealSystemctlWithoutSystemdIsReported)
{
    if (Exists("/run/systemd/system") || !Exists("/usr/bin/systemctl"))
        GTEST_SKIP() << "needs systemctl on a machine where systemd does not run";
    env["TARVKEEP_SYSTEMCTL"] = "/usr/bin/systemctl";
    const ToolRun install = Run({"-install", "-sname=svcNoSystemd"});
    EXPECT_EQ(install.status, 1);
    EXPECT_EQ(install.out, "");
    EXPECT_EQ(install.err.rfind(kPrefix + "Tarvio Update service is in " + units +
                                    "/svcNoSystemd.service, but systemd did not load it: "
                                    "'/usr/bin/systemctl " +
                                    user + "daemon-reload' failed: ",
                                0),
              0u)
        << install.err;
    const ToolRun uninstall = Run({"-uninstall", "-sname=svcNoSystemd"});
    EXPECT_EQ(uninstall.status, 1);
    EXPECT_NE(uninstall.err.find("The service svcNoSystemd (Tarvio Update) was removed, but "
                                 "systemd did not stop it: '/usr/bin/systemctl " +
                                 user + "stop --no-block svcNoSystemd.service' failed: "),
              std::string::npos)
        << uninstall.err;
    EXPECT_TRUE(Files().empty());
}

TEST_F(Install, HelpPrintsTheUsageAndStartsNothing)
{
    for (const auto &args :
         {std::vector<std::string>{}, {"-help"}, {"--help"}, {"-h"}, {"-HELP", "-sname=X"}}) {
        SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
        const ToolRun run = Run(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, UsageText(TARVKEEP_EXE));
        EXPECT_EQ(run.err, "");
    }
    EXPECT_FALSE(Exists(units));
    EXPECT_FALSE(Exists(log));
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
    // A folder with a blank and a specifier character exercises the ExecStart quoting,
    // a proxy value with them the Environment= quoting.
    env["https_proxy"] = "http://we\"ird\\ %i proxy:1";
    env["http_proxy"] = "http://user:pw@proxy:3128";
    const std::string binDir = dir / "bin dir%i";
    std::filesystem::create_directory(binDir);
    CopyExecutable(TARVKEEP_EXE, binDir + "/tarvkeep");
    WriteFile(binDir + "/tarvioupdate", "#!/bin/sh\n", 0755);
    const int status =
        WaitExit(StartProgram({binDir + "/tarvkeep", "-install", "-sname=Tarvio:Verified",
                               "-dependencies=network-online.target", "-account=root"},
                              env, dir.Path()),
                 20);
    ASSERT_EQ(status, 0) << ReadFile(dir / "stderr");
    const std::string unit = Unit("Tarvio:Verified");
    EXPECT_NE(unit.find("ExecStart=\"" + dir.Path() + "/bin dir%%i/tarvkeep\""), std::string::npos);
    EXPECT_NE(unit.find("ConditionFileIsExecutable=" + dir.Path() + "/bin dir%%i/tarvkeep\n"),
              std::string::npos);
    // A colon would ask for a symlink: the runtime folder's name does without it.
    EXPECT_NE(unit.find("RuntimeDirectory=Tarvio-Verified\nRuntimeDirectoryMode=0700\n"
                        "Environment=XDG_RUNTIME_DIR=%t/Tarvio-Verified\n"),
              std::string::npos);
    // systemd-analyze reads a colon in its argument as an alias: verify a copy.
    WriteFile(units + "/TarvioVerified.service", unit);
    const pid_t verify = StartProgram(
        {"/usr/bin/systemd-analyze", "verify", "--man=no", units + "/TarvioVerified.service"}, {},
        dir.Path());
    EXPECT_EQ(WaitExit(verify, 60), 0) << ReadFile(dir / "stderr");
    // systemd says "ignoring" for each line it cannot take.
    EXPECT_EQ(ReadFile(dir / "stderr").find("ignoring"), std::string::npos)
        << ReadFile(dir / "stderr");
}

TEST_F(Install, SystemServiceRatesAsSandboxed)
{
    if (!root || !Exists("/usr/bin/systemd-analyze"))
        GTEST_SKIP() << "needs root and systemd-analyze";
    ASSERT_EQ(Run({"-install", "-sname=TarvioRated"}).status, 0);
    // systemd's own rating of the sandbox, from 0 (nothing exposed) to 10: at most 2.0.
    const pid_t rate =
        StartProgram({"/usr/bin/systemd-analyze", "security", "--offline=yes", "--threshold=20",
                      "--no-pager", units + "/TarvioRated.service"},
                     {}, dir.Path());
    EXPECT_EQ(WaitExit(rate, 60), 0) << ReadFile(dir / "stdout") << ReadFile(dir / "stderr");
    const std::string rating = ReadFile(dir / "stdout");
    const std::string overall = "Overall exposure level for TarvioRated.service: ";
    const auto at = rating.find(overall);
    ASSERT_NE(at, std::string::npos) << rating;
    EXPECT_LE(std::stod(rating.substr(at + overall.size())), 2.0) << rating;
}

TEST_F(Install, CredentialHandsThePasswordToTheServiceAndNowhereElse)
{
    const std::string credsLog = dir / "creds.log";
    // A systemd-creds stand-in: its arguments go to a log, its input, marked, to the output
    // file it is given last.
    WriteFile(dir / "systemd-creds",
              "#!/bin/sh\necho \"$*\" >> '" + credsLog +
                  "'\nfor last; do :; done\n{ printf 'ENC:'; cat; } > \"$last\"\n",
              0755);
    env["TARVKEEP_SYSTEMD_CREDS"] = dir / "systemd-creds";
    auto install = [this](const std::string &input, const std::string &sname) {
        return RunTool({"-c", "printf '" + input + "' | '" + tool + "' -install -sname=" + sname +
                                  " -credential"},
                       env, dir.Path(), "/bin/sh");
    };
    const ToolRun run = install("s3cret\\r\\nnext line\\n", "Cr");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string unit = Unit("Cr");
    const std::string file = units + "/Cr.credential";
    if (root) {
        // A system service: encrypted with the machine's key.
        EXPECT_NE(unit.find("\nLoadCredentialEncrypted=password:" + file + "\n"), std::string::npos)
            << unit;
        EXPECT_EQ(ReadFile(file), "ENC:s3cret");
        EXPECT_EQ(ReadFile(credsLog), "encrypt --name=password - " + file + "\n");
    } else {
        // A user service: the user manager cannot decrypt, so a file of the user's own.
        EXPECT_NE(unit.find("\nLoadCredential=password:" + file + "\n"), std::string::npos) << unit;
        EXPECT_EQ(ReadFile(file), "s3cret\n");
        EXPECT_EQ(std::filesystem::status(file).permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    for (const std::string &text : {unit, Parameters("Cr"), run.out, run.err, ReadFile(log)})
        EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    ASSERT_EQ(Run({"-uninstall", "-sname=Cr"}).status, 0);
    EXPECT_TRUE(Files().empty());

    // No password on standard input: a usage error, nothing installed.
    const ToolRun none = install("", "Cr");
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("-credential reads the account's password from standard input"),
              std::string::npos)
        << none.err;
    EXPECT_TRUE(Files().empty());

    if (root) {
        // systemd-creds refuses: the install fails, says why, leaves nothing behind.
        WriteFile(dir / "systemd-creds", "#!/bin/sh\necho 'No credential key' >&2\nexit 1\n", 0755);
        const ToolRun refused = install("s3cret\\n", "Cr");
        EXPECT_NE(refused.status, 0);
        EXPECT_NE(refused.err.find("the password could not be encrypted"), std::string::npos)
            << refused.err;
        EXPECT_NE(refused.err.find("No credential key"), std::string::npos) << refused.err;
        EXPECT_EQ(refused.err.find("s3cret"), std::string::npos);
        EXPECT_TRUE(Files().empty());
    }
}

TEST_F(Install, CredentialEncryptedByTheRealSystemdCredsDecryptsToThePassword)
{
    // Only where the machine already has its credential key: the test makes none.
    if (!root || !std::filesystem::exists("/var/lib/systemd/credential.secret") ||
        !std::filesystem::exists("/usr/bin/systemd-creds"))
        GTEST_SKIP() << "no systemd-creds with a credential key here";
    env["TARVKEEP_SYSTEMD_CREDS"] = "";
    const ToolRun run =
        RunTool({"-c", "printf 's3cret\\n' | '" + tool + "' -install -sname=Real -credential"}, env,
                dir.Path(), "/bin/sh");
    ASSERT_EQ(run.status, 0) << run.err;
    const ToolRun decrypted =
        RunTool({"decrypt", "--name=password", units + "/Real.credential", "-"}, {}, dir.Path(),
                "/usr/bin/systemd-creds");
    EXPECT_EQ(decrypted.out, "s3cret");
}
