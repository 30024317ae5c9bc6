// SPDX-License-Identifier: MIT
#include "RouterMessages.h"

#include "IPv4Address.h"

namespace {

constexpr int NatPmpVersion = 0;
constexpr int PcpVersion = 2;
constexpr int NatPmpAddressAnswer = 128; // opcode 0 with the answer bit
constexpr int PcpAnnounceAnswer = 0x80;  // ANNOUNCE (0) with the R bit
// A NAT-PMP error answer stops after the epoch; a success carries the address too.
constexpr qsizetype NatPmpErrorSize = 8;
constexpr qsizetype NatPmpAddressSize = 12;
// PCP: a 24-byte header, options in 4-byte steps, 1100 bytes at most.
constexpr qsizetype PcpHeaderSize = 24;
constexpr qsizetype PcpMaxSize = 1100;

quint32 Read32(QByteArrayView data, qsizetype offset)
{
    const auto byte = [&](qsizetype i) { return quint32(quint8(data[offset + i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

std::optional<RouterMessage> ReadNatPmp(QByteArrayView data)
{
    if (data.size() < NatPmpErrorSize || quint8(data[1]) != NatPmpAddressAnswer)
        return std::nullopt;
    RouterMessage message;
    message.kind = RouterMessage::Kind::NatPmpAddress;
    message.resultCode = int(quint8(data[2])) << 8 | quint8(data[3]);
    message.epoch = Read32(data, 4);
    if (message.resultCode != 0)
        return data.size() == NatPmpErrorSize || data.size() == NatPmpAddressSize
                   ? std::optional(message)
                   : std::nullopt;
    if (data.size() != NatPmpAddressSize)
        return std::nullopt;
    message.address = QHostAddress(Read32(data, 8));
    return message;
}

std::optional<RouterMessage> ReadPcpAnnounce(QByteArrayView data)
{
    if (data.size() < PcpHeaderSize || data.size() > PcpMaxSize || data.size() % 4 != 0 ||
        quint8(data[1]) != PcpAnnounceAnswer || data[3] != 0)
        return std::nullopt;
    RouterMessage message;
    message.kind = RouterMessage::Kind::PcpAnnounce;
    message.epoch = Read32(data, 8);
    return message;
}

} // namespace

QByteArray NatPmpAddressRequest()
{
    return QByteArray(2, '\0');
}

std::optional<RouterMessage> ParseRouterMessage(QByteArrayView datagram)
{
    if (datagram.isEmpty())
        return std::nullopt;
    switch (quint8(datagram[0])) {
    case NatPmpVersion:
        return ReadNatPmp(datagram);
    case PcpVersion:
        return ReadPcpAnnounce(datagram);
    default:
        return std::nullopt;
    }
}

bool EpochWasReset(const RouterEpoch &before, const RouterEpoch &now)
{
    // The router may count a second more or less than us; beyond that, and beyond a
    // sixteenth of the time passed (clocks drift), the epochs do not belong together.
    if (qint64(now.routerSeconds) + 1 < qint64(before.routerSeconds))
        return true;
    const qint64 routerDelta = qint64(now.routerSeconds) - qint64(before.routerSeconds);
    const qint64 clientDelta = qMax<qint64>(0, now.clientSeconds - before.clientSeconds);
    return clientDelta + 2 < routerDelta - routerDelta / 16 ||
           routerDelta + 2 < clientDelta - clientDelta / 16;
}

QString UnreachableAddressKind(const QHostAddress &address)
{
    switch (ClassifyIPv4Address(address.toString())) {
    case AddressScope::Shared:
        return QStringLiteral("shared");
    case AddressScope::Private:
        return QStringLiteral("private");
    default:
        return QString();
    }
}
