// SPDX-License-Identifier: MIT
#pragma once

#include "SecretBuffer.h"

#include <QObject>
#include <QString>

// The settings record the window's controls are bound to. Check-box values keep the
// numbers a check box has (0 cleared, 1 checked, 2 greyed) because that is how they
// are stored; the update interval is the text as typed.
class Settings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString userName READ userName WRITE setUserName NOTIFY userNameChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(int firewall READ firewall WRITE setFirewall NOTIFY firewallChanged)
    Q_PROPERTY(int minStart READ minStart WRITE setMinStart NOTIFY minStartChanged)
    Q_PROPERTY(int logStatus READ logStatus WRITE setLogStatus NOTIFY logStatusChanged)
    Q_PROPERTY(int askRouter READ askRouter WRITE setAskRouter NOTIFY askRouterChanged)
    Q_PROPERTY(QString updateInterval READ updateInterval WRITE setUpdateInterval NOTIFY
                   updateIntervalChanged)
    Q_PROPERTY(int keyring READ keyring WRITE setKeyring NOTIFY keyringChanged)

public:
    explicit Settings(QObject *parent = nullptr) : QObject(parent) {}

    QString userName() const { return m_userName; }
    // A copy; the password itself stays in pages that core dumps leave out.
    QString password() const { return m_password.text(); }
    int firewall() const { return m_firewall; }
    int minStart() const { return m_minStart; }
    int logStatus() const { return m_logStatus; }
    // Whether the home router is asked for its address and listened to (LAN multicast).
    int askRouter() const { return m_askRouter; }
    QString updateInterval() const { return m_updateInterval; }
    // Whether the password is kept in the desktop keyring (1) or in tarvio.ini (0), where
    // a keyring answers; stored as [Main] PasswordStore.
    int keyring() const { return m_keyring; }
    // While the password is still being read from the keyring: password() is empty then.
    bool passwordPending() const { return m_passwordPending; }

    void setUserName(const QString &value);
    // Ends passwordPending().
    void setPassword(const QString &value);
    // Setting the firewall value always notifies, also when it does not change: a stored
    // checked state must run the firewall box's click behaviour while settings load.
    void setFirewall(int value);
    void setMinStart(int value);
    void setLogStatus(int value);
    void setAskRouter(int value);
    void setUpdateInterval(const QString &value);
    void setKeyring(int value);
    void setPasswordPending(bool pending);

signals:
    void userNameChanged(const QString &value);
    void passwordChanged(const QString &value);
    void firewallChanged(int value);
    void minStartChanged(int value);
    void logStatusChanged(int value);
    void askRouterChanged(int value);
    void updateIntervalChanged(const QString &value);
    void keyringChanged(int value);
    void passwordPendingChanged(bool pending);

private:
    QString m_userName;
    SecretBuffer m_password;
    int m_firewall = 0;
    int m_minStart = 0;
    int m_logStatus = 0;
    int m_askRouter = 1;
    QString m_updateInterval = QStringLiteral("5");
    int m_keyring = 1;
    bool m_passwordPending = false;
};
