// SPDX-License-Identifier: MIT
#include "ErrorDialog.h"

#include "Version.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QUrlQuery>
#include <cstdio>

// Shows an error in a modal box and turns the pressed button into the answer RunTrapped acts on.
// The console reporter held inside takes over on the offscreen platform, where nobody could press
// a button, and also ends the program in both cases. The log callback goes to that reporter alone,
// so a dialog leaves its trace on standard error, not in the log.
ErrorDialogReporter::ErrorDialogReporter(const QString &supportMail,
                                         ConsoleErrorReporter::LogFunction log)
    : m_supportMail(supportMail), m_console(std::move(log))
{}

QString ErrorDialogReporter::ReportMailAddress(const QString &supportMail, const ErrorInfo &error)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(supportMail);
    QUrlQuery query;
    query.addQueryItem(
        QStringLiteral("subject"),
        QStringLiteral("Tarvio Update %1 error report").arg(QLatin1String(TARVIO_VERSION_TEXT)));
    query.addQueryItem(QStringLiteral("body"),
                       DescribeError(error) + QStringLiteral("\n\nWhat I was doing:\n"));
    url.setQuery(query);
    // Full encoding keeps the address in one piece: the space in "error report" becomes %20, and
    // line feeds in the body are escaped as well.
    return url.toString(QUrl::FullyEncoded);
}

int ErrorDialogReporter::ReportError(const ErrorInfo &error)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return m_console.ReportError(error);
    std::fprintf(stderr, "TarvioUpdate: %s\n", qPrintable(DescribeError(error)));

    QMessageBox box(QMessageBox::Critical, QStringLiteral("Tarvio Update"), DescribeError(error),
                    QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
    box.setInformativeText(QStringLiteral("Abort ends the program, Retry runs the failed "
                                          "step again, Ignore leaves it."));
    // Stays null without a support address; the test in the loop then skips the mail branch.
    QPushButton *mail = nullptr;
    if (!m_supportMail.isEmpty())
        mail = box.addButton(QStringLiteral("Send Report..."), QMessageBox::ActionRole);
    // Any button closes the box, so after the mail has been opened it is shown again: the user
    // still has to choose what happens to the failed step.
    for (;;) {
        box.exec();
        if (mail && box.clickedButton() == mail) {
            QDesktopServices::openUrl(QUrl(ReportMailAddress(m_supportMail, error)));
            continue;
        }
        switch (box.standardButton(box.clickedButton())) {
        case QMessageBox::Abort:
            return AnswerEndProgram;
        case QMessageBox::Retry:
            return AnswerRepeat;
        case QMessageBox::Ignore:
            return AnswerGoOn;
        default:
            // 0 is none of the named answers, so RunTrapped leaves the procedure.
            return 0;
        }
    }
}

void ErrorDialogReporter::EndProgram()
{
    m_console.EndProgram();
}
