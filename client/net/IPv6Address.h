// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// IPv6 addresses as text, and where an address belongs. Pure functions, like their IPv4
// counterparts: only a global unicast address can be the one under which the machine is
// reached from outside. The documentation prefix 2001:db8::/32 counts as an Internet
// address, as the IPv4 documentation ranges do: tests and the demo run on it.

// The address in its one canonical text form (RFC 5952: lower case, the longest run of
// zero groups shortened), or the empty text when the text is not an IPv6 address. A zone
// ("fe80::1%eth0"), brackets, a prefix length or any blank make it no address.
QString CanonicalIPv6Address(const QString &text);
inline bool IsIPv6Address(const QString &text)
{
    return !CanonicalIPv6Address(text).isEmpty();
}

enum class IPv6Scope
{
    Internet,    // 2000::/3 but for the special ranges below
    Unspecified, // ::
    Loopback,    // ::1
    IPv4Mapped,  // ::ffff:0:0/96, an IPv4 address in IPv6 form
    Translation, // 64:ff9b::/96 and 64:ff9b:1::/48, IPv4 behind a translator
    Discard,     // 100::/64
    Protocol,    // 2001::/23: Teredo, benchmarking, ORCHID and other protocol assignments
    SixToFour,   // 2002::/16, an IPv4 address tunnelled
    UniqueLocal, // fc00::/7
    LinkLocal,   // fe80::/10
    SiteLocal,   // fec0::/10, withdrawn
    Multicast,   // ff00::/8
    Reserved,    // anything else outside 2000::/3, the old IPv4-compatible ::/96 included
    NotAnAddress
};
IPv6Scope ClassifyIPv6Address(const QString &text);
