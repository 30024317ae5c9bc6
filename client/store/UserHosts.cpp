// SPDX-License-Identifier: MIT
#include "UserHosts.h"

#include "LogLine.h"
#include "clsINI.h"

namespace {

// Turns the "[Host NAME]" sections of the ini file into UserHost records and back, and checks
// names and values on the way. Loading drops a section it cannot use, adds a sentence about it and
// goes on with the next. Saving refuses the whole record at the first bad name or value, before
// anything is written. The protocol decides which keys count: Server for dyndns2, URL and Success
// for the other. Loading, saving and removing all end by collecting the errors that the clsINI
// object gathered.
const QString SectionPrefix = QStringLiteral("Host ");
const QString ProtocolKey = QStringLiteral("Protocol");
const QString ServerKey = QStringLiteral("Server");
const QString UrlKey = QStringLiteral("URL");
const QString SuccessKey = QStringLiteral("Success");
const QString UserKey = QStringLiteral("User");
const QString FamilyKey = QStringLiteral("Family");
const QString EnabledKey = QStringLiteral("Enabled");

// The longest value a section holds: an update URL with its token.
constexpr int ValueLimit = 2048;

QString Problem(const char *procedure, const QString &section, const QString &what)
{
    return ProcedureErrorText(QLatin1String(procedure), 13,
                              QStringLiteral("[") + section + QStringLiteral("] ") + what);
}

} // namespace

// The name is joined as it stands; checking it with HostNameProblem is left to the callers.
QString UserHostSection(const QString &name)
{
    return SectionPrefix + name;
}

bool UserHost::operator==(const UserHost &other) const
{
    return name == other.name && protocol == other.protocol && server == other.server &&
           urlTemplate == other.urlTemplate && success == other.success && user == other.user &&
           family == other.family && enabled == other.enabled;
}

QString ProtocolName(UserHost::Protocol protocol)
{
    return protocol == UserHost::Protocol::Dyndns2 ? QStringLiteral("dyndns2")
                                                   : QStringLiteral("url");
}

// Compares with what ProtocolName writes, so the spelling is kept in one place. Outer blanks and
// letter case do not matter: " DynDNS2 " is found. Without a match *protocol keeps its value.
bool ParseProtocolName(const QString &name, UserHost::Protocol *protocol)
{
    for (const UserHost::Protocol each : {UserHost::Protocol::Dyndns2, UserHost::Protocol::Url}) {
        if (name.trimmed().compare(ProtocolName(each), Qt::CaseInsensitive) == 0) {
            *protocol = each;
            return true;
        }
    }
    return false;
}

QString FamilyName(UserHost::Family family)
{
    switch (family) {
    case UserHost::Family::IPv4:
        return QStringLiteral("ipv4");
    case UserHost::Family::IPv6:
        return QStringLiteral("ipv6");
    case UserHost::Family::Both:
        return QStringLiteral("both");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

// Works as ParseProtocolName does: FamilyName gives the spellings, and *family is written only on
// a match.
bool ParseFamilyName(const QString &name, UserHost::Family *family)
{
    for (const UserHost::Family each :
         {UserHost::Family::IPv4, UserHost::Family::IPv6, UserHost::Family::Both}) {
        if (name.trimmed().compare(FamilyName(each), Qt::CaseInsensitive) == 0) {
            *family = each;
            return true;
        }
    }
    return false;
}

// An empty result means the name can be used. Otherwise the text has no full stop, since the
// callers go on with "; skipped." or ".".
QString HostNameProblem(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("the host name is empty");
    if (name.size() > 253)
        return QStringLiteral("the host name is longer than 253 characters");
    for (const QChar c : name) {
        // The ranges are spelled out because QChar's own letter test would also accept letters
        // beyond ASCII. A bracket or line break, which would spoil the section's header line, is
        // refused as well.
        const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                             (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                             (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                             c == QLatin1Char('-') || c == QLatin1Char('_') ||
                             c == QLatin1Char('.');
        if (!allowed)
            return QStringLiteral("the host name holds \"%1\"; only letters, digits, '-', '_' "
                                  "and '.' may stand in one")
                .arg(c.isPrint() ? QString(c) : QStringLiteral("U+%1").arg(c.unicode(), 4, 16));
    }
    // Refuses ".a", "a." and "a..b"; a single label such as "home" passes.
    if (name.startsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char('.')) ||
        name.contains(QLatin1String("..")))
        return QStringLiteral("the host name has an empty label");
    return {};
}

// Uses the limit that LoadUserHosts reads with, so a value accepted here is not too long to be
// read back.
QString UserHostValueProblem(const QString &value)
{
    return clsINI::KeepProblem(value, ValueLimit);
}

QStringList LoadUserHosts(clsINI &ini, QList<UserHost> &hosts)
{
    QStringList problems;
    hosts.clear();
    // The limit belongs to the shared ini object and is put back after the loop. The loop leaves a
    // bad section with continue, since a return would keep the changed limit in force for later
    // readers.
    const int limit = ini.ReadLimit();
    ini.setReadLimit(ValueLimit);
    for (const QString &section : ini.SectionNames()) {
        // The prefix ends in a blank, so a section called "Hosts" is passed over without a
        // sentence.
        if (!section.startsWith(SectionPrefix, Qt::CaseInsensitive))
            continue;
        UserHost host;
        host.name = section.mid(SectionPrefix.size()).trimmed();
        const QString nameProblem = HostNameProblem(host.name);
        if (!nameProblem.isEmpty()) {
            problems << Problem("LoadUserHosts", section,
                                nameProblem + QStringLiteral("; skipped."));
            continue;
        }
        // A missing Protocol reads as empty, matches neither name and skips the host.
        const QString protocol = ini.GetKeyValue(section, ProtocolKey, QString());
        if (!ParseProtocolName(protocol, &host.protocol)) {
            problems << Problem(
                "LoadUserHosts", section,
                QStringLiteral("Protocol is \"%1\", neither dyndns2 nor url; skipped.")
                    .arg(protocol));
            continue;
        }
        // The record's initial family serves as the default, so a missing key is no problem; only
        // an unknown word skips the host.
        const QString family = ini.GetKeyValue(section, FamilyKey, FamilyName(host.family));
        if (!ParseFamilyName(family, &host.family)) {
            problems << Problem("LoadUserHosts", section,
                                QStringLiteral("Family is \"%1\", none of ipv4, ipv6 and both; "
                                               "skipped.")
                                    .arg(family));
            continue;
        }
        // A missing key counts as True. An unknown word is reported but does not cost the user the
        // host, unlike a bad Protocol or Family.
        const QString enabled = ini.GetKeyValue(section, EnabledKey, QStringLiteral("True"));
        if (enabled.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            host.enabled = false;
        else if (enabled.compare(QLatin1String("True"), Qt::CaseInsensitive) != 0)
            problems << Problem("LoadUserHosts", section,
                                QStringLiteral("Enabled is \"%1\", neither True nor False; taken "
                                               "as True.")
                                    .arg(enabled));
        host.user = ini.GetKeyValue(section, UserKey, QString());
        // Only the keys of the host's own protocol are read, so a URL left in a dyndns2 section
        // has no effect.
        if (host.protocol == UserHost::Protocol::Dyndns2) {
            host.server = ini.GetKeyValue(section, ServerKey, QString());
        } else {
            host.urlTemplate = ini.GetKeyValue(section, UrlKey, QString());
            host.success = ini.GetKeyValue(section, SuccessKey, QString());
        }
        // One of the two was never read and is still empty, so both being empty means that the
        // protocol's own key is missing.
        if (host.server.isEmpty() && host.urlTemplate.isEmpty()) {
            problems << Problem("LoadUserHosts", section,
                                host.protocol == UserHost::Protocol::Dyndns2
                                    ? QStringLiteral("has no Server; skipped.")
                                    : QStringLiteral("has no URL; skipped."));
            continue;
        }
        hosts << host;
    }
    ini.setReadLimit(limit);
    return problems + ini.takeErrors();
}

QStringList SaveUserHost(clsINI &ini, const UserHost &host)
{
    const QString nameProblem = HostNameProblem(host.name);
    if (!nameProblem.isEmpty())
        return {ProcedureErrorText(QStringLiteral("SaveUserHost"), 13, nameProblem + u'.')};
    const QString section = UserHostSection(host.name);
    const bool dyndns2 = host.protocol == UserHost::Protocol::Dyndns2;
    // The keys of the other protocol get empty values and are deleted below: a host changed from
    // url to dyndns2 loses its URL and Success keys. Keys not listed here, such as those of the
    // host's state, stay.
    const QList<QPair<QString, QString>> values = {
        {ProtocolKey, ProtocolName(host.protocol)},
        {ServerKey, dyndns2 ? host.server : QString()},
        {UrlKey, dyndns2 ? QString() : host.urlTemplate},
        {SuccessKey, dyndns2 ? QString() : host.success},
        {UserKey, host.user},
        {FamilyKey, FamilyName(host.family)},
        {EnabledKey, host.enabled ? QStringLiteral("True") : QStringLiteral("False")},
    };
    // All values are checked before the first is written, so a refused one cannot leave the
    // section half changed.
    for (const auto &[key, value] : values) {
        const QString keep = UserHostValueProblem(value);
        if (!keep.isEmpty())
            return {
                Problem("SaveUserHost", section,
                        key + QLatin1Char(' ') + keep + QStringLiteral("; nothing was written."))};
    }
    {
        // The block ends the batch before takeErrors() below, so an error met on ending it is
        // still in the returned list.
        const clsINI::Batch batch(ini);
        for (const auto &[key, value] : values) {
            if (value.isEmpty())
                ini.DeleteKey(section, key);
            else
                ini.SaveKeyValue(section, key, value);
        }
    }
    return ini.takeErrors();
}

// Compares whole section names in any letter case, so "[host HOME]" is found for "home".
bool HasUserHostSection(clsINI &ini, const QString &name)
{
    const QString section = UserHostSection(name);
    const QStringList sections = ini.SectionNames();
    return std::any_of(sections.cbegin(), sections.cend(), [&](const QString &each) {
        return each.compare(section, Qt::CaseInsensitive) == 0;
    });
}

// The result tells whether the section was there, not whether its removal succeeded; for that the
// caller reads problems, which must not be null. The section goes as a whole, with the state keys
// kept in it.
bool RemoveUserHost(clsINI &ini, const QString &name, QStringList *problems)
{
    const bool found = HasUserHostSection(ini, name);
    if (found)
        ini.DeleteSection(UserHostSection(name));
    *problems << ini.takeErrors();
    return found;
}
