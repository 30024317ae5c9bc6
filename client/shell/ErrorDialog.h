// SPDX-License-Identifier: MIT
#pragma once

#include "ErrorReport.h"

// The error report as a dialog: Abort, Retry or Ignore, and a button that opens a mail
// to the support address with the report filled in. Without a display it falls back
// to the status list and standard error, and the procedure is left.
class ErrorDialogReporter : public ErrorReporter
{
public:
    ErrorDialogReporter(const QString &supportMail, ConsoleErrorReporter::LogFunction log);
    int ReportError(const ErrorInfo &error) override;
    void EndProgram() override;

    // The prefilled report mail.
    static QString ReportMailAddress(const QString &supportMail, const ErrorInfo &error);

private:
    QString m_supportMail;
    ConsoleErrorReporter m_console;
};
