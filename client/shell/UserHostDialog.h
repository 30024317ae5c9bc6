// SPDX-License-Identifier: MIT
#pragma once

#include "UserHostCheck.h"
#include "UserHosts.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;

// Adds a host of the user's or changes one: its name, protocol, server or update URL and
// success words, login and address families. It closes with OK only once every field
// can be stored and used; each problem stands beside its field until then. The name of
// a host being changed stays (its password and state are kept under it).
class UserHostDialog : public QDialog
{
    Q_OBJECT

public:
    // What OK does with the kept password.
    enum class PasswordChange
    {
        Keep,  // left empty
        Set,   // a new one was typed
        Clear, // the kept one goes
    };

    // Adding: nameTaken tells whether another host has the name already (any letter case).
    explicit UserHostDialog(std::function<bool(const QString &)> nameTaken,
                            QWidget *parent = nullptr);
    // Changing: the host's present settings.
    UserHostDialog(const UserHost &host, QWidget *parent = nullptr);

    // The settings as entered; the check mark is the one the host had.
    UserHost host() const;
    PasswordChange passwordChange() const;
    QString password() const;

    void accept() override;

private:
    void build(bool changing);
    void showProtocolFields();
    void showProblems(const QList<UserHostProblem> &problems);
    QLabel *problemLabel(const char *name);

    std::function<bool(const QString &)> m_nameTaken;
    bool m_enabled = true;
    QFormLayout *m_form = nullptr;
    QLineEdit *txtHostName = nullptr;
    QComboBox *cboProtocol = nullptr;
    QLineEdit *txtServer = nullptr;
    QLineEdit *txtUrl = nullptr;
    QLineEdit *txtSuccess = nullptr;
    QLineEdit *txtHostUser = nullptr;
    QLineEdit *txtHostPassword = nullptr;
    QCheckBox *chkClearPassword = nullptr;
    QComboBox *cboFamily = nullptr;
    QLabel *lblNameProblem = nullptr;
    QLabel *lblServerProblem = nullptr;
    QLabel *lblUrlProblem = nullptr;
    QLabel *lblSuccessProblem = nullptr;
    QLabel *lblUserProblem = nullptr;
};
