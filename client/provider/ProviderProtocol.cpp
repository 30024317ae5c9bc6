// SPDX-License-Identifier: MIT
#include "ProviderProtocol.h"

#include "IPv4Address.h"
#include "IPv6Address.h"
#include "StringBite.h"

#include <QStringList>

namespace ProviderProtocol {

namespace {

// Builds the addresses and requests for the maker's server and the provider, and judges their
// answers, by plain text work with no stored state. The server addresses pass through the helper
// below, so a server set with trailing slashes and one set without give the same result. The
// domain list takes two steps: domainListAddress leaves a placeholder in the address, and
// domainListRequest puts the digest in its place. An IP-check answer has to pass acceptIPv4Answer
// before updateRequest appends it, because updateRequest neither checks nor encodes the address.
QString withoutTrailingSlash(QString address)
{
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

} // namespace

QString ipCheckAddress(const QString &makerServer)
{
    return withoutTrailingSlash(makerServer) + QStringLiteral("/tarvio/ipcheck.asp");
}

QString versionCheckAddress(const QString &makerServer)
{
    return withoutTrailingSlash(makerServer) + QStringLiteral("/tarvio/update.php?v=");
}

QString downloadPageAddress(const QString &makerServer)
{
    return withoutTrailingSlash(makerServer) + QStringLiteral("/tarvio");
}

QString versionNumberText(int major, int minor, int revision)
{
    // The widths are minimums, so larger parts widen the text: 1.100.4 gives "1100004".
    return QString::number(major) + QStringLiteral("%1").arg(minor, 2, 10, QLatin1Char('0')) +
           QStringLiteral("%1").arg(revision, 3, 10, QLatin1Char('0'));
}

VersionAnswer parseVersionAnswer(const QString &answer)
{
    VersionAnswer result;
    const QString text = answer.trimmed();
    // The length limit counts a sign as well; a longer run of digits is refused here as a type
    // mismatch and does not reach the overflow test.
    bool digitsOnly = !text.isEmpty() && text.size() <= 64;
    int start = 0;
    if (digitsOnly && (text.at(0) == QLatin1Char('+') || text.at(0) == QLatin1Char('-')))
        start = 1;
    // A sign with no digit after it, such as "-", is not a number.
    if (start >= text.size())
        digitsOnly = false;
    for (int i = start; digitsOnly && i < text.size(); ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            digitsOnly = false;
    }
    if (!digitsOnly) {
        result.errorNumber = 13;
        result.errorDescription = QStringLiteral("Type mismatch");
        return result;
    }
    bool fits = false;
    // Just an optional sign and digits get this far, so a failed conversion means the value is out
    // of range: "2147483647" passes, "2147483648" gives error 6.
    const int value = text.toInt(&fits);
    if (!fits) {
        result.errorNumber = 6;
        result.errorDescription = QStringLiteral("Overflow");
        return result;
    }
    result.ok = true;
    result.number = value;
    return result;
}

QString acceptIPv4Answer(const QString &answer)
{
    const QString address = TrimSpaces(answer).toString();
    return IsIPv4Address(address) ? address : QString();
}

QString acceptIPv6Answer(const QString &answer)
{
    return CanonicalIPv6Address(TrimSpaces(answer).toString());
}

QString digestPlaceholder()
{
    return QStringLiteral("%SHAUSERPASS%");
}

QString domainListAddress(const QString &providerApi)
{
    return withoutTrailingSlash(providerApi) + QStringLiteral("/api/?action=getdyndns&sha=") +
           digestPlaceholder();
}

QString domainListRequest(const QString &address, const QString &digest)
{
    QString request = address;
    request.replace(digestPlaceholder(), digest, Qt::CaseSensitive);
    return request;
}

bool isErrorAnswer(const QString &answer)
{
    return answer.contains(QLatin1String("ERROR"), Qt::CaseInsensitive);
}

QString updateRequest(const QString &updateUrl, const QString &address)
{
    return updateUrl + QStringLiteral("&address=") + address;
}

bool isUpdatedAnswer(const QString &answer)
{
    QString rest = answer;
    return LeftBite(rest, QStringLiteral(" "), 0, true) == QLatin1String("Updated");
}

} // namespace ProviderProtocol
