// SPDX-License-Identifier: MIT
#include "UpdateEngine.h"

#include "StatusLog.h"

namespace {

QString ReasonEntry(CheckReason reason)
{
    switch (reason) {
    case CheckReason::NetworkChange:
        return QStringLiteral("Network change detected; checking now.");
    case CheckReason::Resume:
        return QStringLiteral("Resumed from sleep; checking now.");
    case CheckReason::RouterChange:
        return QStringLiteral("Router reports a new Internet address; checking now.");
    }
    return QString();
}

} // namespace

void UpdateEngine::requestCheck(CheckReason reason)
{
    if (m_shuttingDown)
        return;
    // A wake from sleep says more about what changed than a network notice does.
    if (!m_pendingReason || reason == CheckReason::Resume)
        m_pendingReason = reason;
    deferCheck();
    runPendingWork();
}

void UpdateEngine::deferCheck()
{
    m_checkPending = true;
}

void UpdateEngine::runPendingWork()
{
    if (m_shuttingDown || isBusy())
        return;
    // The update first: a check after it finds the hosts as it left them. When the run
    // ends, the check follows on the next turn of the event loop.
    if (m_updatePending) {
        m_updatePending = false;
        m_retryPending = false;
        runUpdate(true, BackOff::Restart);
        return;
    }
    // A host checked again; a check waiting anyway sends it.
    if (m_retryPending && !m_checkPending) {
        m_retryPending = false;
        if (hasMissedHosts())
            UpdateAllIPs(false);
        return;
    }
    if (!m_checkPending)
        return;
    m_checkPending = false;
    if (m_pendingReason)
        RunLog(ReasonEntry(*m_pendingReason), StatusKind::Info);
    m_pendingReason.reset();
    checkAndRestartCountdown();
}
