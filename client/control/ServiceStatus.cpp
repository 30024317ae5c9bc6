// SPDX-License-Identifier: MIT
#include "ServiceStatus.h"

#include "DomainList.h"
#include "IPv4Address.h"
#include "UpdateEngine.h"

#include <QStringList>

ServiceStatus ServiceStatusOf(const UpdateEngine &engine, const DomainList &domains)
{
    ServiceStatus status;
    status.address = engine.currentIP();
    const bool known = !status.address.isEmpty() && status.address != UnknownAddress;
    for (int row = 0; row < domains.count(); ++row) {
        const DomainEntry &entry = domains.at(row);
        if (!entry.enabled || IsErrorRow(entry))
            continue;
        ++status.hosts;
        if (known && entry.currentIp == status.address)
            ++status.upToDate;
    }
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
    if (status.stopping)
        parts << QStringLiteral("stopping");
    else if (status.nextCheck)
        parts << QStringLiteral("next check ") +
                     status.nextCheck->toString(QStringLiteral("HH:mm"));
    else
        parts << QStringLiteral("checking now");
    return parts.join(QStringLiteral(" \u00b7 "));
}
