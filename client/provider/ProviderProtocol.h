// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// What the program says to the outside servers and how it reads their answers: the
// paths of the maker's web server (IP check, version check, download page), the
// provider's domain-list request with its digest placeholder, the host update request,
// and the rules that judge each answer. Plain functions without a network; the engine
// makes the requests.
//
// Server addresses are scheme and host (and port), as configured; trailing slashes are
// dropped before a path is added.
namespace ProviderProtocol {

// The maker's web server.

// "<server>/tarvio/ipcheck.asp": answers the requester's address as plain text.
QString ipCheckAddress(const QString &makerServer);
// "<server>/tarvio/update.php?v=": the version number text is appended to it.
QString versionCheckAddress(const QString &makerServer);
// "<server>/tarvio": the page where a newer version is offered.
QString downloadPageAddress(const QString &makerServer);

// The program's version as the version check sends it: major plainly, minor with at
// least two digits, revision with at least three (1.8.4 gives "108004").
QString versionNumberText(int major, int minor, int revision);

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
VersionAnswer parseVersionAnswer(const QString &answer);

// The IP-check page's answer with the surrounding spaces removed, when that is an IPv4
// address in dotted decimal form; otherwise the empty text. The address goes into the
// query of every update URL unencoded, so nothing else may pass.
QString acceptIPv4Answer(const QString &answer);
// The same for the page asked over IPv6: the address in its canonical form, when the
// answer without its surrounding spaces is an IPv6 address; otherwise the empty text.
QString acceptIPv6Answer(const QString &answer);

// The provider.

// The placeholder that the account digest replaces in the domain-list request.
QString digestPlaceholder();
// "<api>/api/?action=getdyndns&sha=%SHAUSERPASS%": the request with its placeholder.
QString domainListAddress(const QString &providerApi);
// The request as it is sent: every placeholder replaced by the digest. It carries the
// account's credential; keep it out of logs and members.
QString domainListRequest(const QString &address, const QString &digest);
// The domain-list answer is the provider's error text when it contains "ERROR" in any
// letter case; any other answer, the empty one included, is a domain list.
bool isErrorAnswer(const QString &answer);

// A host's update request: its update URL (which holds its own query) followed by
// "&address=" and the address, without further encoding.
QString updateRequest(const QString &updateUrl, const QString &address);
// An update answer counts as success when its first word, up to the first blank, is
// exactly "Updated".
bool isUpdatedAnswer(const QString &answer);

} // namespace ProviderProtocol
