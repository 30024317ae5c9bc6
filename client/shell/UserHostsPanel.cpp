// SPDX-License-Identifier: MIT
#include "UserHostsPanel.h"

#include "ClientStore.h"
#include "CutTextToolTip.h"
#include "HostPasswords.h"
#include "ListProxies.h"
#include "StatusLog.h"
#include "UserHostList.h"

#include <QHeaderView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

QPushButton *MakeButton(const QString &caption, const char *name, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

// A refusal of the password keeper goes to the status log; the answer may come after the
// window is gone, the log lives as long as the store.
void SayRefusal(StatusLog &log, const QString &name, const char *done, const SecretAnswer &answer)
{
    // Only a refusal is told; other outcomes pass in silence. The arg() with three arguments fills
    // all places in one pass, so a percent sign in a name is not taken for a place.
    if (answer.outcome == SecretAnswer::Outcome::Refused)
        log.RunLog(QStringLiteral("The password of %1 could not be %2: %3")
                       .arg(name, QLatin1String(done), answer.reason),
                   StatusKind::Error);
}

} // namespace

// The panel keeps only a reference to the store, which must outlive it. The list shown is the
// store's own, so changes made elsewhere in the client appear here as well.
UserHostsPanel::UserHostsPanel(ClientStore &store, QWidget *parent)
    : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("UserHostsPanel"));
    UserHostList &hosts = m_store.userHosts();

    lvUserHosts = new QTreeView(this);
    lvUserHosts->setObjectName(QStringLiteral("lvUserHosts"));
    lvUserHosts->setRootIsDecorated(false);
    lvUserHosts->setUniformRowHeights(true);
    lvUserHosts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvUserHosts->setSelectionMode(QAbstractItemView::SingleSelection);
    lvUserHosts->setItemDelegate(new CutTextToolTip(lvUserHosts));
    auto *look = new UserHostLookProxy(this);
    look->setSourceModel(&hosts);
    lvUserHosts->setModel(look);
    // The widths are set after setModel(), since the header has no columns to size before that.
    lvUserHosts->setColumnWidth(UserHostList::HostColumn, 145);
    lvUserHosts->setColumnWidth(UserHostList::ProviderColumn, 90);
    lvUserHosts->setColumnWidth(UserHostList::AddressColumn, 115);

    cmdAddHost = MakeButton(QStringLiteral("A&dd..."), "cmdAddHost", this);
    cmdEditHost = MakeButton(QStringLiteral("Ed&it..."), "cmdEditHost", this);
    cmdRemoveHost = MakeButton(QStringLiteral("Re&move"), "cmdRemoveHost", this);
    connect(cmdAddHost, &QPushButton::clicked, this, &UserHostsPanel::addHost);
    connect(cmdEditHost, &QPushButton::clicked, this, &UserHostsPanel::editHost);
    connect(cmdRemoveHost, &QPushButton::clicked, this, &UserHostsPanel::removeHost);
    // The clicked index is dropped: editHost() works on the selection, which the mouse press has
    // already moved to that row.
    connect(lvUserHosts, &QTreeView::doubleClicked, this, &UserHostsPanel::editHost);
    // setModel() gives the view a new selection model, so this connection has to come after it.
    connect(lvUserHosts->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &UserHostsPanel::showButtons);
    // A reset empties the selection without a selectionChanged signal, so the buttons follow the
    // list itself too.
    connect(&hosts, &QAbstractItemModel::modelReset, this, &UserHostsPanel::showButtons);
    connect(&hosts, &QAbstractItemModel::rowsRemoved, this, &UserHostsPanel::showButtons);
    // The engine sends a host checked again at its next run; a cleared one no more.
    connect(&hosts, &UserHostList::checkMarkChanged, this,
            [this](int row, bool) { m_store.SaveUserHost(row); });

    auto *buttons = new QVBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(cmdAddHost);
    buttons->addWidget(cmdEditHost);
    buttons->addWidget(cmdRemoveHost);
    buttons->addStretch(1);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lvUserHosts, 1);
    layout->addLayout(buttons);
    showButtons();
}

int UserHostsPanel::selectedRow() const
{
    // The row is the proxy's, yet callers use it unmapped in the store's list: row 2 of the view
    // has to be row 2 of the list. A proxy that sorts or filters would need mapToSource() here.
    const QModelIndexList rows = lvUserHosts->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void UserHostsPanel::showButtons()
{
    const bool selected = selectedRow() >= 0;
    cmdEditHost->setEnabled(selected);
    cmdRemoveHost->setEnabled(selected);
}

void UserHostsPanel::addHost()
{
    const UserHostList &hosts = m_store.userHosts();
    // The name is looked up at each press of OK, so the check sees the list as it is then, not as
    // it was when the dialog opened.
    auto *dialog = new UserHostDialog(
        [&hosts](const QString &name) { return hosts.indexOfName(name) >= 0; }, this);
    // Deleting on close is deferred to the event loop, so the dialog can still be read while
    // accepted() is handled. open() returns at once, and the list may change before the answer
    // comes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] { added(*dialog); });
    dialog->open();
}

void UserHostsPanel::editHost()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    // The dialog gets the settings but not the row, which may have moved by the time OK is
    // pressed; changed() finds the host again by its name.
    auto *dialog = new UserHostDialog(m_store.userHosts().at(row).host, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] { changed(*dialog); });
    dialog->open();
}

void UserHostsPanel::removeHost()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    // A copy of the name, not the row, waits for the answer, for the same reason as in editHost().
    const QString name = m_store.userHosts().at(row).host.name;
    auto *question = new QMessageBox(
        QMessageBox::Question, QStringLiteral("Remove Host"),
        QStringLiteral("Remove %1 from the list? Its settings and its password are deleted; the "
                       "provider keeps the address it has.")
            .arg(name),
        QMessageBox::Yes | QMessageBox::No, this);
    question->setObjectName(QStringLiteral("RemoveHostQuestion"));
    // Enter alone must not delete a host and its password.
    question->setDefaultButton(QMessageBox::No);
    question->setAttribute(Qt::WA_DeleteOnClose);
    // finished() comes however the box is closed, so the answer is checked for Yes.
    connect(question, &QMessageBox::finished, this, [this, question, name] {
        if (question->result() == QMessageBox::Yes)
            removeNamed(name);
    });
    question->open();
}

void UserHostsPanel::added(const UserHostDialog &dialog)
{
    UserHostList &hosts = m_store.userHosts();
    const UserHost host = dialog.host();
    // Another way in (tarvioctl) may have taken the name while the dialog was open.
    if (!hosts.add(host)) {
        m_store.log().RunLog(
            QStringLiteral("The host %1 was not added: one of this name was added meanwhile.")
                .arg(host.name),
            StatusKind::Error);
        // Returning before keepPassword() matters: the typed password would otherwise be stored
        // under the name of the other host.
        return;
    }
    // Takes the new host to be the last row, so this holds only as long as add() appends.
    m_store.SaveUserHost(hosts.count() - 1);
    keepPassword(host.name, dialog.passwordChange(), dialog.password());
}

void UserHostsPanel::changed(const UserHostDialog &dialog)
{
    UserHostList &hosts = m_store.userHosts();
    const UserHost host = dialog.host();
    // The name is read-only while a host is changed, so it still identifies the host after rows
    // have moved.
    const int row = hosts.indexOfName(host.name);
    if (row < 0) {
        m_store.log().RunLog(
            QStringLiteral("The host %1 was not changed: it was removed meanwhile.").arg(host.name),
            StatusKind::Error);
        // Leaves before the password is touched, so none is stored for a host that is gone.
        return;
    }
    // The check mark may have changed since the dialog opened; it is not the dialog's.
    UserHost changedHost = host;
    // If the host was checked when the dialog opened and has been cleared since, host.enabled is
    // true and the list says false; false is kept. Without this line OK would check the host
    // again, and the comparison below would find a change where the user made none.
    changedHost.enabled = hosts.at(row).host.enabled;
    // A new password is a change too: a host stopped by a refused login is sent again.
    if (!(changedHost == hosts.at(row).host) ||
        dialog.passwordChange() != UserHostDialog::PasswordChange::Keep) {
        // OK on an untouched dialog does not get here: the settings compare equal and the password
        // change is Keep, so the host is neither replaced nor saved.
        hosts.change(row, changedHost);
        m_store.SaveUserHost(row);
    }
    // Can be called in every case, since it does nothing for Keep.
    keepPassword(host.name, dialog.passwordChange(), dialog.password());
}

void UserHostsPanel::removeNamed(const QString &name)
{
    // tarvioctl may have removed it meanwhile: then nothing is left to do. The store
    // removes the password with the host.
    if (m_store.userHosts().indexOfName(name) >= 0)
        m_store.RemoveUserHost(name);
}

void UserHostsPanel::keepPassword(const QString &name, UserHostDialog::PasswordChange change,
                                  const QString &password)
{
    // There may be no keeper; the call then ends here, as it does for Keep.
    HostPasswords *passwords = m_store.hostPasswords();
    if (change == UserHostDialog::PasswordChange::Keep || !passwords)
        return;
    // The callbacks hold the log and a copy of the name but not the panel, which may be gone when
    // the answer comes.
    StatusLog *log = &m_store.log();
    if (change == UserHostDialog::PasswordChange::Set)
        passwords->Write(name, password, [log, name](const SecretAnswer &answer) {
            SayRefusal(*log, name, "kept", answer);
        });
    else
        passwords->Remove(name, [log, name](const SecretAnswer &answer) {
            SayRefusal(*log, name, "removed", answer);
        });
}
