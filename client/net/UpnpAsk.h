// SPDX-License-Identifier: MIT
#pragma once

#include "DefaultGateway.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

// Asks the gateway for its public address over UPnP IGD: SSDP discovery of the gateway's
// WANIPConnection (or WANPPPConnection) once, then its GetExternalIPAddress. libminiupnpc
// finds the device and reads the description and the SOAP answer; the two are fetched
// through UpnpHttp, bounded in size and time (the library would read whatever comes). The
// ask blocks, so it runs on a thread of its own and the answer comes back as a signal: a
// slow, huge or broken answer never holds up the caller's thread. Only devices whose
// description and control address are on the gateway itself are used.
//
// A whole ask ends within AskMs. An ask of another gateway abandons the one under way (its
// thread ends within a second and its answer is dropped), so one hung router never keeps
// the next from being asked.
class UpnpAsk : public QObject
{
    Q_OBJECT

public:
    static constexpr int AskMs = 10000;

    // Where the gateway's IGD takes its SOAP requests.
    struct Found
    {
        QString controlUrl;
        QString serviceType;
    };

    explicit UpnpAsk(QObject *parent = nullptr);
    ~UpnpAsk() override;

    // Starts an ask unless one of the same gateway is under way. A new gateway forgets the
    // control address.
    void ask(const DefaultGateway &gateway);
    // Drops the ask under way, if any: no answer comes for it.
    void abandon();
    bool isAsking() const { return m_asking; }

signals:
    // The gateway's answer; a null address when it could not be had.
    void answered(const QHostAddress &gateway, const QHostAddress &publicAddress);

private:
    struct Shared;

    void take(quint64 askNumber, const Found &found, const QHostAddress &address);

    std::shared_ptr<Shared> m_shared;
    QHostAddress m_gateway;
    Found m_found;
    bool m_asking = false;
    quint64 m_askNumber = 0;
    std::shared_ptr<std::atomic<bool>> m_abandoned;
};
