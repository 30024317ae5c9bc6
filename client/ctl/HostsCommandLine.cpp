// SPDX-License-Identifier: MIT
#include "HostsCommandLine.h"

#include "CustomUrlProtocol.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

const std::array<std::pair<HostsAction, const char *>, 4> Actions = {{
    {HostsAction::Add, "add"},
    {HostsAction::Set, "set"},
    {HostsAction::Remove, "remove"},
    {HostsAction::List, "list"},
}};

// The options each action takes; the generic parser knows them all.
QStringList OptionsOf(HostsAction action)
{
    switch (action) {
    case HostsAction::List:
        return {QStringLiteral("--json"), QStringLiteral("--quiet")};
    case HostsAction::Remove:
        return {};
    case HostsAction::Add:
    case HostsAction::Set:
        break;
    }
    return {QStringLiteral("--protocol"), QStringLiteral("--server"),
            QStringLiteral("--url"),      QStringLiteral("--success"),
            QStringLiteral("--user"),     QStringLiteral("--password-stdin"),
            QStringLiteral("--family")};
}

} // namespace

QString ReadHostsCommandLine(CtlRequest &request, const QStringList &operands,
                             const QHash<QString, QString> &given)
{
    const QString word = operands.value(0);
    const auto *action = std::find_if(Actions.begin(), Actions.end(), [&word](const auto &each) {
        return word == QLatin1String(each.second);
    });
    if (action == Actions.end())
        return QStringLiteral("unknown action '%1'; the actions are add, set, remove and list")
            .arg(word);
    request.hostsAction = action->first;
    const QString where = QStringLiteral("hosts ") + word;

    const QStringList allowed = OptionsOf(request.hostsAction);
    for (auto option = given.cbegin(); option != given.cend(); ++option) {
        if (!allowed.contains(option.key()))
            return QStringLiteral("option '%1' does not go with '%2'").arg(option.key(), where);
    }
    if (request.hostsAction == HostsAction::List) {
        if (operands.size() > 1)
            return QStringLiteral("unexpected argument '%1'").arg(operands.at(1));
        return {};
    }
    if (operands.size() < 2)
        return QStringLiteral("missing argument NAME");
    request.hostName = operands.at(1);
    const QString nameProblem = HostNameProblem(request.hostName);
    if (!nameProblem.isEmpty())
        return QStringLiteral("'%1' cannot be a host: %2").arg(request.hostName, nameProblem);
    if (request.hostsAction == HostsAction::Remove)
        return {};

    // Words that name nothing were left unset by the options; they are refused here.
    UserHostOptions &options = request.options;
    if (given.contains(QStringLiteral("--protocol")) && !options.protocol)
        return QStringLiteral("unknown protocol '%1'; the protocols are dyndns2 and url")
            .arg(given.value(QStringLiteral("--protocol")));
    if (given.contains(QStringLiteral("--family")) && !options.family)
        return QStringLiteral("unknown family '%1'; the families are ipv4, ipv6 and both")
            .arg(given.value(QStringLiteral("--family")));
    // Without a user name there is no login that a password could go with, unless the
    // URL takes it as its token.
    if (request.passwordStdin && request.hostsAction == HostsAction::Add && !options.user &&
        !(options.urlTemplate && CustomUrlProtocol::takesPassword(*options.urlTemplate)))
        return QStringLiteral("--password-stdin goes with --user, or with a URL that holds "
                              "{password}");

    QString problem = UserHostOptionsProblem(options, options.protocol);
    if (!problem.isEmpty())
        return problem;
    if (request.hostsAction == HostsAction::Add) {
        if (!options.protocol)
            return QStringLiteral("missing option '--protocol'");
        UserHost host;
        host.name = request.hostName;
        return UserHostLine(ApplyUserHostOptions(host, options));
    }
    // set: what the host lacks is known where it is stored.
    if (!options.any() && !request.passwordStdin)
        return QStringLiteral("nothing to change; give the options to change");
    return {};
}
