// SPDX-License-Identifier: MIT
#include "ServiceStatus.h"

#include "DomainList.h"
#include "IPv4Address.h"
#include "UpdateEngine.h"
#include "UserHostList.h"

#include <QStringList>

#include <algorithm>

// Condenses the engine's state and the two host lists into a small snapshot, and turns that
// snapshot into one line of text. ServiceStatusOf does the reading and counting, while
// ServiceStatusLine needs only the snapshot. Nothing is kept between calls, so the same state
// gives the same line and a caller can compare lines to notice a change.
ServiceStatus ServiceStatusOf(const UpdateEngine &engine, const DomainList &domains,
                              const UserHostList &userHosts)
{
    ServiceStatus status;
    status.address = engine.currentIP();
    for (int row = 0; row < domains.count(); ++row) {
        if (IsUpdatable(domains.at(row)))
            ++status.hosts;
    }
    for (int row = 0; row < userHosts.count(); ++row)
        status.hosts += userHosts.at(row).host.enabled ? 1 : 0;
    // The engine's health: hosts refused or not reached are not up to date, and none is
    // while the address is unknown.
    const UpdateEngine::Health &health = engine.health();
    // With 5 enabled hosts and 2 not updated this gives 3; the lower bound keeps the number from
    // going below 0 if the engine's count exceeds the enabled hosts.
    status.upToDate = health.addressKnown ? std::max(0, status.hosts - health.hostsNotUpdated) : 0;
    status.stopping = engine.isShuttingDown();
    status.nextCheck = engine.nextCheckTime();
    return status;
}

namespace {

QString Hosts(int count)
{
    return QString::number(count) +
           (count == 1 ? QStringLiteral(" host") : QStringLiteral(" hosts"));
}

} // namespace

QString ServiceStatusLine(const ServiceStatus &status)
{
    QStringList parts;
    const bool known = !status.address.isEmpty() && status.address != UnknownAddress;
    parts << (known ? status.address : QStringLiteral("address unknown"));
    if (status.hosts == 0)
        parts << QStringLiteral("no hosts enabled");
    else if (status.upToDate == status.hosts)
        parts << Hosts(status.hosts) + QStringLiteral(" up to date");
    else
        parts << QString::number(status.upToDate) + QStringLiteral(" of ") + Hosts(status.hosts) +
                     QStringLiteral(" up to date");
    // Stopping comes before the next check, so a time still set in the engine is not promised
    // during shutdown.
    if (status.stopping)
        parts << QStringLiteral("stopping");
    else if (status.nextCheck)
        parts << QStringLiteral("next check ") +
                     status.nextCheck->toString(QStringLiteral("HH:mm"));
    else
        parts << QStringLiteral("checking now");
    return parts.join(QStringLiteral(" \u00b7 "));
}
