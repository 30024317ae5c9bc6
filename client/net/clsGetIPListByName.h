// SPDX-License-Identifier: MIT
#pragma once

#include "HostResolver.h"

#include <QObject>
#include <QStringList>

// The addresses a host name currently resolves to, walked by a one-based index. Failures
// are not returned: they are announced through Error() and leave a list of one empty
// address, so a caller that only reads IP() sees the empty text.
class clsGetIPListByName : public QObject
{
    Q_OBJECT

public:
    clsGetIPListByName(HostResolver &resolver, Waiter &wait, QObject *parent = nullptr);

    // Looks the name up (surrounding blanks ignored; the empty name gives the machine's
    // own addresses). Returns the addresses, or an empty list after announcing the failure.
    QStringList GetIPListByName(const QString &strHostName);

    void setIPIndex(qint16 iData) { m_index = iData - 1; }
    qint16 IPIndex() const { return static_cast<qint16>(m_index + 1); }
    qint16 IPCount() const;

    // With a non-zero one-based index, moves the current index there first. The index is
    // then clamped into the list and stays clamped.
    QString IP(qint16 iIPIndex = 0);

    static QString LookupErrorText(int errorNumber);
    static QString StartupErrorText(int errorNumber);

signals:
    void Error(int ErrorNumber, const QString &Description);

private:
    void ShowErrorMsg(qint32 lErrNum);

    HostResolver &m_resolver;
    Waiter &m_wait;
    QStringList m_list;
    int m_index = 0;
};
