// SPDX-License-Identifier: MIT
#include "CoalescedCall.h"

CoalescedCall::CoalescedCall(std::function<void()> action, int intervalMs, QObject *parent)
    : QObject(parent), m_action(std::move(action)), m_intervalMs(intervalMs)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CoalescedCall::run);
}

void CoalescedCall::request()
{
    if (m_timer.isActive())
        return;
    // The first request after a quiet spell runs at the end of its turn; during a burst
    // the runs keep their distance.
    qint64 wait = 0;
    if (m_sinceLastRun.isValid())
        wait = qMax<qint64>(0, m_intervalMs - m_sinceLastRun.elapsed());
    m_timer.start(static_cast<int>(wait));
}

void CoalescedCall::run()
{
    m_sinceLastRun.start();
    m_action();
}
