// SPDX-License-Identifier: MIT
#include "ClientStore.h"
#include "DomainList.h"
#include "HostPasswords.h"
#include "Settings.h"
#include "StatusLog.h"
#include "UserHostDialog.h"
#include "UserHostList.h"
#include "clsINI.h"
#include "frmTarvio.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// Works the user host page of the main window on a temporary tarvio.ini and checks what the
// actions leave behind. SetUp connects the store, the passwords and the window; a test puts a host
// in place with Stored, selects it, clicks a button, fills in the dialog and presses OK. Results
// are read in three places: the list in memory, the file as a second clsINI loads it, and the
// password keeper. Password work answers through callbacks, so Finish is called before its result
// is checked. StoredHost leaves protocol and enabled at their defaults.
UserHost StoredHost()
{
    UserHost host;
    host.name = QStringLiteral("home.example.org");
    host.server = QStringLiteral("members.example.net");
    host.user = QStringLiteral("alice");
    host.family = UserHost::Family::IPv6;
    return host;
}

// The window of a running client with its store on a tarvio.ini of the test's own, the
// passwords kept in the file (no keyring here).
class UserHostsPanelTest : public ::testing::Test
{
protected:
    // The ini gets its path before the window is given the store, so that the page works on the
    // test's own file. Tab 1 is the settings page; it must be the current one for the host list to
    // be visible.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("tarvio.ini"));
        ini.setINIFile(path);
        store.setHostPasswords(&passwords);
        window.showUserHosts(store);
        window.show();
        tabs()->setCurrentIndex(1);
        Settle();
    }

    // An earlier session's host with its password.
    void Stored(const UserHost &host, const QString &password)
    {
        // The host has to be in the list before it can be saved, because SaveUserHost takes its
        // row; a host just added is the last one, at count() - 1.
        ASSERT_TRUE(store.userHosts().add(host));
        ASSERT_TRUE(store.SaveUserHost(store.userHosts().count() - 1));
        passwords.Write(host.name, password, [](const SecretAnswer &) {});
        ASSERT_TRUE(passwords.Finish(2000));
    }

    // Handling one event can post another, such as a new layout after a widget is shown, so
    // several passes are made.
    static void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    QTabWidget *tabs() { return window.findChild<QTabWidget *>(QStringLiteral("TabOne1")); }
    QTreeView *list() { return window.findChild<QTreeView *>(QStringLiteral("lvUserHosts")); }
    void click(const char *button)
    {
        auto *found = window.findChild<QPushButton *>(QLatin1String(button));
        ASSERT_TRUE(found) << button;
        // click() on a disabled button does nothing, so without this check the failure would
        // appear later and elsewhere. A failed ASSERT leaves this helper but not the calling test.
        ASSERT_TRUE(found->isEnabled()) << button;
        // This must return while the dialog or question it opens is still up; one that ran in
        // exec() would hold the test here.
        found->click();
        Settle();
    }
    void select(int row)
    {
        // Making the row current is what enables Edit and Remove, and it is the row they act on.
        list()->setCurrentIndex(list()->model()->index(row, 0));
        Settle();
    }
    // Null when no dialog is open. The tests look it up afresh each time, as a dialog is gone once
    // it has been accepted.
    UserHostDialog *dialog() { return window.findChild<UserHostDialog *>(); }
    void type(const char *field, const QString &text)
    {
        ASSERT_TRUE(dialog());
        dialog()->findChild<QLineEdit *>(QLatin1String(field))->setText(text);
    }
    void ok()
    {
        ASSERT_TRUE(dialog());
        dialog()
            ->findChild<QDialogButtonBox *>(QStringLiteral("buttons"))
            ->button(QDialogButtonBox::Ok)
            ->click();
        Settle();
    }
    void answerRemoval(QMessageBox::StandardButton answer)
    {
        auto *question = window.findChild<QMessageBox *>(QStringLiteral("RemoveHostQuestion"));
        ASSERT_TRUE(question);
        EXPECT_TRUE(question->text().contains(QStringLiteral("home.example.org")));
        question->button(answer)->click();
        Settle();
    }
    // What the password keeper answers for the host now.
    SecretAnswer kept(const QString &name)
    {
        // The callback writes into this local, so Finish has to complete the read before the
        // function returns.
        SecretAnswer got;
        passwords.Read(name, [&got](const SecretAnswer &answer) { got = answer; });
        EXPECT_TRUE(passwords.Finish(2000));
        return got;
    }
    QString fileText() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The host as a client started now on the file finds it.
    QList<UserHost> reloaded() const
    {
        // A second clsINI has no part in the window's own state, so what it returns was really
        // written to the file.
        clsINI again;
        again.setINIFile(path);
        QList<UserHost> hosts;
        LoadUserHosts(again, hosts);
        return hosts;
    }

    QTemporaryDir dir;
    QString path;
    clsINI ini;
    Settings settings;
    DomainList domains;
    StatusLog log;
    // Members are built in the order they are declared, so ini, settings, domains and log must
    // stand above the store, the passwords and the window that are built from them.
    ClientStore store{ini, settings, domains, log};
    HostPasswords passwords{ini, settings, log, nullptr};
    frmTarvio window{settings, domains, log};
};

TEST_F(UserHostsPanelTest, TheListFitsTheSettingsPageBesideTheProvidersHosts)
{
    QTreeView *hosts = list();
    ASSERT_TRUE(hosts);
    ASSERT_TRUE(hosts->isVisible());
    auto *providers = window.findChild<QTreeView *>(QStringLiteral("lvDomains"));
    // Both positions are mapped to the window, since y values relative to different parents could
    // not be compared.
    EXPECT_GT(hosts->mapTo(&window, QPoint()).y(), providers->mapTo(&window, QPoint()).y())
        << "below the provider's";
    EXPECT_GE(hosts->height(), 3 * hosts->fontMetrics().height()) << "a few rows in view";
    QWidget *page = tabs()->currentWidget();
    EXPECT_TRUE(page->rect().contains(QRect(hosts->mapTo(page, QPoint()), hosts->size())));
    EXPECT_LE(window.minimumSizeHint().height(), window.height()) << "the usual size still holds";
    QStringList columns;
    for (int c = 0; c < hosts->model()->columnCount(); ++c)
        columns << hosts->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(columns, (QStringList{QStringLiteral("Host"), QStringLiteral("Provider"),
                                    QStringLiteral("IP Address"), QStringLiteral("Status")}));
    // Edit and Remove need a host chosen.
    EXPECT_FALSE(window.findChild<QPushButton *>(QStringLiteral("cmdEditHost"))->isEnabled());
    EXPECT_FALSE(window.findChild<QPushButton *>(QStringLiteral("cmdRemoveHost"))->isEnabled());
}

TEST_F(UserHostsPanelTest, AddStoresTheSectionAndThePasswordAtOnce)
{
    // This host is there to be collided with, and its password is read again at the end to see
    // that adding another host left it alone.
    Stored(StoredHost(), QStringLiteral("first"));
    click("cmdAddHost");
    // A name that is taken, in another letter case, is refused beside the field.
    type("txtHostName", QStringLiteral("HOME.example.org"));
    type("txtServer", QStringLiteral("members.example.net"));
    ok();
    ASSERT_TRUE(dialog() && dialog()->isVisible());
    EXPECT_FALSE(dialog()->findChild<QLabel *>(QStringLiteral("lblNameProblem"))->isHidden());

    type("txtHostName", QStringLiteral("nas.example.net"));
    auto *protocol = dialog()->findChild<QComboBox *>(QStringLiteral("cboProtocol"));
    protocol->setCurrentIndex(protocol->findText(QStringLiteral("Custom URL")));
    type("txtUrl", QStringLiteral("https://dyn.example/u?ip={address}"));
    type("txtHostUser", QStringLiteral("bob"));
    type("txtHostPassword", QStringLiteral("p4ss-w0rd"));
    ok();
    EXPECT_FALSE(dialog()) << "closed and gone";
    ASSERT_TRUE(passwords.Finish(2000));

    ASSERT_EQ(store.userHosts().count(), 2);
    EXPECT_EQ(list()->model()->index(1, UserHostList::HostColumn).data().toString(),
              QStringLiteral("nas.example.net"));
    const QList<UserHost> hosts = reloaded();
    ASSERT_EQ(hosts.size(), 2);
    EXPECT_EQ(hosts[1].protocol, UserHost::Protocol::Url);
    EXPECT_EQ(hosts[1].urlTemplate, QStringLiteral("https://dyn.example/u?ip={address}"));
    EXPECT_EQ(hosts[1].user, QStringLiteral("bob"));
    EXPECT_TRUE(hosts[1].enabled);
    EXPECT_EQ(kept(QStringLiteral("nas.example.net")).secret, QStringLiteral("p4ss-w0rd"));
    EXPECT_FALSE(fileText().contains(QStringLiteral("p4ss-w0rd"))) << "never in the clear";
    EXPECT_EQ(kept(QStringLiteral("home.example.org")).secret, QStringLiteral("first"));
}

TEST_F(UserHostsPanelTest, EditKeepsThePasswordLeftEmptyAndClearsItWhenAsked)
{
    Stored(StoredHost(), QStringLiteral("s3cret"));
    select(0);
    click("cmdEditHost");
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->host(), StoredHost()) << "the dialog shows the host as stored";
    // Only the server is changed. The password field stays empty, which means keep, so s3cret must
    // survive the save.
    type("txtServer", QStringLiteral("dyn.other.example"));
    ok();
    ASSERT_TRUE(passwords.Finish(2000));
    ASSERT_EQ(reloaded().size(), 1);
    EXPECT_EQ(reloaded()[0].server, QStringLiteral("dyn.other.example"));
    EXPECT_EQ(store.userHosts().at(0).host.server, QStringLiteral("dyn.other.example"));
    EXPECT_EQ(kept(QStringLiteral("home.example.org")).secret, QStringLiteral("s3cret"));

    // A host stopped by a refused login is sent again once its password is new.
    UserHostEntry refused = store.userHosts().at(0);
    refused.state.recordRefusal(QDateTime::currentDateTimeUtc(), QStringLiteral("badauth"));
    // The entry is a copy, so the refusal counts only once it is written back to row 0.
    store.userHosts().setProgress(0, refused);
    click("cmdEditHost");
    type("txtHostPassword", QStringLiteral("n3w"));
    ok();
    ASSERT_TRUE(passwords.Finish(2000));
    EXPECT_EQ(kept(QStringLiteral("home.example.org")).secret, QStringLiteral("n3w"));
    // None is the state before any attempt, so the recorded refusal no longer holds the host back.
    EXPECT_EQ(store.userHosts().at(0).state.outcome, HostOutcome::None);

    click("cmdEditHost");
    dialog()->findChild<QCheckBox *>(QStringLiteral("chkClearPassword"))->setChecked(true);
    ok();
    ASSERT_TRUE(passwords.Finish(2000));
    EXPECT_EQ(kept(QStringLiteral("home.example.org")).outcome, SecretAnswer::Outcome::Missing);
    EXPECT_EQ(reloaded().size(), 1) << "the host stays";
}

TEST_F(UserHostsPanelTest, RemoveAsksAndThenRemovesTheHostAndItsPassword)
{
    Stored(StoredHost(), QStringLiteral("s3cret"));
    select(0);
    click("cmdRemoveHost");
    answerRemoval(QMessageBox::No);
    EXPECT_EQ(store.userHosts().count(), 1);
    EXPECT_EQ(reloaded().size(), 1);

    click("cmdRemoveHost");
    answerRemoval(QMessageBox::Yes);
    ASSERT_TRUE(passwords.Finish(2000));
    EXPECT_EQ(store.userHosts().count(), 0);
    EXPECT_EQ(list()->model()->rowCount(), 0);
    EXPECT_TRUE(reloaded().isEmpty());
    // Searching the raw text also finds leftovers that loading the hosts would not show.
    EXPECT_FALSE(fileText().contains(QStringLiteral("home.example.org")));
    EXPECT_EQ(kept(QStringLiteral("home.example.org")).outcome, SecretAnswer::Outcome::Missing);
    EXPECT_FALSE(window.findChild<QPushButton *>(QStringLiteral("cmdRemoveHost"))->isEnabled());
}

TEST_F(UserHostsPanelTest, AChangedCheckMarkIsSaved)
{
    Stored(StoredHost(), QStringLiteral("s3cret"));
    QAbstractItemModel *model = list()->model();
    const QModelIndex mark = model->index(0, UserHostList::HostColumn);
    EXPECT_TRUE(model->flags(mark) & Qt::ItemIsUserCheckable);
    // This is what a click on the check mark does in the view. The file is read straight after,
    // with no dialog and no OK between.
    ASSERT_TRUE(model->setData(mark, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(reloaded()[0].enabled);
    ASSERT_TRUE(model->setData(mark, Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(reloaded()[0].enabled);
}

TEST_F(UserHostsPanelTest, TheStatusColumnIsColouredByTheOutcome)
{
    Stored(StoredHost(), QStringLiteral("s3cret"));
    const QModelIndex status = list()->model()->index(0, UserHostList::StatusColumn);
    // An invalid value leaves the text colour to the view.
    EXPECT_FALSE(status.data(Qt::ForegroundRole).isValid()) << "no attempt yet: plain";
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const std::pair<HostOutcome, QColor> rows[] = {
        {HostOutcome::Updated, QColor(0, 128, 0)},
        {HostOutcome::Refused, QColor(255, 0, 0)},
        {HostOutcome::NotReached, QColor(255, 0, 0)},
    };
    for (const auto &[outcome, colour] : rows) {
        // Works on a copy again: state and status text are separate fields, so both are set before
        // setProgress puts the entry back and the model shows it.
        UserHostEntry entry = store.userHosts().at(0);
        entry.state.record(outcome, now);
        entry.status = HostStatusText(outcome);
        store.userHosts().setProgress(0, entry);
        EXPECT_EQ(status.data(Qt::ForegroundRole).value<QColor>(), colour)
            << HostStatusText(outcome).toStdString();
        EXPECT_EQ(status.data().toString(), HostStatusText(outcome));
    }
}

} // namespace
