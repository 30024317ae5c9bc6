// SPDX-License-Identifier: MIT
#include "UserHostCheck.h"

#include "CustomUrlProtocol.h"
#include "Dyndns2Protocol.h"

namespace {

using Field = UserHostProblem::Field;

// The subject brings its own capital, and the problem must be a clause without a full stop.
QString Sentence(const QString &what, const QString &problem)
{
    return what + QLatin1Char(' ') + problem + QLatin1Char('.');
}

// Capitalises a reason that the protocol units give as a clause.
QString AsSentence(const QString &clause)
{
    // at(0) needs at least one character, so an empty reason is handed back as it is, without a
    // lone full stop.
    if (clause.isEmpty())
        return clause;
    return clause.at(0).toUpper() + clause.mid(1) + QLatin1Char('.');
}

} // namespace

// A user name is enough for either protocol. The template counts only for a URL host, so one that
// is still set in a Dyndns2 host does not make it take a password.
bool UserHostTakesPassword(const UserHost &host)
{
    return !host.user.isEmpty() || (host.protocol == UserHost::Protocol::Url &&
                                    CustomUrlProtocol::takesPassword(host.urlTemplate));
}

QList<UserHostProblem> UserHostProblems(const UserHost &host)
{
    QList<UserHostProblem> problems;
    const QString nameProblem = HostNameProblem(host.name);
    if (!nameProblem.isEmpty())
        problems.append({Field::Name, AsSentence(nameProblem)});

    // A value that tarvio.ini could not give back as written.
    auto storable = [&problems](Field field, const QString &what, const QString &value) {
        // True means the value can be stored. The callers join a further check with && so that a
        // value already reported here is not reported a second time for its form.
        const QString problem = UserHostValueProblem(value);
        if (!problem.isEmpty())
            problems.append({field, Sentence(what, problem)});
        return problem.isEmpty();
    };

    if (host.protocol == UserHost::Protocol::Dyndns2) {
        // An empty server gets its own message. Any other is tried out by building a request with
        // a sample name and address; an empty result means that no request can be made from it.
        if (host.server.isEmpty())
            problems.append({Field::Server, QStringLiteral("The server is missing.")});
        else if (storable(Field::Server, QStringLiteral("The server"), host.server) &&
                 Dyndns2Protocol::updateRequest(host.server, {QStringLiteral("host.example")},
                                                QStringLiteral("192.0.2.1"), QString())
                     .isEmpty())
            problems.append(
                {Field::Server,
                 QStringLiteral("The server is neither a host name (with an optional "
                                "port) nor an http or https address without a query.")});
    } else {
        const QString templateProblem = CustomUrlProtocol::templateProblem(host.urlTemplate);
        if (host.urlTemplate.isEmpty()) {
            problems.append({Field::UrlTemplate, QStringLiteral("The update URL is missing.")});
        } else if (storable(Field::UrlTemplate, QStringLiteral("The update URL"),
                            host.urlTemplate)) {
            // At most one message comes out of this chain. A host that sends both kinds of address
            // with a template that holds neither placeholder is told about {address6} first, and
            // about {address} once that one is there.
            if (!templateProblem.isEmpty())
                problems.append({Field::UrlTemplate, AsSentence(templateProblem)});
            else if (host.sendsIPv6() &&
                     !host.urlTemplate.contains(CustomUrlProtocol::Address6Placeholder))
                problems.append({Field::UrlTemplate,
                                 QStringLiteral("The update URL has no {address6}, so the IPv6 "
                                                "address could not be sent.")});
            else if (host.sendsIPv4() &&
                     !host.urlTemplate.contains(CustomUrlProtocol::AddressPlaceholder))
                problems.append({Field::UrlTemplate,
                                 QStringLiteral("The update URL has no {address}, so the IPv4 "
                                                "address could not be sent.")});
        }
        CustomUrlProtocol::SuccessRule rule;
        // errorString() is read only after parse() has failed on the same rule object.
        if (storable(Field::Success, QStringLiteral("The success words"), host.success) &&
            !rule.parse(host.success))
            problems.append({Field::Success, AsSentence(rule.errorString())});
    }
    // Basic authentication sends "user:password": a colon would move into the password.
    if (storable(Field::User, QStringLiteral("The user name"), host.user) &&
        host.user.contains(QLatin1Char(':')))
        problems.append({Field::User, QStringLiteral("The user name holds a colon, which a "
                                                     "login over HTTP cannot carry.")});
    return problems;
}
