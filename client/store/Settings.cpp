// SPDX-License-Identifier: MIT
#include "Settings.h"

// The field changes before the signal goes out, so a slot that reads userName() gets the new
// value. An equal value returns early, which keeps a two-way binding from notifying in circles.
void Settings::setUserName(const QString &value)
{
    if (m_userName == value)
        return;
    m_userName = value;
    emit userNameChanged(value);
}

// passwordPendingChanged goes out before the text is replaced, so a slot directly connected to it
// still reads the old password().
void Settings::setPassword(const QString &value)
{
    // A password set is known: one still being read is no longer waited for.
    setPasswordPending(false);
    if (m_password.text() == value)
        return;
    m_password.set(value);
    emit passwordChanged(value);
}

void Settings::setFirewall(int value)
{
    m_firewall = value;
    emit firewallChanged(value);
}

void Settings::setMinStart(int value)
{
    if (m_minStart == value)
        return;
    m_minStart = value;
    emit minStartChanged(value);
}

void Settings::setLogStatus(int value)
{
    if (m_logStatus == value)
        return;
    m_logStatus = value;
    emit logStatusChanged(value);
}

void Settings::setAskRouter(int value)
{
    if (m_askRouter == value)
        return;
    m_askRouter = value;
    emit askRouterChanged(value);
}

void Settings::setUpdateInterval(const QString &value)
{
    if (m_updateInterval == value)
        return;
    m_updateInterval = value;
    emit updateIntervalChanged(value);
}

// Stores the number unchecked; PasswordStoreText() later writes 1 as keyring and any other number
// as file.
void Settings::setKeyring(int value)
{
    if (m_keyring == value)
        return;
    m_keyring = value;
    emit keyringChanged(value);
}

void Settings::setPasswordPending(bool pending)
{
    if (m_passwordPending == pending)
        return;
    m_passwordPending = pending;
    emit passwordPendingChanged(pending);
}
