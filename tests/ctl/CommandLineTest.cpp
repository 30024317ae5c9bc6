// SPDX-License-Identifier: MIT
#include "CtlCommandLine.h"

#include <gtest/gtest.h>

namespace {

QStringList Words(const char *text)
{
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

TEST(CtlCommandLine, WrongCommandLinesGiveOneLineThatNamesTheFault)
{
    struct Case
    {
        const char *arguments;
        const char *expected;
    };
    const Case cases[] = {
        {"", "tarvioctl: missing command (see 'tarvioctl --help')"},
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
        {"disable a b",
         "tarvioctl disable: unexpected argument 'b' (see 'tarvioctl disable --help')"},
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
        {"domains --json --quiet",
         "tarvioctl domains: --json and --quiet exclude each other (see 'tarvioctl domains "
         "--help')"},
    };
    for (const Case &c : cases) {
        const CtlParseResult result = ParseCtlArguments(Words(c.arguments));
        EXPECT_FALSE(result.request) << c.arguments;
        EXPECT_EQ(result.error.toStdString(), c.expected) << c.arguments;
        EXPECT_FALSE(result.error.contains(QLatin1Char('\n'))) << c.arguments;
    }
}

TEST(CtlCommandLine, ReadsCommandsOptionsAndOperands)
{
    auto parse = [](const QStringList &arguments) {
        const CtlParseResult result = ParseCtlArguments(arguments);
        EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        return result.request.value_or(CtlRequest());
    };
    const CtlRequest login = parse(Words("login --user=bob --password-stdin"));
    EXPECT_EQ(login.command, CtlCommand::Login);
    EXPECT_EQ(login.user, QStringLiteral("bob"));
    EXPECT_TRUE(login.passwordStdin);
    EXPECT_TRUE(login.password.isEmpty());
    EXPECT_EQ(parse(Words("login --user bob")).user, QStringLiteral("bob"));

    const CtlRequest enable = parse(Words("enable Home.Example.net"));
    EXPECT_EQ(enable.command, CtlCommand::Enable);
    EXPECT_EQ(enable.host, QStringLiteral("Home.Example.net"));
    // After "--" a name that starts with a dash is an operand.
    EXPECT_EQ(parse({QStringLiteral("disable"), QStringLiteral("--"), QStringLiteral("-odd")}).host,
              QStringLiteral("-odd"));

    EXPECT_TRUE(parse(Words("status --json")).json);
    EXPECT_TRUE(parse(Words("domains -q")).quiet);
    EXPECT_EQ(parse(Words("domains")).command, CtlCommand::Domains);
    EXPECT_FALSE(parse(Words("domains")).fetch);
    const CtlRequest fetch = parse(Words("domains --fetch --json"));
    EXPECT_TRUE(fetch.fetch && fetch.json);
    EXPECT_EQ(parse(Words("check")).command, CtlCommand::Check);
    EXPECT_EQ(parse(Words("update")).command, CtlCommand::Update);
}

TEST(CtlCommandLine, HelpAndVersionAreTextsNotRequests)
{
    for (const char *arguments : {"--help", "-h", "enable --help", "login --user x -h"}) {
        const CtlParseResult result = ParseCtlArguments(Words(arguments));
        EXPECT_FALSE(result.request) << arguments;
        EXPECT_TRUE(result.error.isEmpty()) << arguments;
        EXPECT_TRUE(result.output.startsWith(QStringLiteral("Usage: tarvioctl"))) << arguments;
    }
    EXPECT_TRUE(ParseCtlArguments(Words("enable -h"))
                    .output.startsWith(QStringLiteral("Usage: tarvioctl enable HOST\n")));
    EXPECT_TRUE(ParseCtlArguments(Words("-V")).output.startsWith(QStringLiteral("tarvioctl ")));
    // Every command the program's help lists has a help of its own.
    const QString help = CtlHelp();
    // A command without options has no trailing space in its usage line.
    EXPECT_TRUE(
        CtlHelp(QStringLiteral("update")).startsWith(QStringLiteral("Usage: tarvioctl update\n")));
    for (const char *command :
         {"status", "login", "domains", "enable", "disable", "check", "update"}) {
        EXPECT_TRUE(help.contains(QStringLiteral("\n  ") + QLatin1String(command))) << command;
        EXPECT_TRUE(CtlHelp(QLatin1String(command))
                        .startsWith(QStringLiteral("Usage: tarvioctl ") + QLatin1String(command)))
            << command;
    }
}

} // namespace
