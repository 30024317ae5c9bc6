// SPDX-License-Identifier: MIT
#include "ErrorDialog.h"

#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// Checks the two ways an error gets reported: as a mailto address filled from an ErrorInfo, and as
// a log entry when TARVIO_TRAP catches an exception and no dialog can be shown.
TEST(ErrorDialog, ReportMailIsAddressedAndFilledIn)
{
    ErrorInfo error;
    error.number = 5;
    error.description = QStringLiteral("Invalid procedure call & more");
    error.program = QStringLiteral("TarvioUpdate");
    error.module = QStringLiteral("frmTarvio");
    error.procedure = QStringLiteral("cmdHide_Click");
    error.line = 42;
    const QUrl mail(
        ErrorDialogReporter::ReportMailAddress(QStringLiteral("support@maker.example"), error));
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(mail.path(), QStringLiteral("support@maker.example"));
    const QUrlQuery query(mail);
    EXPECT_TRUE(query.queryItemValue(QStringLiteral("subject")).contains(QStringLiteral("1.8.4")));
    // Decoding comes after the query is split at its separators, so the text after the ampersand
    // is found here only if the address had it percent-encoded.
    const QString body = query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
    // The ampersand of the description stays in the body instead of starting a new field.
    EXPECT_TRUE(body.contains(QStringLiteral("Invalid procedure call & more")));
    EXPECT_TRUE(body.contains(QStringLiteral("frmTarvio.cmdHide_Click, line 42")));
}

TEST(ErrorDialog, WithoutADisplayTheErrorIsLoggedAndTheProcedureLeft)
{
    QStringList logged;
    ErrorDialogReporter reporter(QStringLiteral("support@maker.example"),
                                 [&](const QString &text) { logged << text; });
    int runs = 0;
    // The trap yields false when its body throws. The counts then show that the body was not run
    // again and that the error was logged exactly once.
    EXPECT_FALSE(TARVIO_TRAP(&reporter, "frmTarvio", "Form_Load", [&] {
        ++runs;
        throw std::runtime_error("broken");
    }));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(logged.size(), 1);
}

} // namespace
