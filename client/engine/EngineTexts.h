// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>

// Pure helpers of the update engine: the texts it builds and the rules it decides
// without a network, tested with tables. What the outside servers are sent and how their
// answers are read is ProviderProtocol's.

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
// "a private address", "a loopback address", ... for the status entry that refuses it.
QString AddressScopeText(AddressScope scope);

// The update interval box's text as minutes, when it is a whole number from 1 to 999.
std::optional<int> ParseUpdateInterval(const QString &text);

// The summary balloon of an update run; the empty text when no host was added to any
// part. The failed part lists hosts whose request did not reach the provider.
QString UpdateSummary(const QString &currentIP, const QString &updatedText,
                      const QString &unchangedText, const QString &failedText);

// A provider's answer as a status entry quotes it: its first line, without what would
// give away the credential of an update URL (its password and the query values that name
// no host or address) or an account digest, with control characters replaced by "?", and
// cut after 120 characters.
QString ProviderAnswerExcerpt(const QString &answer, const QString &updateUrl = QString());

// The header label: "Current IP: " & address & "   Last Check: " & date and time in
// the locale's short date and long time (without a time zone).
QString CurrentIPCaption(const QString &address, const QDateTime &when,
                         const QLocale &locale = QLocale());
