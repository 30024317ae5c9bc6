// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <algorithm>

// The exit status of tarvioctl: success, a failed operation, a usage or settings error.
enum CtlExit : int
{
    ExitSuccess = 0,
    ExitFailed = 1,
    ExitUsage = 2
};

// What a command leaves for its caller to print: standard output, standard error (whole
// lines) and the exit status. A command never prints itself, so that the same code can
// answer a request that another process prints.
struct CtlResult
{
    int exitCode = ExitSuccess;
    QString out;
    QString err;

    void addError(const QString &line)
    {
        err += QStringLiteral("tarvioctl: ") + line + QLatin1Char('\n');
    }
    void addWarning(const QString &line) { addError(QStringLiteral("warning: ") + line); }
    // Adds what a later step printed; the worse exit status stands.
    void append(const CtlResult &later)
    {
        exitCode = std::max(exitCode, later.exitCode);
        out += later.out;
        err += later.err;
    }
    static CtlResult failure(int exitCode, const QString &line)
    {
        CtlResult result;
        result.exitCode = exitCode;
        result.addError(line);
        return result;
    }
};
