// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>
#include <QHostAddress>

#include <optional>

// The home router's datagrams on UDP: NAT-PMP answers and announcements (RFC 6886) and PCP
// announcements (RFC 6887). Pure readers: a datagram that is not exactly what the RFCs lay
// down gives nothing.
struct RouterMessage
{
    enum class Kind
    {
        // NAT-PMP's public-address answer; the same datagram is the announcement.
        NatPmpAddress,
        // PCP's ANNOUNCE: no address, only the router's epoch.
        PcpAnnounce,
    };

    Kind kind = Kind::NatPmpAddress;
    // 0 is success; any other value is the router's refusal (the fields below are unset).
    int resultCode = 0;
    // Seconds since the router's mapping state began; a jump back means it was reset.
    quint32 epoch = 0;
    QHostAddress address; // NatPmpAddress with result 0 only
};

// The two-byte NAT-PMP request for the public address, sent to the gateway's port 5351.
QByteArray NatPmpAddressRequest();

// Reads one datagram the router sent. Nothing when it is too short or too long, of
// another version or opcode, a request rather than an answer, or a PCP announcement that
// does not report success.
std::optional<RouterMessage> ParseRouterMessage(QByteArrayView datagram);

// The router's epoch as last seen and when (on the client's monotonic clock, in seconds).
struct RouterEpoch
{
    quint32 routerSeconds = 0;
    qint64 clientSeconds = 0;
};

// True when the router's epoch now does not follow from the one seen before: it went back,
// or it moved far more or far less than the client's own clock did. The router has then
// restarted or lost its state, and its public address may have changed with it.
bool EpochWasReset(const RouterEpoch &before, const RouterEpoch &now);

// Why a router's own public address cannot be reached from the Internet, or an empty view
// when it can: "shared" (100.64.0.0/10, carrier-grade NAT) or "private" (RFC 1918).
QString UnreachableAddressKind(const QHostAddress &address);
