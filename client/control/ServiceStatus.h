// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

class DomainList;
class UpdateEngine;
class UserHostList;

// What the service manager shows of the running client (systemctl status), in one line.
struct ServiceStatus
{
    QString address;  // the current address; empty or 0.0.0.0 while none is known
    int hosts = 0;    // the enabled hosts, the account's and the added ones
    int upToDate = 0; // of them, those recorded at the current address
    bool stopping = false;
    std::optional<QDateTime> nextCheck; // none while a check runs
};

ServiceStatus ServiceStatusOf(const UpdateEngine &engine, const DomainList &domains,
                              const UserHostList &userHosts);

// "203.0.113.9 · 3 hosts up to date · next check 12:05": the address, the hosts' health
// and when the next timed check comes.
QString ServiceStatusLine(const ServiceStatus &status);
