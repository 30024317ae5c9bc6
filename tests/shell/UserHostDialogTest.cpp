// SPDX-License-Identifier: MIT
#include "UserHostDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Fills in and confirms a UserHostDialog through its own widgets, found by object name, and
// compares what the dialog then reports. The dialog is built in two ways: for a new host with a
// function that tells whether a name is already taken, and for changing a host with the stored
// UserHost. Control records a test failure with the widget's name if it is absent, and the helpers
// that type, choose and confirm work through it. The dialogs are opened with show(), so the test
// runs straight on.
template <typename T> T *Control(QWidget &dialog, const char *name)
{
    auto *found = dialog.findChild<T *>(QLatin1String(name));
    EXPECT_TRUE(found) << name;
    return found;
}

// setText replaces the whole text and also works on a field that is hidden, so fields of both
// protocols can be filled whichever one is chosen.
void Type(QWidget &dialog, const char *name, const QString &text)
{
    Control<QLineEdit>(dialog, name)->setText(text);
}

// findText gives -1 for a caption that is not in the box, and the box then has no choice at all,
// so the caption must match the item exactly.
void ChooseProtocol(QWidget &dialog, const QString &caption)
{
    auto *box = Control<QComboBox>(dialog, "cboProtocol");
    box->setCurrentIndex(box->findText(caption));
}

void ClickOk(QWidget &dialog)
{
    Control<QDialogButtonBox>(dialog, "buttons")->button(QDialogButtonBox::Ok)->click();
}

// The sentences that stand beside the fields, by the label's name; each must have the
// room it needs.
QMap<QString, QString> ShownProblems(QWidget &dialog)
{
    // Pending layout work has to run first, as the label heights are measured below.
    QApplication::processEvents();
    QMap<QString, QString> shown;
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        // isHidden looks at the label's own state, unlike isVisible, which is false for every
        // label once the dialog is closed. That lets this also be used after a successful OK, to
        // see that the message is gone.
        if (label->objectName().endsWith(QLatin1String("Problem")) && !label->isHidden()) {
            shown.insert(label->objectName(), label->text());
            EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                << "cut: " << label->text().toStdString();
        }
    }
    return shown;
}

} // namespace

TEST(UserHostDialog, AddingGivesTheEnteredHostAndPassword)
{
    UserHostDialog dialog([](const QString &) { return false; });
    dialog.show();
    Type(dialog, "txtHostName", QStringLiteral("home.example.org"));
    Type(dialog, "txtServer", QStringLiteral("members.example.net"));
    Type(dialog, "txtHostUser", QStringLiteral("alice"));
    auto *password = Control<QLineEdit>(dialog, "txtHostPassword");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(
        password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, password),
        0x25c6)
        << "lozenges, as the account's password box shows";
    password->setText(QStringLiteral("s3cret"));
    auto *family = Control<QComboBox>(dialog, "cboFamily");
    family->setCurrentIndex(family->findText(QStringLiteral("IPv6")));
    // Control would report a missing widget as a failure, so findChild is called directly where
    // none is expected.
    EXPECT_FALSE(dialog.findChild<QCheckBox *>(QStringLiteral("chkClearPassword")))
        << "a new host has no kept password to clear";
    ClickOk(dialog);

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const UserHost host = dialog.host();
    EXPECT_EQ(host.name, QStringLiteral("home.example.org"));
    // No protocol was chosen above, so this is the form's starting choice; the same holds for
    // enabled.
    EXPECT_EQ(host.protocol, UserHost::Protocol::Dyndns2);
    EXPECT_EQ(host.server, QStringLiteral("members.example.net"));
    EXPECT_EQ(host.user, QStringLiteral("alice"));
    EXPECT_EQ(host.family, UserHost::Family::IPv6);
    EXPECT_TRUE(host.enabled);
    EXPECT_EQ(dialog.passwordChange(), UserHostDialog::PasswordChange::Set);
    EXPECT_EQ(dialog.password(), QStringLiteral("s3cret"));
}

TEST(UserHostDialog, OnlyTheChosenProtocolsFieldsShowAndCount)
{
    UserHostDialog dialog([](const QString &) { return false; });
    dialog.show();
    Type(dialog, "txtHostName", QStringLiteral("nas.example.org"));
    Type(dialog, "txtServer", QStringLiteral("members.example.net"));
    EXPECT_TRUE(Control<QLineEdit>(dialog, "txtServer")->isVisible());
    EXPECT_FALSE(Control<QLineEdit>(dialog, "txtUrl")->isVisible());
    ChooseProtocol(dialog, QStringLiteral("Custom URL"));
    EXPECT_FALSE(Control<QLineEdit>(dialog, "txtServer")->isVisible());
    EXPECT_TRUE(Control<QLineEdit>(dialog, "txtUrl")->isVisible());
    EXPECT_TRUE(Control<QLineEdit>(dialog, "txtSuccess")->isVisible());
    Type(dialog, "txtUrl", QStringLiteral("https://dyn.example/u?ip={address}"));
    Type(dialog, "txtSuccess", QStringLiteral("good, updated"));
    ClickOk(dialog);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const UserHost host = dialog.host();
    EXPECT_EQ(host.protocol, UserHost::Protocol::Url);
    EXPECT_EQ(host.urlTemplate, QStringLiteral("https://dyn.example/u?ip={address}"));
    EXPECT_EQ(host.success, QStringLiteral("good, updated"));
    EXPECT_TRUE(host.server.isEmpty()) << "the other protocol's server is not kept";
    EXPECT_EQ(dialog.passwordChange(), UserHostDialog::PasswordChange::Keep);
}

// Each bad input keeps the dialog open and names its problem beside its own field; the
// field takes the focus. Mending it lets OK close the dialog.
TEST(UserHostDialog, RefusesEachBadInputBesideItsField)
{
    struct Row
    {
        const char *what;
        const char *protocol;
        const char *field;
        const char *bad;
        const char *good;
        const char *label;
        const char *sentence; // null: any
    };
    const Row rows[] = {
        {"bad name", "dyndns2", "txtHostName", "my host", "home.example.org", "lblNameProblem",
         nullptr},
        {"taken name", "dyndns2", "txtHostName", "Taken.Example.org", "home.example.org",
         "lblNameProblem", "A host of this name is in the list already."},
        {"no server", "dyndns2", "txtServer", "", "members.example.net", "lblServerProblem",
         "The server is missing."},
        {"unusable server", "dyndns2", "txtServer", "https://members.example.net/?a=b",
         "members.example.net", "lblServerProblem", nullptr},
        {"URL without a placeholder", "Custom URL", "txtUrl", "https://dyn.example/u",
         "https://dyn.example/u?ip={address}", "lblUrlProblem",
         "The URL holds neither {address} nor {address6}."},
        {"broken expression", "Custom URL", "txtSuccess", "/(OK/", "OK", "lblSuccessProblem",
         nullptr},
        {"user name with a colon", "dyndns2", "txtHostUser", "alice:x", "alice", "lblUserProblem",
         nullptr},
    };
    for (const Row &row : rows) {
        // A fresh dialog for each row keeps one row's text and messages from reaching the next.
        // The function lowers the name before comparing, so Taken.Example.org is found as
        // taken.example.org.
        UserHostDialog dialog([](const QString &name) {
            return name.toLower() == QLatin1String("taken.example.org");
        });
        dialog.show();
        Type(dialog, "txtHostName", QStringLiteral("home.example.org"));
        ChooseProtocol(dialog, QLatin1String(row.protocol));
        Type(dialog, "txtServer", QStringLiteral("members.example.net"));
        Type(dialog, "txtUrl", QStringLiteral("https://dyn.example/u?ip={address}"));
        // Everything else is valid by now, so overwriting this one field leaves exactly one thing
        // to complain about.
        Type(dialog, row.field, QLatin1String(row.bad));
        ClickOk(dialog);
        EXPECT_TRUE(dialog.isVisible()) << row.what;
        const QMap<QString, QString> shown = ShownProblems(dialog);
        // The whole key list is compared, so a second message beside another field fails the row
        // as well.
        EXPECT_EQ(shown.keys(), QStringList{QLatin1String(row.label)}) << row.what;
        if (row.sentence) {
            EXPECT_EQ(shown.value(QLatin1String(row.label)), QLatin1String(row.sentence))
                << row.what;
        }
        // focusWidget gives the dialog's focus child even when its window is not the active one,
        // as can happen in a test run.
        EXPECT_EQ(dialog.focusWidget(), Control<QLineEdit>(dialog, row.field)) << row.what;

        // The same dialog is mended, so a message left over from the refused attempt would show up
        // in the last check.
        Type(dialog, row.field, QLatin1String(row.good));
        ClickOk(dialog);
        EXPECT_FALSE(dialog.isVisible()) << row.what;
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << row.what;
        EXPECT_TRUE(ShownProblems(dialog).isEmpty()) << row.what;
    }
}

TEST(UserHostDialog, ChangingKeepsTheNameAndThePasswordUnlessTypedOrCleared)
{
    // Several values differ from those of a new host, such as Url instead of Dyndns2 and a cleared
    // enabled flag, so a field the form fails to take over shows up when the whole host is
    // compared.
    UserHost stored;
    stored.name = QStringLiteral("nas.example.org");
    stored.protocol = UserHost::Protocol::Url;
    stored.urlTemplate = QStringLiteral("https://dyn.example/u?ip6={address6}");
    stored.success = QStringLiteral("/^OK/");
    stored.user = QStringLiteral("bob");
    stored.family = UserHost::Family::IPv6;
    stored.enabled = false;

    UserHostDialog dialog(stored);
    dialog.show();
    EXPECT_EQ(dialog.host(), stored) << "the form shows the host as it is";
    EXPECT_TRUE(Control<QLineEdit>(dialog, "txtHostName")->isReadOnly());
    auto *password = Control<QLineEdit>(dialog, "txtHostPassword");
    EXPECT_TRUE(password->text().isEmpty());
    EXPECT_EQ(dialog.passwordChange(), UserHostDialog::PasswordChange::Keep);

    password->setText(QStringLiteral("new"));
    EXPECT_EQ(dialog.passwordChange(), UserHostDialog::PasswordChange::Set);
    auto *clear = Control<QCheckBox>(dialog, "chkClearPassword");
    // Clearing wins over typing: "new" is in the field at this moment, yet the change turns from
    // Set to Clear and the field is emptied and locked.
    clear->setChecked(true);
    EXPECT_EQ(dialog.passwordChange(), UserHostDialog::PasswordChange::Clear);
    EXPECT_FALSE(password->isEnabled());
    EXPECT_TRUE(password->text().isEmpty()) << "a typed password does not linger";
    EXPECT_TRUE(dialog.password().isEmpty());
    ClickOk(dialog);
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << "its own name is not a taken one";
    // host() can still be asked after OK, as the dialog closes but lives until the test ends.
    EXPECT_FALSE(dialog.host().enabled) << "the check mark stays as it was";
}
