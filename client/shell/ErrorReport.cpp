// SPDX-License-Identifier: MIT
#include "ErrorReport.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

namespace {

// Turns exceptions into reports and carries out the answer. RunTrapped catches whatever its body
// throws, Describe fills an ErrorInfo from it, and the reporter's return value decides whether the
// body runs again, the program ends or the procedure is left.
constexpr long UnknownErrorNumber = 440; // "automation error", the catch-all number

ErrorInfo Describe(const std::exception *caught, const QString &module, const QString &procedure,
                   long line)
{
    ErrorInfo info;
    info.program = QStringLiteral("TarvioUpdate");
    info.module = module;
    info.procedure = procedure;
    info.line = line;
    info.number = UnknownErrorNumber;
    // The cast gives null for foreign exceptions and for a null pointer, so those keep number 440
    // and the line of the trap; a TarvioError brings its own number and line.
    if (const auto *own = dynamic_cast<const TarvioError *>(caught)) {
        info.number = own->number();
        info.line = own->line();
    }
    info.description =
        caught ? QString::fromLocal8Bit(caught->what()) : QStringLiteral("Unknown error");
    return info;
}

} // namespace

QString DescribeError(const ErrorInfo &error)
{
    return QStringLiteral("Error %1 (%2) in %3.%4.%5, line %6")
        .arg(error.number)
        .arg(error.description, error.program, error.module, error.procedure)
        .arg(error.line);
}

bool RunTrapped(ErrorReporter *reporter, const QString &module, const QString &procedure, long line,
                const std::function<void()> &body)
{
    // Repeating runs the body from its beginning, so whatever it did before the error is done
    // again.
    for (;;) {
        ErrorInfo info;
        try {
            body();
            return true;
        } catch (const std::exception &caught) {
            info = Describe(&caught, module, procedure, line);
        } catch (...) {
            info = Describe(nullptr, module, procedure, line);
        }
        if (!reporter) {
            std::fprintf(stderr, "%s\n", qPrintable(DescribeError(info)));
            return false;
        }
        int answer = reporter->ReportError(info);
        while (answer == AnswerAskAgain) {
            // The number stays -1 for all further rounds, while description and place are kept.
            info.number = -1;
            answer = reporter->ReportError(info);
        }
        switch (answer) {
        case AnswerRepeat:
            continue;
        case AnswerEndProgram:
            reporter->EndProgram();
            return false;
        default:
            // C++ cannot resume after the failed statement: going on leaves the procedure.
            return false;
        }
    }
}

int ConsoleErrorReporter::ReportError(const ErrorInfo &error)
{
    const QString text = DescribeError(error);
    std::fprintf(stderr, "TarvioUpdate: %s\n", qPrintable(text));
    if (m_log)
        m_log(text);
    return 0;
}

void ConsoleErrorReporter::EndProgram()
{
    // With an application object, exit() only asks the event loop to stop and returns here, so
    // RunTrapped still returns false; std::exit() does not return.
    if (QCoreApplication::instance())
        QCoreApplication::exit(EXIT_FAILURE);
    else
        std::exit(EXIT_FAILURE);
}
