// SPDX-License-Identifier: MIT
#pragma once

#include "DefaultGateway.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>

// Asks the gateway for its public address over UPnP IGD (libminiupnpc): SSDP discovery
// of the gateway's WANIPConnection (or WANPPPConnection) once, then its
// GetExternalIPAddress. The library blocks and reads what the LAN sends without bounds of
// ours, so each ask runs on a thread of its own and the answer comes back as a signal:
// a slow, huge or broken answer never holds up the caller's thread. Only devices whose
// description and control address are on the gateway itself are used.
class UpnpAsk : public QObject
{
    Q_OBJECT

public:
    explicit UpnpAsk(QObject *parent = nullptr);
    ~UpnpAsk() override;

    // Starts an ask unless one is under way. A new gateway forgets the control address.
    void ask(const DefaultGateway &gateway);
    bool isAsking() const { return m_asking; }

signals:
    // The gateway's answer; a null address when it could not be had.
    void answered(const QHostAddress &gateway, const QHostAddress &publicAddress);

private:
    struct Shared;
    struct Found
    {
        QString controlUrl;
        QString serviceType;
    };

    void take(const QHostAddress &gateway, const Found &found, const QHostAddress &address);

    std::shared_ptr<Shared> m_shared;
    QHostAddress m_gateway;
    Found m_found;
    bool m_asking = false;
};
