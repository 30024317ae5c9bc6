// SPDX-License-Identifier: MIT
#include "UpdateEngine.h"

#include "StatusLog.h"

namespace {

// Collects requests for an early check and runs a single one once the engine is idle, so
// runPendingCheck has to be called again when work ends.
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
    if (!m_pendingReason || reason == CheckReason::Resume)
        m_pendingReason = reason;
    deferCheck();
    runPendingCheck();
}

void UpdateEngine::deferCheck()
{
    m_checkPending = true;
}

void UpdateEngine::runPendingCheck()
{
    if (!m_checkPending || m_shuttingDown || isBusy())
        return;
    // Flag and reason are cleared before the check starts, so that a request arriving during it
    // stays pending for another.
    m_checkPending = false;
    if (m_pendingReason)
        RunLog(ReasonEntry(*m_pendingReason), StatusKind::Info);
    m_pendingReason.reset();
    checkAndRestartCountdown();
}
