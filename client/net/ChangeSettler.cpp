// SPDX-License-Identifier: MIT
#include "ChangeSettler.h"

// Two single-shot timers bracket one burst: note() restarts the quiet timer at each notice but
// starts the deadline only at the first. Whichever runs out first calls finish(), which stops both
// before emitting, so a slot that calls note() opens a new burst.
ChangeSettler::ChangeSettler(QObject *parent) : QObject(parent)
{
    m_quiet.setSingleShot(true);
    m_deadline.setSingleShot(true);
    setTimes(DefaultSettleMs, DefaultLongestWaitMs);
    connect(&m_quiet, &QTimer::timeout, this, &ChangeSettler::finish);
    connect(&m_deadline, &QTimer::timeout, this, &ChangeSettler::finish);
}

void ChangeSettler::setTimes(int settleMs, int longestWaitMs)
{
    m_quiet.setInterval(settleMs);
    // The longest wait is never shorter than the settling time: 3000 and 1000 give a deadline of
    // 3000.
    m_deadline.setInterval(qMax(settleMs, longestWaitMs));
}

void ChangeSettler::note(CheckReason reason)
{
    if (!m_quiet.isActive()) {
        m_reason = reason;
        m_deadline.start();
    } else if (reason == CheckReason::Resume) {
        m_reason = reason;
    }
    m_quiet.start();
}

void ChangeSettler::finish()
{
    m_quiet.stop();
    m_deadline.stop();
    emit settled(m_reason);
}
