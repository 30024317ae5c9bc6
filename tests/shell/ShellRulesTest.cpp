// SPDX-License-Identifier: MIT
#include "ShellRules.h"
#include "ErrorReport.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Compares the shell's text and decision functions with fixed expected values, then checks how
// trapped errors are handled. In the later tests TARVIO_TRAP runs a lambda, passes an exception it
// throws to a reporter, and lets the reporter's number decide whether the lambda runs again, is
// left, or the program ends. ScriptedReporter plays the person answering, while
// ConsoleErrorReporter is checked with a callback that collects its text.
TEST(ShellRules, ArgumentTextIsEveryArgumentAfterTheProgramJoined)
{
    // The first element is the program's own name, as in main's argv, so a count of 1 means there
    // are no arguments and the text is empty.
    const char *none[] = {"tarvioupdate"};
    EXPECT_EQ(ArgumentText(1, none), QString());
    const char *two[] = {"tarvioupdate", "shutdown", "now"};
    EXPECT_EQ(ArgumentText(3, two), QStringLiteral("shutdown now"));
    // Qt's own options are part of the text: they are read before Qt strips them.
    const char *qtOption[] = {"tarvioupdate", "-style", "fusion"};
    EXPECT_EQ(ArgumentText(3, qtOption), QStringLiteral("-style fusion"));
}

TEST(ShellRules, SecondCopyActivatesOnlyAHiddenWindowOrWhenGivenArguments)
{
    // The first parameter is true while the window is visible. A visible window with no arguments
    // is the one combination that does nothing.
    EXPECT_FALSE(SecondCopyShouldActivate(true, QString()));
    EXPECT_TRUE(SecondCopyShouldActivate(false, QString()));
    EXPECT_TRUE(SecondCopyShouldActivate(true, QStringLiteral("-systray")));
    EXPECT_TRUE(SecondCopyShouldActivate(false, QStringLiteral("shutdown")));
}

TEST(ShellRules, CloseEndsOnlyOnSessionEndTaskManagerOrShutdown)
{
    EXPECT_FALSE(CloseProceeds(CloseReason::User, false));
    EXPECT_FALSE(CloseProceeds(CloseReason::Code, false));
    EXPECT_TRUE(CloseProceeds(CloseReason::User, true));
    EXPECT_TRUE(CloseProceeds(CloseReason::SessionEnd, false));
    EXPECT_TRUE(CloseProceeds(CloseReason::TaskManager, false));
}

TEST(ShellRules, TrayTextsAreCutToCapacityLessOne)
{
    const QString long300(300, QLatin1Char('x'));
    EXPECT_EQ(CutToCapacity(QString(200, QLatin1Char('t')), TipCapacity).size(), 127);
    EXPECT_EQ(CutToCapacity(long300, BalloonTextCapacity).size(), 255);
    EXPECT_EQ(CutToCapacity(long300, BalloonTitleCapacity).size(), 63);
    EXPECT_EQ(CutToCapacity(QStringLiteral("Tarvio Update"), TipCapacity),
              QStringLiteral("Tarvio Update"));
    EXPECT_EQ(CutToCapacity(QString(127, QLatin1Char('t')), TipCapacity).size(), 127);
}

TEST(ShellRules, NotificationBodyHasPlainLineEndsAndNoTrailingBlanks)
{
    const struct
    {
        const char *message;
        const char *body;
    } cases[] = {
        // The update run's summary as the engine writes it.
        {"Current IP: 203.0.113.7\r\n\r\nUpdated: localhost 127.0.0.2 \r\n\r\n",
         "Current IP: 203.0.113.7\n\nUpdated: localhost 127.0.0.2"},
        {"New IP detected (203.0.113.7).", "New IP detected (203.0.113.7)."},
        {"a\rb\n\n  c\t\r\n", "a\nb\n\n  c"},
        {"\r\n \r\n", ""},
    };
    // In "a\rb\n\n  c\t\r\n" the lone carriage return becomes a line feed, the empty line and the
    // two spaces before c stay, and the tab and line end after c go. Text of blanks alone comes
    // out empty.
    for (const auto &c : cases)
        EXPECT_EQ(NotificationBody(QString::fromUtf8(c.message)), QString::fromUtf8(c.body))
            << c.message;
}

TEST(ShellRules, TitleShowsVersionWithoutLeadingZeros)
{
    EXPECT_EQ(WindowTitle(1, 8, 4), QStringLiteral("Tarvio Update v1.8.4"));
    EXPECT_EQ(WindowTitle(2, 10, 0), QStringLiteral("Tarvio Update v2.10.0"));
}

TEST(ShellRules, BrowserPathFromCommand)
{
    const struct
    {
        const char *command;
        const char *path;
    } cases[] = {
        {R"("C:\Program Files\Web\browser.exe" -nohome "%1")",
         R"(C:\Program Files\Web\browser.exe)"},
        {R"(C:\Program Files\Web\browser.exe %1)", R"(C:\Program Files\Web\browser.exe)"},
        {R"(C:\Program Files\Web\browser.exe)", R"(C:\Program Files\Web\browser.exe)"},
        {"/usr/bin/firefox %u", "/usr/bin/firefox"},
        {"/opt/My Browser/bin/browse", "/opt/My Browser/bin/browse"},
        {"firefox %u", "firefox %u"},
        {R"("unterminated quote)", R"("unterminated quote)"},
        {"", ""},
    };
    // A quoted path is taken from between its quotes. Without quotes a space cannot simply end the
    // path, since "C:\Program Files" and "My Browser" contain one, and yet " %1" and " %u" must
    // go. A bare "firefox %u" and an unclosed quote come back unchanged.
    for (const auto &c : cases)
        EXPECT_EQ(BrowserPathFromCommand(QString::fromUtf8(c.command)), QString::fromUtf8(c.path))
            << c.command;
}

TEST(ShellRules, IntervalSpinnerStepsWithinBounds)
{
    EXPECT_EQ(StepInterval(QStringLiteral("5"), 1, 1, 999), QStringLiteral("6"));
    EXPECT_EQ(StepInterval(QStringLiteral("1"), -1, 1, 999), QStringLiteral("1"));
    EXPECT_EQ(StepInterval(QStringLiteral("999"), 1, 1, 999), QStringLiteral("999"));
    EXPECT_EQ(StepInterval(QStringLiteral("3"), 1, 5, 999), QStringLiteral("5"));
    EXPECT_EQ(StepInterval(QStringLiteral("abc"), 1, 5, 999), QStringLiteral("5"));
    // The text is the largest 32-bit signed number; adding 1 in an int would overflow, so the sum
    // must not wrap before it is limited to 999.
    EXPECT_EQ(StepInterval(QStringLiteral("2147483647"), 1, 1, 999), QStringLiteral("999"));
}

// A reporter that answers from a script and records what it was told.
class ScriptedReporter : public ErrorReporter
{
public:
    explicit ScriptedReporter(std::vector<int> answers) : m_answers(std::move(answers)) {}
    int ReportError(const ErrorInfo &error) override
    {
        reports.push_back(error);
        // With the script used up the answer is 0, which leaves the procedure, so a short script
        // cannot cause endless repeats.
        const int answer = m_answers.empty() ? 0 : m_answers.front();
        if (!m_answers.empty())
            m_answers.erase(m_answers.begin());
        return answer;
    }
    // Counts the call instead of ending the process, so the test can go on and check it.
    void EndProgram() override { ++ended; }

    std::vector<ErrorInfo> reports;
    int ended = 0;

private:
    std::vector<int> m_answers;
};

TEST(ErrorReport, AnswersDecideWhatTheTrappedProcedureDoes)
{
    const struct
    {
        std::vector<int> answers;
        int failures;
        int expectedRuns;
        bool expectedResult;
        int expectedEnded;
    } cases[] = {
        {{AnswerRepeat}, 1, 2, true, 0},     // repeat: the second run succeeds
        {{AnswerGoOn}, 1, 1, false, 0},      // go on: the procedure is left
        {{0}, 1, 1, false, 0},               // any other answer: left
        {{AnswerEndProgram}, 1, 1, false, 1} // end the program
    };
    for (const auto &c : cases) {
        ScriptedReporter reporter(c.answers);
        int runs = 0;
        const bool ran = TARVIO_TRAP(&reporter, "frmTarvio", "cmdHide_Click", [&] {
            // runs++ compares the old value: with one failure the first run tests 0 < 1 and
            // throws, and a repeat tests 1 < 1 and returns normally, leaving runs at 2.
            if (runs++ < c.failures)
                throw std::runtime_error("boom");
        });
        EXPECT_EQ(runs, c.expectedRuns);
        EXPECT_EQ(ran, c.expectedResult);
        EXPECT_EQ(reporter.ended, c.expectedEnded);
    }
}

TEST(ErrorReport, ReportCarriesProgramModuleProcedureAndNumber)
{
    // The first answer brings the same error back for a second report, and the 0 then ends the
    // questions.
    ScriptedReporter reporter({AnswerAskAgain, 0});
    TARVIO_TRAP(&reporter, "clsINI", "URL[Let]", [] { TARVIO_RAISE(53, "File not found"); });
    ASSERT_EQ(reporter.reports.size(), 2u);
    const ErrorInfo &first = reporter.reports[0];
    EXPECT_EQ(first.number, 53);
    EXPECT_EQ(first.description, QStringLiteral("File not found"));
    EXPECT_EQ(first.program, QStringLiteral("TarvioUpdate"));
    EXPECT_EQ(first.module, QStringLiteral("clsINI"));
    EXPECT_EQ(first.procedure, QStringLiteral("URL[Let]"));
    EXPECT_GT(first.line, 0);
    // Answer 8 asks again with the number set to -1.
    EXPECT_EQ(reporter.reports[1].number, -1);
}

TEST(ErrorReport, ConsoleReporterLogsAndLeaves)
{
    QStringList logged;
    ConsoleErrorReporter reporter([&](const QString &text) { logged << text; });
    int runs = 0;
    EXPECT_FALSE(TARVIO_TRAP(&reporter, "frmTarvio", "Form_Load", [&] {
        ++runs;
        // A plain standard exception is trapped as well as one from TARVIO_RAISE, and its what()
        // text has to reach the log.
        throw std::runtime_error("disk gone");
    }));
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains(QStringLiteral("disk gone")));
    EXPECT_TRUE(logged[0].contains(QStringLiteral("frmTarvio.Form_Load")));
}

} // namespace
