// SPDX-License-Identifier: MIT
#include "EngineTexts.h"

#include "HashToString.h"

#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace {

// Builds the texts that the client shows or logs, and reads the update interval the user types.
// The functions keep no state: each works from its arguments alone, and the locale is handed in
// too. The provider's answer takes the longest path: it is cut to its first line, credentials are
// masked, unprintable characters are replaced, and only then is the length limited. That order
// matters, because a secret cut in half by the limit would no longer match and its first part
// would be shown.
constexpr qsizetype AnswerExcerptChars = 120;

// What of an update URL is a credential: its password, and each query value that does not
// look like a host name or an address (these hold a dot), in the forms an answer may echo.
QStringList UpdateUrlSecrets(const QString &updateUrl)
{
    QStringList secrets;
    const QUrl url(updateUrl);
    // An empty password must stay out of the list: replacing an empty text would put asterisks
    // around each character of the answer.
    if (!url.password().isEmpty())
        secrets << url.password() << url.password(QUrl::FullyEncoded);
    const QUrlQuery query(url);
    for (const auto &item : query.queryItems(QUrl::FullyDecoded)) {
        // Values under four characters are left out, as they would match inside ordinary words.
        // The encoded form covers an answer that repeats the URL as sent: "p@ss" is also searched
        // for as "p%40ss", which is longer and so is replaced first.
        if (item.second.size() >= 4 && !item.second.contains(QLatin1Char('.')))
            secrets << item.second << QString::fromUtf8(QUrl::toPercentEncoding(item.second));
    }
    // The longest first, so that no part of a longer secret is left over.
    std::sort(secrets.begin(), secrets.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return secrets;
}

} // namespace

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
    // Reached for NotAnAddress and for a value outside the enumeration. The switch has no default,
    // so compilers can warn when a new scope lacks its text.
    return QStringLiteral("not an IPv4 address");
}

QString IPv6ScopeText(IPv6Scope scope)
{
    switch (scope) {
    case IPv6Scope::Internet:
        return QStringLiteral("an Internet address");
    case IPv6Scope::Unspecified:
        return QStringLiteral("the unspecified address (::)");
    case IPv6Scope::Loopback:
        return QStringLiteral("a loopback address");
    case IPv6Scope::IPv4Mapped:
        return QStringLiteral("an IPv4-mapped address (::ffff:0:0/96)");
    case IPv6Scope::Translation:
        return QStringLiteral("a translation address (64:ff9b::/96)");
    case IPv6Scope::Discard:
        return QStringLiteral("a discard address (100::/64)");
    case IPv6Scope::Protocol:
        return QStringLiteral("a protocol assignment address (2001::/23)");
    case IPv6Scope::SixToFour:
        return QStringLiteral("a 6to4 address (2002::/16)");
    case IPv6Scope::UniqueLocal:
        return QStringLiteral("a unique local address (fc00::/7)");
    case IPv6Scope::LinkLocal:
        return QStringLiteral("a link-local address");
    case IPv6Scope::SiteLocal:
        return QStringLiteral("a site-local address (fec0::/10)");
    case IPv6Scope::Multicast:
        return QStringLiteral("a multicast address");
    case IPv6Scope::Reserved:
        return QStringLiteral("a reserved address");
    case IPv6Scope::NotAnAddress:
        break;
    }
    return QStringLiteral("not an IPv6 address");
}

// Accepts 1 to 999 minutes in plain ASCII digits, with blanks around them allowed. " 15 " gives 15
// and "007" gives 7, while "0", "+5" and "0060" give no value. The length is tested before the
// conversion, so toInt cannot overflow.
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

// Joins the lists that name a host; each arrives as a label followed by names that end in a space.
// Empty when no list qualifies, and then UpdateAllIPs shows no balloon.
QString UpdateSummary(const QString &currentIP, const QString &updatedText,
                      const QString &unchangedText, const QString &notUpdatedText)
{
    const QString crlf = QStringLiteral("\r\n");
    QString message;
    if (updatedText.size() > 10)
        message = updatedText + crlf + crlf;
    // The label "Not Changed: " alone is 13 characters long, so a longer text holds at least one
    // name.
    if (unchangedText.size() > 13)
        message += unchangedText;
    if (notUpdatedText.size() > 13) {
        if (!message.isEmpty() && !message.endsWith(crlf))
            message += crlf + crlf;
        message += notUpdatedText;
    }
    if (message.isEmpty())
        return message;
    return QStringLiteral("Current IP: ") + currentIP + crlf + crlf + message;
}

// An unknown address hides the host count, since no host can be updated without one. With a known
// address and a count of zero the tip holds the address alone.
QString HealthToolTip(const QString &address, bool addressKnown, int hostsNotUpdated)
{
    constexpr int TipCapacity = 127;
    QString tip = QStringLiteral("Current IP: ") + address;
    QString why;
    if (!addressKnown)
        why = QStringLiteral("address not detected");
    else if (hostsNotUpdated == 1)
        why = QStringLiteral("1 host not updated");
    else if (hostsNotUpdated > 1)
        why = QString::number(hostsNotUpdated) + QStringLiteral(" hosts not updated");
    if (!why.isEmpty())
        tip += QStringLiteral(" \u00b7 ") + why;
    return tip.left(TipCapacity);
}

QString ProviderAnswerExcerpt(const QString &answer, const QString &updateUrl)
{
    const QString trimmed = answer.trimmed();
    // The text is trimmed already, so leading blank lines do not make the excerpt empty; an answer
    // of blanks alone does.
    qsizetype end = 0;
    while (end < trimmed.size() && trimmed.at(end) != QLatin1Char('\n') &&
           trimmed.at(end) != QLatin1Char('\r'))
        ++end;
    QString line = MaskDigest(trimmed.left(end));
    for (const QString &secret : UpdateUrlSecrets(updateUrl))
        line.replace(secret, QStringLiteral("****"));

    QString excerpt;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // A surrogate pair is judged and copied as one character; taken singly, its halves are not
        // printable and would become two question marks. An unpaired half does end up as a
        // question mark.
        if (c.isHighSurrogate() && i + 1 < line.size() && line.at(i + 1).isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, line.at(i + 1));
            excerpt += QChar::isPrint(code) ? line.mid(i, 2) : QStringLiteral("?");
            ++i;
        } else {
            excerpt += c.isPrint() ? c : QLatin1Char('?');
        }
        // The dots appear only if text is left: a line of exactly 120 characters is returned
        // whole. A pair that starts at the 120th position is kept complete, which makes 121 before
        // the dots.
        if (excerpt.size() >= AnswerExcerptChars && i + 1 < line.size())
            return excerpt + QStringLiteral("...");
    }
    return excerpt;
}

QString CurrentIPCaption(const QString &address, const QDateTime &when, const QLocale &locale)
{
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // The long time format ends in a time zone that the header has no room for.
    timeFormat.remove(QLatin1Char('t'));
    // Removes the blank left where the zone stood: "h:mm:ss AP t" becomes "h:mm:ss AP".
    timeFormat = timeFormat.trimmed();
    return QStringLiteral("Current IP: ") + address + QStringLiteral("   Last Check: ") +
           locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(when.time(), timeFormat);
}

// Without an address the caption shows "::", the unspecified IPv6 address.
QString CurrentIPv6Caption(const QString &address)
{
    return QStringLiteral("Current IPv6: ") + (address.isEmpty() ? QStringLiteral("::") : address);
}
