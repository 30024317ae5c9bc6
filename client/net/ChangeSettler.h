// SPDX-License-Identifier: MIT
#pragma once

#include "CheckReason.h"

#include <QObject>
#include <QTimer>

// Turns a burst of change notices into one: settled() comes once nothing new has been
// noticed for the settling time, so a flapping link or the dozen announcements of one
// reconnect give one check. A link that never calms down still gets one at the latest
// after the longest wait, and then one per longest wait. A burst that includes a wake
// from sleep is reported as the wake. No timer runs between bursts.
class ChangeSettler : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultSettleMs = 2000;
    static constexpr int DefaultLongestWaitMs = 10000;

    explicit ChangeSettler(QObject *parent = nullptr);
    void setTimes(int settleMs, int longestWaitMs);

    void note(CheckReason reason);
    bool isPending() const { return m_quiet.isActive(); }

signals:
    void settled(CheckReason reason);

private:
    void finish();

    QTimer m_quiet;
    QTimer m_deadline;
    CheckReason m_reason = CheckReason::NetworkChange;
};
