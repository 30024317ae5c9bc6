// SPDX-License-Identifier: MIT
#include "EngineTexts.h"

#include "ProviderProtocol.h"

#include <QStringList>

AddressScope ClassifyIPv4Address(const QString &address)
{
    if (!ProviderProtocol::isIPv4Address(address))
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
    if (address == QLatin1String("255.255.255.255"))
        return AddressScope::Broadcast;
    if (a >= 240)
        return AddressScope::Reserved;
    return AddressScope::Internet;
}

QString AddressScopeText(AddressScope scope)
{
    switch (scope) {
    case AddressScope::Internet:
        return QStringLiteral("an Internet address");
    case AddressScope::ThisNetwork:
        return QStringLiteral("a \"this network\" address (0.0.0.0/8)");
    case AddressScope::Private:
        return QStringLiteral("a private address");
    case AddressScope::Shared:
        return QStringLiteral("a shared address (100.64.0.0/10)");
    case AddressScope::Protocol:
        return QStringLiteral("a protocol assignment address (192.0.0.0/24)");
    case AddressScope::Benchmarking:
        return QStringLiteral("a benchmarking address (198.18.0.0/15)");
    case AddressScope::Loopback:
        return QStringLiteral("a loopback address");
    case AddressScope::LinkLocal:
        return QStringLiteral("a link-local address");
    case AddressScope::Multicast:
        return QStringLiteral("a multicast address");
    case AddressScope::Reserved:
        return QStringLiteral("a reserved address (240.0.0.0/4)");
    case AddressScope::Broadcast:
        return QStringLiteral("the broadcast address");
    case AddressScope::NotAnAddress:
        break;
    }
    return QStringLiteral("not an IPv4 address");
}

std::optional<int> ParseUpdateInterval(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 3)
        return std::nullopt;
    for (const QChar c : trimmed) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    const int minutes = trimmed.toInt();
    if (minutes < 1 || minutes > 999)
        return std::nullopt;
    return minutes;
}

QString UpdateSummary(const QString &currentIP, const QString &updatedText,
                      const QString &unchangedText, const QString &failedText)
{
    const QString crlf = QStringLiteral("\r\n");
    QString message;
    if (updatedText.size() > 10)
        message = updatedText + crlf + crlf;
    if (unchangedText.size() > 13)
        message += unchangedText;
    if (failedText.size() > 8) {
        if (!message.isEmpty() && !message.endsWith(crlf))
            message += crlf + crlf;
        message += failedText;
    }
    if (message.isEmpty())
        return message;
    return QStringLiteral("Current IP: ") + currentIP + crlf + crlf + message;
}

QString CurrentIPCaption(const QString &address, const QDateTime &when, const QLocale &locale)
{
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // The long time format ends in a time zone that the header has no room for.
    timeFormat.remove(QLatin1Char('t'));
    timeFormat = timeFormat.trimmed();
    return QStringLiteral("Current IP: ") + address + QStringLiteral("   Last Check: ") +
           locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(when.time(), timeFormat);
}
