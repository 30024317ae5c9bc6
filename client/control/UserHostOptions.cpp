// SPDX-License-Identifier: MIT
#include "UserHostOptions.h"

#include "CustomUrlProtocol.h"
#include "Dyndns2Protocol.h"
#include "clsINI.h"

namespace {

// The longest value tarvio.ini keeps for a host (as SaveUserHost bounds it).
constexpr int ValueLimit = 2048;

QString ServerProblem(const QString &server)
{
    // A documentation address stands in: only whether a URL comes of the server counts.
    if (Dyndns2Protocol::updateRequest(server, {QStringLiteral("host.example")},
                                       QStringLiteral("192.0.2.1"), {})
            .isEmpty())
        return QStringLiteral("--server '%1' is no server to send updates to; give a host "
                              "name (with a port if need be) or an http or https URL without a "
                              "query")
            .arg(server);
    return {};
}

} // namespace

bool UserHostOptions::operator==(const UserHostOptions &other) const
{
    return protocol == other.protocol && server == other.server &&
           urlTemplate == other.urlTemplate && success == other.success && user == other.user &&
           family == other.family;
}

UserHost ApplyUserHostOptions(UserHost host, const UserHostOptions &options)
{
    if (options.protocol && *options.protocol != host.protocol) {
        host.protocol = *options.protocol;
        host.server.clear();
        host.urlTemplate.clear();
        host.success.clear();
    }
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
    const std::pair<const char *, const std::optional<QString> *> values[] = {
        {"--server", &options.server},
        {"--url", &options.urlTemplate},
        {"--success", &options.success},
        {"--user", &options.user}};
    for (const auto &[option, value] : values) {
        if (!*value)
            continue;
        const QString keep = clsINI::KeepProblem(**value, ValueLimit);
        if (!keep.isEmpty())
            return QStringLiteral("the value of %1 %2; tarvio.ini cannot keep it as given")
                .arg(QLatin1String(option), keep);
    }
    if (protocol == UserHost::Protocol::Url && options.server)
        return QStringLiteral("--server does not go with a url host; its server is in --url");
    if (protocol == UserHost::Protocol::Dyndns2) {
        for (const auto &[option, value] : {values[1], values[2]}) {
            if (*value)
                return QStringLiteral("%1 does not go with a dyndns2 host; it takes --server")
                    .arg(QLatin1String(option));
        }
    }
    if (options.server) {
        const QString problem = ServerProblem(*options.server);
        if (!problem.isEmpty())
            return problem;
    }
    if (options.urlTemplate) {
        const QString problem = CustomUrlProtocol::templateProblem(*options.urlTemplate);
        if (!problem.isEmpty())
            return QStringLiteral("--url: ") + problem;
    }
    if (options.success) {
        CustomUrlProtocol::SuccessRule rule;
        if (!rule.parse(*options.success))
            return QStringLiteral("--success: ") + rule.errorString();
    }
    return {};
}

QString UserHostProblem(const UserHost &host)
{
    const QString nameProblem = HostNameProblem(host.name);
    if (!nameProblem.isEmpty())
        return QStringLiteral("'%1' cannot be a host: %2").arg(host.name, nameProblem);
    if (host.protocol == UserHost::Protocol::Dyndns2 && host.server.isEmpty())
        return QStringLiteral("a dyndns2 host needs --server, the provider's host name or URL");
    if (host.protocol == UserHost::Protocol::Url && host.urlTemplate.isEmpty())
        return QStringLiteral("a url host needs --url, the update URL with {address} or "
                              "{address6}");
    return {};
}
