// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <functional>
#include <stdexcept>

// The one place every unexpected error of the client goes to. A handler that has no
// handling of its own runs its body through RunTrapped; the reporter shows the error
// and the user decides what happens next.

struct ErrorInfo
{
    long number = 0;
    QString description;
    QString program;
    QString module;
    QString procedure;
    long line = 0;
};

// The reporter's answers; any other value leaves the failed procedure.
enum ErrorAnswer
{
    AnswerEndProgram = 3,
    AnswerRepeat = 4,
    AnswerGoOn = 5,
    AnswerAskAgain = 8
};

class ErrorReporter
{
public:
    virtual ~ErrorReporter() = default;
    virtual int ReportError(const ErrorInfo &error) = 0;
    // Answer "end the program at once".
    virtual void EndProgram() = 0;
};

// An error that knows its number and where it was raised.
class TarvioError : public std::runtime_error
{
public:
    TarvioError(long number, const std::string &description, long line)
        : std::runtime_error(description), m_number(number), m_line(line)
    {}
    long number() const { return m_number; }
    long line() const { return m_line; }

private:
    long m_number;
    long m_line;
};

#define TARVIO_RAISE(number, description) throw TarvioError((number), (description), __LINE__)

// Runs body; an exception goes to the reporter, whose answer decides: repeat runs the
// body again, end stops the program, ask-again reports once more with number -1, and
// every other answer leaves. Returns true when the body ran through. Without a
// reporter the error is written to standard error and the procedure is left.
bool RunTrapped(ErrorReporter *reporter, const QString &module, const QString &procedure, long line,
                const std::function<void()> &body);

#define TARVIO_TRAP(reporter, module, procedure, body)                                             \
    RunTrapped((reporter), QStringLiteral(module), QStringLiteral(procedure), __LINE__, (body))

// The text of an error as the user and the report mail see it.
QString DescribeError(const ErrorInfo &error);

// Without a display: the error goes to a log callback (the status list) and to standard
// error, and the procedure is left.
class ConsoleErrorReporter : public ErrorReporter
{
public:
    using LogFunction = std::function<void(const QString &)>;
    explicit ConsoleErrorReporter(LogFunction log = {}) : m_log(std::move(log)) {}
    int ReportError(const ErrorInfo &error) override;
    void EndProgram() override;

private:
    LogFunction m_log;
};
