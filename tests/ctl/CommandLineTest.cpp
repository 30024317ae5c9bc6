// SPDX-License-Identifier: MIT
#include "CtlCommandLine.h"

#include <gtest/gtest.h>

namespace {

// Splits at blanks and drops empty words, without any shell quoting: quote marks stay part of a
// word, as in --user="bob", and a word with a blank inside cannot be written this way. Tests that
// need one pass a QStringList.
QStringList Words(const char *text)
{
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// An error has one shape: the program, the command if one was already read, the fault, and a
// pointer to the matching help. The texts are compared in full, so a change of wording in the
// parser has to be repeated here.
TEST(CtlCommandLine, WrongCommandLinesGiveOneLineThatNamesTheFault)
{
    struct Case
    {
        const char *arguments;
        const char *expected;
    };
    // Where a word stands decides who is named. In "--json status" the option comes before the
    // command and is judged as the program's own, so the line starts with "tarvioctl:" and points
    // to "tarvioctl --help". In "status --verbose" the command has been read, and both parts name
    // it. Likewise --service is known before the command and unknown after it.
    const Case cases[] = {
        {"frobnicate", "tarvioctl: unknown command 'frobnicate' (see 'tarvioctl --help')"},
        {"--json status", "tarvioctl: unknown option '--json' (see 'tarvioctl --help')"},
        {"status --verbose",
         "tarvioctl status: unknown option '--verbose' (see 'tarvioctl status --help')"},
        {"status -x", "tarvioctl status: unknown option '-x' (see 'tarvioctl status --help')"},
        {"status --json=yes",
         "tarvioctl status: option '--json' takes no value (see 'tarvioctl status --help')"},
        {"status now",
         "tarvioctl status: unexpected argument 'now' (see 'tarvioctl status --help')"},
        {"enable", "tarvioctl enable: missing argument HOST (see 'tarvioctl enable --help')"},
        {"disable --json a",
         "tarvioctl disable: unknown option '--json' (see 'tarvioctl disable --help')"},
        {"login", "tarvioctl login: missing option '--user' (see 'tarvioctl login --help')"},
        {"login --user",
         "tarvioctl login: option '--user' needs a value (NAME) (see 'tarvioctl login --help')"},
        {"login --user=",
         "tarvioctl login: option '--user' needs a NAME of visible characters (see 'tarvioctl "
         "login --help')"},
        {"login --user bob --password secret",
         "tarvioctl login: unknown option '--password' (see 'tarvioctl login --help')"},
        {"update now",
         "tarvioctl update: unexpected argument 'now' (see 'tarvioctl update --help')"},
        {"check --json", "tarvioctl check: unknown option '--json' (see 'tarvioctl check --help')"},
        // Names tarvio.ini would give back changed (the shell's words keep no blanks here).
        {"login --user=\"bob\"",
         "tarvioctl login: the user name is enclosed in quotes; tarvio.ini cannot keep it as "
         "given (see 'tarvioctl login --help')"},
        {"set", "tarvioctl set: missing argument KEY (see 'tarvioctl set --help')"},
        {"set UpdateInterval",
         "tarvioctl set: missing argument VALUE (see 'tarvioctl set --help')"},
        {"get UpdateInterval Firewall",
         "tarvioctl get: unexpected argument 'Firewall' (see 'tarvioctl get --help')"},
        {"set Interval 5",
         "tarvioctl set: unknown setting 'Interval'; the settings are UpdateInterval, Firewall, "
         "LogStatus, MinStart, AskRouter, PasswordStore, MakerServer, ProviderAPI (see 'tarvioctl "
         "set "
         "--help')"},
        {"--service=../etc status",
         "tarvioctl: '../etc' is no service name (see 'tarvioctl --help')"},
        {"--service= status", "tarvioctl: '' is no service name (see 'tarvioctl --help')"},
        {"--service status --service",
         "tarvioctl status: unknown option '--service' (see 'tarvioctl status --help')"},
        {"domains --json --quiet",
         "tarvioctl domains: --json and --quiet exclude each other (see 'tarvioctl domains "
         "--help')"},
    };
    for (const Case &c : cases) {
        const CtlParseResult result = ParseCtlArguments(Words(c.arguments));
        EXPECT_FALSE(result.request) << c.arguments;
        // Compared as std::string, so that a mismatch is printed as readable text.
        EXPECT_EQ(result.error.toStdString(), c.expected) << c.arguments;
        EXPECT_FALSE(result.error.contains(QLatin1Char('\n'))) << c.arguments;
    }
}

// User names that tarvio.ini would give back changed are refused before anything is
// stored; the password is read only after this.
TEST(CtlCommandLine, RefusesUserNamesTarvioIniCannotKeep)
{
    // A blank at either end, enclosing quotes and 255 characters are refused. The accepted list
    // below holds the near misses: a quote or a blank inside the name, and 254 characters, so the
    // longest name that passes has 254.
    const QString refused[] = {QStringLiteral(" bob"), QStringLiteral("bob "),
                               QStringLiteral("'bob'"), QString(255, QLatin1Char('b'))};
    for (const QString &user : refused) {
        // Given as a list, since Words() would drop the outer blank of " bob" and the fault under
        // test with it.
        const CtlParseResult result =
            ParseCtlArguments({QStringLiteral("login"), QStringLiteral("--user"), user,
                               QStringLiteral("--password-stdin")});
        EXPECT_FALSE(result.request) << user.toStdString();
        EXPECT_TRUE(result.error.contains(QStringLiteral("tarvio.ini cannot keep it")))
            << user.toStdString();
    }
    // --password-stdin is left out here: a user name alone is enough for a login request.
    for (const QString &user :
         {QStringLiteral("o'brien"), QStringLiteral("two words"), QString(254, QLatin1Char('b'))})
        EXPECT_TRUE(
            ParseCtlArguments({QStringLiteral("login"), QStringLiteral("--user"), user}).request)
            << user.toStdString();
}

// set takes a key in any letter case and a value within the key's bounds, and carries
// both as tarvio.ini keeps them.
TEST(CtlCommandLine, SetTakesValuesWithinTheirBounds)
{
    struct Case
    {
        const char *arguments;
        const char *key;
        const char *value; // nullptr: refused
    };
    const Case cases[] = {
        {"set updateinterval 10", "UpdateInterval", "10"},
        {"set UpdateInterval 999", "UpdateInterval", "999"},
        {"set UpdateInterval 1", "UpdateInterval", "1"},
        {"set UpdateInterval 0", "UpdateInterval", nullptr},
        {"set UpdateInterval 1000", "UpdateInterval", nullptr},
        {"set UpdateInterval 5.5", "UpdateInterval", nullptr},
        {"set UpdateInterval ten", "UpdateInterval", nullptr},
        {"set FIREWALL on", "Firewall", "1"},
        {"set Firewall No", "Firewall", "0"},
        {"set LogStatus true", "LogStatus", "1"},
        {"set MinStart 0", "MinStart", "0"},
        {"set MinStart maybe", "MinStart", nullptr},
        {"set MakerServer http://127.0.0.1:8080/", "MakerServer", "http://127.0.0.1:8080"},
        {"set ProviderAPI https://api.example.net", "ProviderAPI", "https://api.example.net"},
        {"set MakerServer ftp://127.0.0.1", "MakerServer", nullptr},
        {"set MakerServer http://127.0.0.1/tarvio", "MakerServer", nullptr},
        {"set MakerServer http://127.0.0.1/?x=1", "MakerServer", nullptr},
        {"set MakerServer http://user@127.0.0.1", "MakerServer", nullptr},
        {"set MakerServer 127.0.0.1:8080", "MakerServer", nullptr},
    };
    for (const Case &c : cases) {
        const CtlParseResult result = ParseCtlArguments(Words(c.arguments));
        // In a refused row, key is the setting that the message has to name right after the
        // command; the rest of the text is left open. The continue keeps the checks below from
        // dereferencing an unset request.
        if (!c.value) {
            EXPECT_FALSE(result.request) << c.arguments;
            EXPECT_TRUE(result.error.startsWith(QStringLiteral("tarvioctl set: ") +
                                                QLatin1String(c.key) + QLatin1Char(' ')))
                << result.error.toStdString();
            continue;
        }
        ASSERT_TRUE(result.request) << c.arguments << result.error.toStdString();
        EXPECT_EQ(result.request->command, CtlCommand::Set);
        EXPECT_EQ(result.request->key, QLatin1String(c.key)) << c.arguments;
        EXPECT_EQ(result.request->value, QLatin1String(c.value)) << c.arguments;
    }
    // get brings its key into the same spelling as set does. It may also stand without one, which
    // is no error and leaves the key empty.
    EXPECT_EQ(ParseCtlArguments(Words("get minstart")).request->key, QStringLiteral("MinStart"));
    EXPECT_TRUE(ParseCtlArguments(Words("get")).request->key.isEmpty());
}

TEST(CtlCommandLine, ReadsCommandsOptionsAndOperands)
{
    // Checks that there was no error and hands back the request. With value_or() a failed parse
    // goes on with a default request, where dereferencing an unset optional would be undefined
    // behaviour.
    auto parse = [](const QStringList &arguments) {
        const CtlParseResult result = ParseCtlArguments(arguments);
        EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        return result.request.value_or(CtlRequest());
    };
    const CtlRequest login = parse(Words("login --user=bob --password-stdin"));
    EXPECT_EQ(login.command, CtlCommand::Login);
    EXPECT_EQ(login.user, QStringLiteral("bob"));
    EXPECT_TRUE(login.passwordStdin);
    // The parser notes the flag and leaves the password empty; reading it is a later step.
    EXPECT_TRUE(login.password.isEmpty());
    EXPECT_EQ(parse(Words("login --user bob")).user, QStringLiteral("bob"));

    const CtlRequest enable = parse(Words("enable Home.Example.net nas.example.net"));
    EXPECT_EQ(enable.command, CtlCommand::Enable);
    // The names keep their order and the letter case in which they were typed.
    EXPECT_EQ(enable.hosts,
              (QStringList{QStringLiteral("Home.Example.net"), QStringLiteral("nas.example.net")}));
    // After "--" a name that starts with a dash is an operand.
    EXPECT_EQ(
        parse({QStringLiteral("disable"), QStringLiteral("--"), QStringLiteral("-odd")}).hosts,
        QStringList{QStringLiteral("-odd")});
    // No command at all: the status.
    const CtlRequest bare = parse({});
    EXPECT_EQ(bare.command, CtlCommand::Status);
    EXPECT_FALSE(bare.json);

    EXPECT_TRUE(parse(Words("status --json")).json);
    EXPECT_TRUE(parse(Words("domains -q")).quiet);
    EXPECT_EQ(parse(Words("domains")).command, CtlCommand::Domains);
    EXPECT_FALSE(parse(Words("domains")).fetch);
    const CtlRequest fetch = parse(Words("domains --fetch --json"));
    EXPECT_TRUE(fetch.fetch && fetch.json);
    EXPECT_EQ(parse(Words("check")).command, CtlCommand::Check);
    EXPECT_EQ(parse(Words("update")).command, CtlCommand::Update);

    // --service before the command names whose settings; its default is TarvioUpdate.
    EXPECT_FALSE(ParseCtlArguments(Words("status")).service);
    // Without an equals sign --service takes no value: had it taken the next word, "set" would be
    // the service and UpdateInterval an unknown command. A name has to be joined with "=", as
    // below.
    const CtlParseResult service = ParseCtlArguments(Words("--service set UpdateInterval 10"));
    EXPECT_EQ(service.service, QStringLiteral("TarvioUpdate"));
    EXPECT_EQ(service.request.value_or(CtlRequest()).value, QStringLiteral("10"));
    const CtlParseResult named = ParseCtlArguments(Words("--service=Dyn-2.home"));
    EXPECT_EQ(named.service, QStringLiteral("Dyn-2.home"));
    // Fatal, since request is dereferenced next. A service with no command behind it still gives
    // the status request.
    ASSERT_TRUE(named.request);
    EXPECT_EQ(named.request->command, CtlCommand::Status);
}

// run is no request: its words are forwarded as typed, the window's command words with
// their dashes included; only a help option of its own is read.
TEST(CtlCommandLine, RunKeepsItsWordsForTheRunningClient)
{
    // The forwarded words come back with one blank between them. For a bare run the result has to
    // be a set but empty text: an unset optional would not compare equal to it, and unset is what
    // the help case below gives.
    const struct
    {
        const char *line;
        const char *forwarded;
    } cases[] = {
        {"run", ""},
        {"run shutdown", "shutdown"},
        {"run SHUTDOWN", "SHUTDOWN"},
        {"run -systray", "-systray"},
        {"run shutdown now", "shutdown now"},
        {"run --json", "--json"},
    };
    for (const auto &c : cases) {
        const CtlParseResult result = ParseCtlArguments(Words(c.line));
        EXPECT_TRUE(result.error.isEmpty()) << c.line;
        EXPECT_FALSE(result.request) << c.line;
        EXPECT_EQ(result.run, QLatin1String(c.forwarded)) << c.line;
    }
    const CtlParseResult help = ParseCtlArguments(Words("run --help"));
    // run stays unset here, unlike after a bare run, so a caller can tell a request for help from
    // an empty text to forward.
    EXPECT_FALSE(help.run);
    EXPECT_TRUE(help.output.startsWith(QStringLiteral("Usage: tarvioctl run [shutdown]\n")));
    EXPECT_EQ(CtlHelp(QStringLiteral("run")), help.output);
}

TEST(CtlCommandLine, HelpAndVersionAreTextsNotRequests)
{
    // Help wins over missing parts: "enable --help" lacks its HOST and still gives no error. In
    // "login --user x -h" the option is found behind another option and its value.
    for (const char *arguments : {"--help", "-h", "enable --help", "login --user x -h"}) {
        const CtlParseResult result = ParseCtlArguments(Words(arguments));
        EXPECT_FALSE(result.request) << arguments;
        EXPECT_TRUE(result.error.isEmpty()) << arguments;
        EXPECT_TRUE(result.output.startsWith(QStringLiteral("Usage: tarvioctl"))) << arguments;
    }
    EXPECT_TRUE(ParseCtlArguments(Words("enable -h"))
                    .output.startsWith(QStringLiteral("Usage: tarvioctl enable HOST...\n")));
    EXPECT_TRUE(ParseCtlArguments(Words("-V")).output.startsWith(QStringLiteral("tarvioctl ")));
    // Every command the program's help lists has a help of its own.
    const QString help = CtlHelp();
    // A command without options has no trailing space in its usage line.
    EXPECT_TRUE(
        CtlHelp(QStringLiteral("update")).startsWith(QStringLiteral("Usage: tarvioctl update\n")));
    // The list is written out by hand, so a new command has to be added here to be covered. The
    // line break and two blanks in front make sure that the name opens an entry and is not just a
    // word in some sentence of the help.
    for (const char *command : {"status", "login", "domains", "enable", "disable", "check",
                                "update", "get", "set", "hosts"}) {
        EXPECT_TRUE(help.contains(QStringLiteral("\n  ") + QLatin1String(command))) << command;
        EXPECT_TRUE(CtlHelp(QLatin1String(command))
                        .startsWith(QStringLiteral("Usage: tarvioctl ") + QLatin1String(command)))
            << command;
    }
}

// Every value of a host is checked before a password is asked for or anything stored:
// one line that names the fault, under the command's own name.
TEST(CtlCommandLine, HostsRefusesWhatCannotMakeAHost)
{
    struct Case
    {
        const char *arguments;
        const char *problem; // what follows "tarvioctl hosts: "
    };
    // A bad value is reported as option, colon and reason ("--server: the server is missing"); an
    // option that does not suit the protocol or action is named without the colon. A dyndns2 host
    // takes --server, a url host --url with {address} or {address6}. Slashes around --success mark
    // a regular expression: /(/ is the pattern "(", which does not compile. --family both needs
    // {address6} in the URL, and {password} in it needs https. set checks the URL even when no
    // --protocol comes with it.
    const Case cases[] = {
        {"hosts", "missing argument ACTION"},
        {"hosts move a.example",
         "unknown action 'move'; the actions are add, set, remove and list"},
        {"hosts add", "missing argument NAME"},
        {"hosts add --protocol dyndns2 --server s.example", "missing argument NAME"},
        {"hosts remove", "missing argument NAME"},
        {"hosts list a.example", "unexpected argument 'a.example'"},
        {"hosts add a b", "unexpected argument 'b'"},
        {"hosts add a..example --protocol dyndns2 --server s.example",
         "'a..example' cannot be a host: the host name has an empty label"},
        {"hosts remove a/b", "'a/b' cannot be a host: the host name holds \"/\"; only letters, "
                             "digits, '-', '_' and '.' may stand in one"},
        {"hosts add a.example", "missing option '--protocol'"},
        {"hosts add a.example --protocol ftp",
         "unknown protocol 'ftp'; the protocols are dyndns2 and url"},
        {"hosts add a.example --protocol dyndns2", "--server: the server is missing"},
        {"hosts add a.example --protocol dyndns2 --server https://s.example/?a=1",
         "--server: the server is neither a host name (with an optional port) nor an http or "
         "https address without a query"},
        {"hosts add a.example --protocol dyndns2 --server s.example --url "
         "https://u.example/{address}",
         "--url does not go with a dyndns2 host; it takes --server"},
        {"hosts add a.example --protocol dyndns2 --server s.example --success OK",
         "--success does not go with a dyndns2 host; it takes --server"},
        {"hosts add a.example --protocol url", "--url: the update URL is missing"},
        {"hosts add a.example --protocol url --url https://u.example/update",
         "--url: the URL holds neither {address} nor {address6}"},
        {"hosts add a.example --protocol url --url ftp://u.example/{address}",
         "--url: the URL is not an http or https address"},
        {"hosts add a.example --protocol url --url https://u.example/{address} --server s.example",
         "--server does not go with a url host; its server is in --url"},
        {"hosts add a.example --protocol url --url https://u.example/{address} --success /(/",
         "--success: the regular expression does not compile: missing closing parenthesis"},
        {"hosts add a.example --protocol dyndns2 --server s.example --family ipv5",
         "unknown family 'ipv5'; the families are ipv4, ipv6 and both"},
        {"hosts add a.example --protocol dyndns2 --server s.example --password-stdin",
         "--password-stdin goes with --user, or with a URL that holds {password}"},
        {"hosts add a.example --protocol url --url http://u.example/{password}/{address}",
         "--url: a URL with {password} goes over https only, never in the clear to u.example"},
        {"hosts add a.example --protocol dyndns2 --server s.example --user=\"bob\"",
         "--user: the user name is enclosed in quotes"},
        {"hosts add a.example --protocol dyndns2 --server s.example --user bob:x",
         "--user: the user name holds a colon, which a login over HTTP cannot carry"},
        {"hosts add a.example --protocol url --url https://u.example/{address} --family both",
         "--url: the update URL has no {address6}, so the IPv6 address could not be sent"},
        {"hosts add a.example --protocol dyndns2 --server s.example --password x",
         "unknown option '--password'"},
        {"hosts add a.example --protocol dyndns2 --server s.example --json",
         "option '--json' does not go with 'hosts add'"},
        {"hosts set a.example", "nothing to change; give the options to change"},
        {"hosts set a.example --server s.example --url https://u.example/{address} "
         "--protocol url",
         "--server does not go with a url host; its server is in --url"},
        {"hosts set a.example --url https://u.example/", "--url: the URL holds neither "
                                                         "{address} nor {address6}"},
        {"hosts remove a.example --user bob", "option '--user' does not go with 'hosts remove'"},
        {"hosts list --protocol url", "option '--protocol' does not go with 'hosts list'"},
    };
    for (const Case &c : cases) {
        const CtlParseResult result = ParseCtlArguments(Words(c.arguments));
        EXPECT_FALSE(result.request) << c.arguments;
        // The program, the command and the help pointer are added here. The action is not part of
        // them: a fault in "hosts add" is reported under "tarvioctl hosts" as well.
        EXPECT_EQ(result.error.toStdString(),
                  std::string("tarvioctl hosts: ") + c.problem + " (see 'tarvioctl hosts --help')")
            << c.arguments;
    }
}

// The options are compared as a whole with an object in which just the expected fields were set. A
// field that the parser filled on its own, such as a default family, would make the test fail.
TEST(CtlCommandLine, HostsCarriesOnlyTheOptionsGiven)
{
    auto parse = [](const char *arguments) {
        const CtlParseResult result = ParseCtlArguments(Words(arguments));
        EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        return result.request.value_or(CtlRequest());
    };
    // Both ways to give a value occur, --protocol=url and --family both. The URL holds equals
    // signs and an ampersand of its own and has to arrive whole.
    const CtlRequest add = parse("hosts add Home.example --protocol=url --url "
                                 "https://u.example/?ip={address}&ip6={address6} --success "
                                 "good,updated --family both --user bob --password-stdin");
    EXPECT_EQ(add.command, CtlCommand::Hosts);
    EXPECT_EQ(add.hostsAction, HostsAction::Add);
    EXPECT_EQ(add.hostName, QStringLiteral("Home.example"));
    UserHostOptions expected;
    expected.protocol = UserHost::Protocol::Url;
    expected.urlTemplate = QStringLiteral("https://u.example/?ip={address}&ip6={address6}");
    expected.success = QStringLiteral("good,updated");
    expected.family = UserHost::Family::Both;
    expected.user = QStringLiteral("bob");
    EXPECT_TRUE(add.options == expected);
    // This add has both things that call for a password, a user and --password-stdin; each is
    // tried alone further down. It also counts as a writing request, unlike the list at the end.
    EXPECT_TRUE(add.passwordStdin && CtlRequestTakesPassword(add) && CtlRequestWrites(add));

    // set: the others stay unset, so that they stay as stored; a user means a password.
    const CtlRequest set = parse("hosts set home.example --family ipv6");
    UserHostOptions family;
    family.family = UserHost::Family::IPv6;
    EXPECT_TRUE(set.options == family);
    // Changing the family alone involves no login, so no password is wanted. A user or
    // --password-stdin brings one in for set, and so does a user given to add.
    EXPECT_FALSE(CtlRequestTakesPassword(set));
    EXPECT_TRUE(CtlRequestTakesPassword(parse("hosts set home.example --user eve")));
    EXPECT_TRUE(CtlRequestTakesPassword(parse("hosts set home.example --password-stdin")));
    EXPECT_TRUE(CtlRequestTakesPassword(
        parse("hosts add d.example --protocol dyndns2 --server s.example --user eve")));

    const CtlRequest list = parse("hosts list --json");
    EXPECT_EQ(list.hostsAction, HostsAction::List);
    // --json goes with list, while the cases above refuse it for add.
    EXPECT_TRUE(list.json);
    EXPECT_FALSE(CtlRequestWrites(list));
    EXPECT_EQ(parse("hosts remove x.example").hostsAction, HostsAction::Remove);
}

} // namespace
