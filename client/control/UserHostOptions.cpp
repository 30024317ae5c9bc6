// SPDX-License-Identifier: MIT
#include "UserHostOptions.h"

#include "CustomUrlProtocol.h"
#include "UserHostCheck.h"

#include <QList>

namespace {

using Field = UserHostProblem::Field;

// "--server: the server is missing", from the check's sentence about its field.
QString Line(const UserHost &host, const UserHostProblem &problem)
{
    QString text = problem.message;
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    // Tested after the full stop is cut, since a message of "." alone is empty by now and has no
    // first character to lower.
    if (!text.isEmpty())
        text[0] = text.at(0).toLower();
    switch (problem.field) {
    case Field::Name:
        // No option carries the name, so the line quotes the host itself. Both values go into one
        // arg call, so a "%2" inside the name is not taken for a placeholder.
        return QStringLiteral("'%1' cannot be a host: %2").arg(host.name, text);
    case Field::Server:
        return QStringLiteral("--server: ") + text;
    case Field::UrlTemplate:
        return QStringLiteral("--url: ") + text;
    case Field::Success:
        return QStringLiteral("--success: ") + text;
    case Field::User:
        return QStringLiteral("--user: ") + text;
    }
    return text;
}

// The first problem of the host that concerns one of the fields.
QString FirstOf(const UserHost &host, const QList<Field> &fields)
{
    // The order of UserHostProblems decides which problem comes first, not the order of fields.
    // With no fields the result is empty.
    for (const UserHostProblem &problem : UserHostProblems(host)) {
        if (fields.contains(problem.field))
            return Line(host, problem);
    }
    return {};
}

} // namespace

bool UserHostOptions::operator==(const UserHostOptions &other) const
{
    // The optionals are compared, so an option not given differs from one given as an empty
    // string.
    return protocol == other.protocol && server == other.server &&
           urlTemplate == other.urlTemplate && success == other.success && user == other.user &&
           family == other.family;
}

UserHost ApplyUserHostOptions(UserHost host, const UserHostOptions &options)
{
    // This has to come before the values are applied, or it would wipe the new ones. A dyndns2
    // host given the url protocol and a template loses its server and then gets the template; user
    // and family stay. Naming the protocol the host already has clears nothing.
    if (options.protocol && *options.protocol != host.protocol) {
        host.protocol = *options.protocol;
        host.server.clear();
        host.urlTemplate.clear();
        host.success.clear();
    }
    // An option given as an empty string counts as given and empties the field.
    host.server = options.server.value_or(host.server);
    host.urlTemplate = options.urlTemplate.value_or(host.urlTemplate);
    host.success = options.success.value_or(host.success);
    host.user = options.user.value_or(host.user);
    host.family = options.family.value_or(host.family);
    return host;
}

QString UserHostOptionsProblem(const UserHostOptions &options,
                               std::optional<UserHost::Protocol> protocol)
{
    // With no protocol known, neither this test nor the next applies, and options of both
    // protocols are checked below.
    if (protocol == UserHost::Protocol::Url && options.server)
        return QStringLiteral("--server does not go with a url host; its server is in --url");
    if (protocol == UserHost::Protocol::Dyndns2) {
        if (options.urlTemplate)
            return QStringLiteral("--url does not go with a dyndns2 host; it takes --server");
        if (options.success)
            return QStringLiteral("--success does not go with a dyndns2 host; it takes --server");
    }
    // Each value given, in a host of its protocol whose other fields are sound.
    UserHost dyndns2;
    dyndns2.name = QStringLiteral("host.example");
    dyndns2.server = options.server.value_or(QStringLiteral("s.example"));
    dyndns2.user = options.user.value_or(QString());
    // Only fields with a given option are asked about, so a problem with a filled-in value is not
    // reported as the user's.
    QList<Field> fields;
    if (options.server)
        fields << Field::Server;
    if (options.user)
        fields << Field::User;
    if (QString problem = FirstOf(dyndns2, fields); !problem.isEmpty())
        return problem;
    if (!options.urlTemplate && !options.success)
        return {};
    UserHost url = dyndns2;
    url.protocol = UserHost::Protocol::Url;
    url.urlTemplate = options.urlTemplate.value_or(QStringLiteral("https://u.example/{address}"));
    url.success = options.success.value_or(QString());
    // Without a family given, the one the template can serve: the stored host's family
    // is checked with it once it is known.
    url.family = options.family.value_or(
        url.urlTemplate.contains(CustomUrlProtocol::AddressPlaceholder) ? UserHost::Family::IPv4
                                                                        : UserHost::Family::IPv6);
    // Server and user have passed in the dyndns2 host; left in the list, they would be judged
    // again under the url protocol.
    fields.clear();
    if (options.urlTemplate)
        fields << Field::UrlTemplate;
    if (options.success)
        fields << Field::Success;
    return FirstOf(url, fields);
}

QString UserHostLine(const UserHost &host)
{
    // Unlike the check of the options, this takes in every field, the name included.
    const QList<UserHostProblem> problems = UserHostProblems(host);
    return problems.isEmpty() ? QString() : Line(host, problems.first());
}
