// SPDX-License-Identifier: MIT
#pragma once

#include <QLatin1String>
#include <QString>

// IPv4 addresses as text, and where an address belongs. Pure functions: the engine refuses
// an address that cannot be the machine's Internet address, and the router watch says why
// a router's own public address is of no use.

// The address shown and stored while the current address is unknown (no detection yet,
// or a failed one). It is never sent to the provider.
inline constexpr QLatin1String UnknownAddress("0.0.0.0");

// Four decimal numbers from 0 to 255 separated by dots, without leading zeros or any
// other character.
bool IsIPv4Address(const QString &text);

// Where an IPv4 address belongs. Only an Internet address can be the one under which
// the machine is seen from outside: the others are sent by a router's own page, a
// misconfigured IP-check page or a machine that lost its direct connection, and would
// point every host of the account at nothing reachable. The documentation ranges
// (192.0.2.0/24, 198.51.100.0/24, 203.0.113.0/24) count as Internet addresses: tests and
// the demo run on them.
enum class AddressScope
{
    Internet,
    ThisNetwork,  // 0.0.0.0/8
    Private,      // 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16
    Shared,       // 100.64.0.0/10, a carrier's address translation
    Protocol,     // 192.0.0.0/24, protocol assignments
    Benchmarking, // 198.18.0.0/15, network equipment tests
    Loopback,     // 127.0.0.0/8
    LinkLocal,    // 169.254.0.0/16
    Multicast,    // 224.0.0.0/4
    Reserved,     // 240.0.0.0/4 without the broadcast address
    Broadcast,    // 255.255.255.255
    NotAnAddress  // not an IPv4 address in dotted decimal form
};
AddressScope ClassifyIPv4Address(const QString &address);
