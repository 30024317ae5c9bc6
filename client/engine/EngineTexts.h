// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>

// Pure helpers of the update engine: the texts it builds and the answers it reads.
// They hold every rule that can be decided without a network, so they are tested
// with tables.

// The program's version as the version check sends it: major plainly, minor with at
// least two digits, revision with at least three (1.8.4 gives "108004").
QString VersionNumberText(int major, int minor, int revision);

// The version server's answer read as a whole number. Blanks and line ends around the
// number are allowed; anything else fails with the number and text the version check
// logs (13 "Type mismatch" for text, 6 "Overflow" for a number beyond 32 bits).
struct VersionAnswer
{
    bool ok = false;
    qint32 number = 0;
    int errorNumber = 0;
    QString errorDescription;
};
VersionAnswer ParseVersionAnswer(const QString &answer);

// The IP-check page's answer with the surrounding spaces removed, when that is an
// IPv4 address in dotted decimal form; otherwise the empty text. The address goes
// into the query of every update URL unencoded, so nothing else may pass.
QString AcceptIPv4Answer(const QString &answer);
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
    ThisNetwork, // 0.0.0.0/8
    Private,     // 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16
    Shared,      // 100.64.0.0/10, a carrier's address translation
    Loopback,    // 127.0.0.0/8
    LinkLocal,   // 169.254.0.0/16
    Multicast,   // 224.0.0.0/4
    Reserved,    // 240.0.0.0/4 without the broadcast address
    Broadcast,   // 255.255.255.255
    NotAnAddress // not an IPv4 address in dotted decimal form
};
AddressScope ClassifyIPv4Address(const QString &address);
// "a private address", "a loopback address", ... for the status entry that refuses it.
QString AddressScopeText(AddressScope scope);

// The update interval box's text as minutes, when it is a whole number from 1 to 999.
std::optional<int> ParseUpdateInterval(const QString &text);

// A provider's update answer counts as success when its first word, up to the first
// blank, is exactly "Updated".
bool IsUpdatedAnswer(const QString &answer);

// The domain-list answer is the provider's error text when it contains "ERROR" in any
// letter case.
bool IsErrorAnswer(const QString &answer);

// The summary balloon of an update run; the empty text when no host was added to any
// part. The failed part lists hosts whose request did not reach the provider.
QString UpdateSummary(const QString &currentIP, const QString &updatedText,
                      const QString &unchangedText, const QString &failedText);

// The header label: "Current IP: " & address & "   Last Check: " & date and time in
// the locale's short date and long time (without a time zone).
QString CurrentIPCaption(const QString &address, const QDateTime &when,
                         const QLocale &locale = QLocale());
