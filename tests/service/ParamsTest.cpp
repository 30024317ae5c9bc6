// SPDX-License-Identifier: MIT
#include "KeyFile.h"
#include "ProxyEnvironment.h"
#include "ServiceHost.h"
#include "ServiceParams.h"
#include "ShellOps.h"
#include "TestSupport.h"
#include "Wrapper.h"

#include <gtest/gtest.h>

using namespace tarvkeep;

namespace {

// Checks the functions that turn text into settings: reading the command line, checking values
// before an install, splitting a command into words, rounding a timeout, writing unit files and
// picking proxy variables. Tests with many inputs run through a table of rows and stream the input
// into the failure message, so a failed row can be told apart. The tests share no state and can
// run in any order. Apart from the unit file test, which works in a temporary folder, they compare
// returned values and filled-in arguments.
struct ParseCase
{
    const char *text;
    // Stands for two results that have to agree: the return value, and whether the list of
    // problems stayed empty.
    bool ok;
    const char *action;
    // A pointer to member lets one table check different fields. A row looks at one field, which
    // is why "-install" appears several times.
    std::string ServiceParams::*field;
    // Compared for refused rows too: "-start=man" fails, yet "man" is stored in the field.
    const char *value;
};

} // namespace

TEST(RetrieveParams, FollowsTheCommandLineRules)
{
    using P = ServiceParams;
    // Some rows fix less obvious rules. A value ends at a second equals sign, so
    // "-displayname=a=b" gives "a". Blanks around the equals sign and at the end are dropped, so
    // "-sname = X " gives "X". With "-sname=A -sname=B" the last one wins. An install closes the
    // dependency list with "||", while an uninstall leaves "Tcpip" as given. A bad first word
    // leaves the action at "-help" and the fields at their defaults.
    const ParseCase cases[] = {
        {"", true, "-help", &P::sname, "TarvioUpdate"},
        {"--help", true, "-help", &P::sname, "TarvioUpdate"},
        {"-h", true, "-help", &P::sname, "TarvioUpdate"},
        {"-install", true, "-install", &P::command, "/opt/tarvio/tarvioupdate"},
        {"-install", true, "-install", &P::process, "tarvioupdate"},
        {"-install", true, "-install", &P::displayname, "Tarvio Update"},
        {"-install", true, "-install", &P::timeout, ""},
        {"-install", true, "-install", &P::visible, "yes"},
        {"-install", true, "-install", &P::start, "auto"},
        {"-install -start=MANUAL", true, "-install", &P::start, "manual"},
        {"-install -start=", true, "-install", &P::start, ""},
        // Only whole words: a part of one is a typing error, not a choice.
        {"-install -start=man", false, "-install", &P::start, "man"},
        {"-install -start=never", false, "-install", &P::start, "never"},
        {"-install -visible=maybe", false, "-install", &P::visible, "maybe"},
        {"-install -visible=e", false, "-install", &P::visible, "e"},
        {"-install -visible=YES", true, "-install", &P::visible, "YES"},
        {"-install -command=", false, "-install", &P::command, ""},
        {"-install -process=", false, "-install", &P::process, ""},
        {"-install -sname=", false, "-install", &P::sname, ""},
        {"-uninstall -sname=", false, "-uninstall", &P::sname, ""},
        {"-install -timeout=-1", true, "-install", &P::timeout, "-1"},
        {"-install -timeout=32767", true, "-install", &P::timeout, "32767"},
        {"-install -timeout=32768", false, "-install", &P::timeout, "32768"},
        {"-install -timeout=-2", false, "-install", &P::timeout, "-2"},
        {"-install -timeout=abc", false, "-install", &P::timeout, "abc"},
        {"-install -timeout=2.5", false, "-install", &P::timeout, "2.5"},
        // The run reads its values from the service's parameters, not from here.
        {"-start -timeout=abc", true, "-start", &P::timeout, "abc"},
        {"-install -command=\"/opt/my dir/tv\"", true, "-install", &P::command, "/opt/my dir/tv"},
        {"-install -displayname=a=b", true, "-install", &P::displayname, "a"},
        {"-install -sname = X ", true, "-install", &P::sname, "X"},
        {"-install -SName=Y", true, "-install", &P::sname, "Y"},
        {"-install -sname=A -sname=B", true, "-install", &P::sname, "B"},
        {"-install -dependencies=Tcpip|Dnscache", true, "-install", &P::dependencies,
         "Tcpip|Dnscache||"},
        {"-uninstall -dependencies=Tcpip", true, "-uninstall", &P::dependencies, "Tcpip"},
        {"-install -password=secret", true, "-install", &P::password, "secret"},
        {"-START -sname=Svc", true, "-start", &P::sname, "Svc"},
        {"-install -account=", true, "-install", &P::account, ""},
        // Unknown actions and parameters, and a blank and hyphen inside a value (it starts a
        // new item), are refused rather than ignored.
        {"-sname=X -install", false, "-help", &P::sname, "TarvioUpdate"},
        {"--install", false, "-help", &P::sname, "TarvioUpdate"},
        {"-install -command=/opt/tv -x", false, "-install", &P::command, "/opt/tv"},
        {"-install -unknown=1", false, "-install", &P::sname, "TarvioUpdate"},
    };
    for (const ParseCase &c : cases) {
        // Built anew for each row, so a value parsed in one row cannot satisfy the next.
        ServiceParams params;
        std::vector<std::string> problems;
        // The folder is the source of the default command: "/opt/tarvio" becomes
        // "/opt/tarvio/tarvioupdate" when the text gives none.
        EXPECT_EQ(RetrieveParams(c.text, "/opt/tarvio", params, &problems), c.ok) << c.text;
        EXPECT_EQ(problems.empty(), c.ok) << c.text;
        EXPECT_EQ(params.Action, c.action) << c.text;
        EXPECT_EQ(params.*(c.field), c.value) << c.text;
    }
}

// Fixes the exact wording of the first problem for each kind of mistake. Further entries in the
// list are not compared, so a parser that reports more than one problem has to put the most useful
// one first.
TEST(RetrieveParams, MessagesPointAtTheLikelyIntent)
{
    const std::pair<const char *, const char *> cases[] = {
        {"--install", "Unknown action '--install'; write -install."},
        {"install -sname=X", "Unknown action 'install'; write -install."},
        {"-instal", "Unknown action '-instal'; write -install."},
        {"-sname=X -install", "Unknown action '-sname': the action comes first, as in -install "
                              "-sname=..."},
        {"-bogus", "Unknown action '-bogus'."},
        {"-install -uninstall", "Give one action, as the first word: -uninstall follows another "
                                "action."},
        {"-install -snmae=X", "Unknown parameter '-snmae'."},
        {"-install -timeout=abc", "The timeout 'abc' is not a whole number of seconds from -1 to "
                                  "32767."},
    };
    for (const auto &[text, message] : cases) {
        ServiceParams params;
        std::vector<std::string> problems;
        EXPECT_FALSE(RetrieveParams(text, "/opt/tarvio", params, &problems));
        // Has to be an ASSERT, because problems[0] on an empty list is undefined. A failure ends
        // the whole test, not just this row.
        ASSERT_FALSE(problems.empty()) << text;
        EXPECT_EQ(problems[0], message);
    }
}

TEST(RetrieveParams, UsageListsEveryParameterInAlignedColumns)
{
    // The usage shows just the last part of the path, here "tarvkeep", and the continuation lines
    // are indented to match that name's length.
    const std::string usage = UsageText("/usr/bin/tarvkeep");
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // "begins with" and anything else is npos.
    EXPECT_EQ(usage.rfind("Usage: tarvkeep -install [-PARAMETER=VALUE]...\n"
                          "                -uninstall [-sname=NAME]\n"
                          "                -help\n",
                          0),
              0u)
        << usage;
    // The line break and two blanks in the search text tie the match to the start of a list entry.
    // The "[-sname=NAME]" in the first lines therefore does not count.
    for (const char *key : {"sname", "displayname", "start", "command", "process", "timeout",
                            "dependencies", "account", "visible", "password"})
        EXPECT_NE(usage.find(std::string("\n  -") + key + "="), std::string::npos) << key;
    // In the lists, every entry's text and each of its continuation lines start in one
    // column.
    std::size_t entries = 0;
    // Stays true from the "Actions:" line to the end. This keeps the indented lines of the usage
    // head, which follow other columns, out of the check.
    bool inList = false;
    for (const std::string &line : Lines(usage)) {
        inList = inList || line == "Actions:";
        // Headings and empty lines do not start with two blanks and are passed over.
        if (!inList || line.rfind("  ", 0) != 0)
            continue;
        ++entries;
        // Guards the next lines: substr(22, 2) throws on a line shorter than 22 characters, and
        // line[24] needs a 25th character to look at.
        ASSERT_GT(line.size(), 24u) << line;
        // Positions 22 and 23 are the gap between the columns, and the text begins at position 24.
        EXPECT_EQ(line.substr(22, 2), "  ") << line;
        EXPECT_NE(line[24], ' ') << line;
        EXPECT_LE(line.size(), 80u) << line;
    }
    // Without a lower bound the loop would pass on a text that has no lists at all. Continuation
    // lines are counted as well.
    EXPECT_GE(entries, 13u);
}

// DefaultCommand and SplitCommandLine must be inverses for the program path. A plain folder needs
// no quoting, while one with blanks, quotes or a backslash must be quoted so that it splits back
// into the same single word, with "shutdown" as the second.
TEST(RetrieveParams, DefaultCommandStaysOneWord)
{
    EXPECT_EQ(DefaultCommand("/opt/tarvio"), "/opt/tarvio/tarvioupdate");
    std::vector<std::string> words;
    for (const char *folder : {"/opt/my dir", "/opt/it's \"here\"", "/opt/back\\slash"}) {
        ASSERT_TRUE(SplitCommandLine(DefaultCommand(folder) + " shutdown", words)) << folder;
        EXPECT_EQ(words,
                  (std::vector<std::string>{std::string(folder) + "/tarvioupdate", "shutdown"}));
    }
}

TEST(InstallChecks, RefuseValuesThatBreakUnitOrCommandLine)
{
    struct Case
    {
        std::string ServiceParams::*field;
        const char *value;
        bool ok;
    };
    using P = ServiceParams;
    // The service name becomes part of a file name, so a slash, ".." and a leading hyphen are
    // refused. Line breaks are refused because the values go into a file read line by line:
    // "/opt/x\n[Service]" would open a section of its own. A percent sign in the display name is
    // accepted.
    const Case cases[] = {
        {&P::sname, "TarvioUpdate", true},
        {&P::sname, "tarvio-2_x.y:z", true},
        {&P::sname, "a/b", false},
        {&P::sname, "..", false},
        {&P::sname, "a..b", false},
        {&P::sname, "-x", false},
        {&P::sname, "my service", false},
        {&P::displayname, "Line\nbreak", false},
        {&P::displayname, "Tab\there", false},
        {&P::displayname, "Blanks and % are fine", true},
        {&P::command, "/opt/x\n[Service]", false},
        {&P::process, "x\r", false},
        {&P::account, "svc-tarvio", true},
        {&P::account, "root\nUser=x", false},
        {&P::account, "two words", false},
        {&P::dependencies, "network-online.target|Dnscache||", true},
        {&P::dependencies, "../evil||", false},
        {&P::dependencies, "a b||", false},
    };
    for (const Case &c : cases) {
        ServiceParams params;
        // Gives every row a usable command, so the result depends on the field under test. It must
        // come before the next line, which overwrites it in the row that tests the command itself.
        params.command = "/opt/tarvio/tarvioupdate";
        params.*(c.field) = c.value;
        std::vector<std::string> problems;
        EXPECT_EQ(CheckInstallValues(params, problems), c.ok) << c.value;
        EXPECT_EQ(problems.empty(), c.ok) << c.value;
        // A message may quote the refused value, but must stay on one line even when that value
        // holds a line break.
        for (const std::string &problem : problems)
            EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
    }
}

// A name without a unit suffix gets ".service", and "network-online.target" stays as it is. Empty
// parts between the bars are dropped, so the closing "||" adds no unit.
TEST(InstallChecks, DependenciesBecomeUnitNames)
{
    EXPECT_EQ(DependencyUnits("Tcpip|Dnscache||"),
              (std::vector<std::string>{"Tcpip.service", "Dnscache.service"}));
    EXPECT_EQ(DependencyUnits("network-online.target"),
              (std::vector<std::string>{"network-online.target"}));
    EXPECT_TRUE(DependencyUnits("||").empty());
}

TEST(CommandLine, SplitsIntoWordsWithoutAShell)
{
    struct Case
    {
        const char *line;
        std::vector<std::string> words;
    };
    // Inside double quotes a backslash escapes the quote, inside single quotes it is an ordinary
    // character: the sixth row gives a"b and c\d. Shell signs such as ";" and "|" come out as
    // plain words. A pair of quotes with nothing between them is one empty word, but an empty line
    // gives no words.
    const Case cases[] = {
        {"/bin/tv shutdown", {"/bin/tv", "shutdown"}},
        {"  /bin/tv   -x  ", {"/bin/tv", "-x"}},
        {"'/opt/my dir/tv' shutdown", {"/opt/my dir/tv", "shutdown"}},
        {"\"/opt/my dir/tv\"x", {"/opt/my dir/tvx"}}, // quotes join with what follows
        {"/opt/my\\ dir", {"/opt/my dir"}},
        {"\"a\\\"b\" 'c\\d'", {"a\"b", "c\\d"}},
        {"tv $(reboot) ; rm `x` | y", {"tv", "$(reboot)", ";", "rm", "`x`", "|", "y"}},
        {"''", {""}},
        {"", {}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> words;
        EXPECT_TRUE(SplitCommandLine(c.line, words)) << c.line;
        EXPECT_EQ(words, c.words) << c.line;
    }
    std::vector<std::string> words;
    // A quote left open is an error, not a word that runs to the end of the line. What the list
    // holds afterwards is not checked.
    EXPECT_FALSE(SplitCommandLine("'unterminated", words));
    EXPECT_FALSE(SplitCommandLine("\"unterminated", words));
}

// This conversion is more lenient than the check at install: "abc" counts as 0 and " 12abc" as 12,
// where RetrieveParams refuses "abc" and "2.5" for -install.
TEST(Timeout, NumberAtTheStartRoundedHalfToEven)
{
    struct Case
    {
        const char *text;
        bool ok;
        int seconds;
    };
    // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. The result must fit in 16
    // bits: 32767 and -32768 are the last values accepted. "1e400" is too large even for a double
    // and is refused like the others.
    const Case cases[] = {
        {"", true, 0},          {"abc", true, 0},         {"60", true, 60},
        {" 12abc", true, 12},   {"2.5", true, 2},         {"3.5", true, 4},
        {"-1", true, -1},       {"-0.4", true, 0},        {"1e3", true, 1000},
        {"32767", true, 32767}, {"-32768", true, -32768}, {"32768", false, 0},
        {"-32769", false, 0},   {"1e400", false, 0},
    };
    for (const Case &c : cases) {
        // 99 is not an expected result in the table, so a call that returns true without writing
        // the value is noticed.
        std::int16_t seconds = 99;
        EXPECT_EQ(TimeoutSeconds(c.text, seconds), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(seconds, c.seconds) << c.text;
        }
    }
}

TEST(UnitFile, ExecStartWordIsQuotedForSystemd)
{
    EXPECT_EQ(QuoteExecWord("/usr/bin/tarvkeep"), "\"/usr/bin/tarvkeep\"");
    // systemd expands "%" and "$" in ExecStart, so both are doubled to stand for themselves. The
    // quote and the backslash get a backslash in front, as the whole word sits in double quotes.
    EXPECT_EQ(QuoteExecWord("/opt/a b/%n$HOME\"q\\"), "\"/opt/a b/%%n$$HOME\\\"q\\\\\"");
}

// With true as the first argument the other two have no effect. Otherwise the second, a
// configuration folder, is used if it is an absolute path. When it is null or relative, ".config"
// under the home folder takes its place.
TEST(UnitFile, UnitFolderFollowsTheUser)
{
    EXPECT_EQ(DefaultUnitDir(true, "/x", "/root"), "/etc/systemd/system");
    EXPECT_EQ(DefaultUnitDir(false, "/home/u/cfg", "/home/u"), "/home/u/cfg/systemd/user");
    EXPECT_EQ(DefaultUnitDir(false, nullptr, "/home/u"), "/home/u/.config/systemd/user");
    EXPECT_EQ(DefaultUnitDir(false, "relative", "/home/u"), "/home/u/.config/systemd/user");
}

TEST(UnitFile, KeyFileKeepsUnknownLinesAndSetsInPlace)
{
    TempDir dir;
    const std::string path = dir / "x.service";
    // Holds a comment, an empty line and a line that is no key, all of which must survive Load and
    // Save.
    WriteFile(path, "# note\n[Unit]\nAfter=a\n\n[Service]\nExecStart=/x\ngarbage line\n");
    KeyFile file;
    ASSERT_TRUE(file.Load(path));
    // A new key goes after the last entry of its section, ahead of the empty line that separates
    // it from the next one.
    file.Set("Unit", "Description", "d=1");
    file.Set("Service", "ExecStart", "/y -start");
    // A missing section is added at the end of the file, after an empty line.
    file.Set("Install", "WantedBy", "multi-user.target");
    ASSERT_TRUE(file.Save(path));
    EXPECT_EQ(ReadFile(path), "# note\n[Unit]\nAfter=a\nDescription=d=1\n\n[Service]\n"
                              "ExecStart=/y -start\ngarbage line\n\n[Install]\n"
                              "WantedBy=multi-user.target\n");
    // Loads again so that the following checks see what was written. "Description=d=1" must split
    // at the first equals sign only.
    ASSERT_TRUE(file.Load(path));
    EXPECT_EQ(file.Get("Unit", "Description"), "d=1");
    EXPECT_EQ(file.Get("Service", "Missing", "dflt"), "dflt");
    // "After" exists under [Unit], so this shows that the lookup does not fall back to another
    // section.
    EXPECT_EQ(file.Get("Nowhere", "After", "dflt"), "dflt");
    // Save must not leave its temporary file next to the unit.
    EXPECT_FALSE(Exists(path + ".tmp"));
}

TEST(ProxyEnvironment, TakesTheSetProxyVariablesOnly)
{
    // Ends with a null pointer, like the environ array. The empty "http_proxy" counts as not set,
    // and "http_proxyx" shows that the whole name has to match.
    const char *const env[] = {"http_proxy=",
                               "HTTP_PROXY=http://p:1",
                               "http_proxyx=no",
                               "ftp_proxy=http://f",
                               "no_proxy=localhost",
                               "PATH=/bin",
                               nullptr};
    // The name keeps its upper-case spelling. The result does not follow the order of the
    // environment, where HTTP_PROXY comes before no_proxy.
    EXPECT_EQ(ProxyVariables(env),
              (std::vector<EnvVariable>{{"no_proxy", "localhost"}, {"HTTP_PROXY", "http://p:1"}}));
}

TEST(ProxyEnvironment, AnyAtSignMayBeAUserOrPassword)
{
    // A password with an unencoded '/', '#' or '?' ends the authority early for a parser.
    const std::pair<const char *, bool> cases[] = {
        {"http://proxy.lan:3128", false},
        {"http://user:pw@proxy.lan:3128", true},
        {"http://user@proxy.lan:3128/", true},
        {"user:pw@proxy.lan:3128", true},
        {"http://user:p/w@proxy.lan:3128", true},
        {"http://user:p#w@proxy.lan:3128", true},
        {"http://user:p?w@proxy.lan:3128", true},
        {"http://proxy.lan:3128/p@th", true},
        {"localhost,.lan", false},
    };
    for (const auto &[value, secret] : cases)
        EXPECT_EQ(CarriesCredentials({"https_proxy", value}), secret) << value;
}
