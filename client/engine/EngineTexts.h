// SPDX-License-Identifier: MIT
#pragma once

#include "IPv4Address.h"
#include "IPv6Address.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>

// Pure helpers of the update engine: the texts it builds and the rules it decides
// without a network, tested with tables. What the outside servers are sent and how their
// answers are read is ProviderProtocol's.

// "a private address", "a loopback address", ... for the status entry that refuses it.
QString AddressScopeText(AddressScope scope);
// The same for an IPv6 address: "a unique local address (fc00::/7)", ...
QString IPv6ScopeText(IPv6Scope scope);

// The update interval box's text as minutes, when it is a whole number from 1 to 999.
std::optional<int> ParseUpdateInterval(const QString &text);

// The summary balloon of an update run; the empty text when no host was added to any
// part. The part of the hosts not updated lists those the provider refused or that got
// no answer.
QString UpdateSummary(const QString &currentIP, const QString &updatedText,
                      const QString &unchangedText, const QString &notUpdatedText);

// The tray's tooltip: "Current IP: " & address, and when something is wrong a few words
// why ("Current IP: 203.0.113.9 · 2 hosts not updated"); never more than the tray's 127
// characters.
QString HealthToolTip(const QString &address, bool addressKnown, int hostsNotUpdated);

// A provider's answer as a status entry quotes it: its first line, without what would
// give away the credential of an update URL (its password and the query values that name
// no host or address) or an account digest, with control characters replaced by "?", and
// cut after 120 characters.
QString ProviderAnswerExcerpt(const QString &answer, const QString &updateUrl = QString());

// The header label: "Current IP: " & address & "   Last Check: " & date and time in
// the locale's short date and long time (without a time zone).
QString CurrentIPCaption(const QString &address, const QDateTime &when,
                         const QLocale &locale = QLocale());
// The header's line of the IPv6 address while a host wants one: "Current IPv6: " & the
// address, or the unspecified address "::" while none is known (as 0.0.0.0 for IPv4).
QString CurrentIPv6Caption(const QString &address);
