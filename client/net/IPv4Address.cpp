// SPDX-License-Identifier: MIT
#include "IPv4Address.h"

#include <QStringList>

// Both functions work on the dotted text alone, without any look-up. The check splits at the dots
// and tests each part; empty parts are kept, so "1..2.3" is refused for its empty one. The
// classifier runs that check first and then relies on it: four parts exist and each converts to a
// number from 0 to 255.
bool IsIPv4Address(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return false;
        // A leading zero reads as octal to some resolvers; the page never sends one.
        if (part.size() > 1 && part.at(0) == QLatin1Char('0'))
            return false;
        // Checked by character because toInt() would also take a sign, as in "+1".
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

AddressScope ClassifyIPv4Address(const QString &address)
{
    if (!IsIPv4Address(address))
        return AddressScope::NotAnAddress;
    const QStringList parts = address.split(QLatin1Char('.'));
    const int a = parts.at(0).toInt();
    const int b = parts.at(1).toInt();
    if (a == 0)
        return AddressScope::ThisNetwork;
    if (a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168))
        return AddressScope::Private;
    if (a == 100 && b >= 64 && b <= 127)
        return AddressScope::Shared;
    if (a == 192 && b == 0 && parts.at(2).toInt() == 0)
        return AddressScope::Protocol;
    if (a == 198 && (b == 18 || b == 19))
        return AddressScope::Benchmarking;
    if (a == 127)
        return AddressScope::Loopback;
    if (a == 169 && b == 254)
        return AddressScope::LinkLocal;
    if (a >= 224 && a <= 239)
        return AddressScope::Multicast;
    // Comparing text is enough, since the check admits one spelling per address. This has to
    // precede the range from 240 up, which contains it.
    if (address == QLatin1String("255.255.255.255"))
        return AddressScope::Broadcast;
    if (a >= 240)
        return AddressScope::Reserved;
    return AddressScope::Internet;
}
