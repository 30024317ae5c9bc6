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
    }
    return QString();
}

} // namespace

void UpdateEngine::requestCheck(CheckReason reason)
{
    if (m_shuttingDown)
        return;
    // A wake from sleep says more about what changed than a network notice does.
    if (!m_checkPending || reason == CheckReason::Resume)
        m_pendingReason = reason;
    m_checkPending = true;
    if (!isBusy())
        runPendingCheck();
}

void UpdateEngine::runPendingCheck()
{
    if (!m_checkPending || m_shuttingDown || isBusy())
        return;
    m_checkPending = false;
    RunLog(ReasonEntry(m_pendingReason), StatusKind::Info);
    checkAndRestartCountdown();
}
