// SPDX-License-Identifier: MIT
#pragma once

#include "UserHostDialog.h"

#include <QWidget>

class ClientStore;
class QPushButton;
class QTreeView;

// The Settings page's list of the hosts the user added, with Add, Edit and Remove. What
// the user changes goes at once into the running client's store (the list the engine
// updates and the host's section in tarvio.ini) and the password to the host's password
// keeper; a changed check mark is saved as it is clicked.
class UserHostsPanel : public QWidget
{
    Q_OBJECT

public:
    explicit UserHostsPanel(ClientStore &store, QWidget *parent = nullptr);

    // The buttons' actions. Add and Edit open the dialog; Remove asks first.
    void addHost();
    void editHost();
    void removeHost();

private:
    // The selected row of the list; -1 for none.
    int selectedRow() const;
    void showButtons();
    void added(const UserHostDialog &dialog);
    void changed(const UserHostDialog &dialog);
    void removeNamed(const QString &name);
    void keepPassword(const QString &name, UserHostDialog::PasswordChange change,
                      const QString &password);

    ClientStore &m_store;
    QTreeView *lvUserHosts = nullptr;
    QPushButton *cmdAddHost = nullptr;
    QPushButton *cmdEditHost = nullptr;
    QPushButton *cmdRemoveHost = nullptr;
};
