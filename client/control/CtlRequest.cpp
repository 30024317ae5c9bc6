// SPDX-License-Identifier: MIT
#include "CtlRequest.h"

#include "CustomUrlProtocol.h"

#include <array>
#include <utility>

namespace {

// Maps commands to their words and back through one table, and sorts requests by what they need:
// the update engine, a change of the stored state, or a password. A run of the engine counts as a
// change, so check, update and a fetching domains are in both of the first two groups. A command
// without a row in the table has an empty name and cannot be found by its word.
const std::array<std::pair<CtlCommand, const char *>, 10> Names = {{
    {CtlCommand::Status, "status"},
    {CtlCommand::Login, "login"},
    {CtlCommand::Domains, "domains"},
    {CtlCommand::Enable, "enable"},
    {CtlCommand::Disable, "disable"},
    {CtlCommand::Check, "check"},
    {CtlCommand::Update, "update"},
    {CtlCommand::Get, "get"},
    {CtlCommand::Set, "set"},
    {CtlCommand::Hosts, "hosts"},
}};

} // namespace

QString CtlCommandName(CtlCommand command)
{
    for (const auto &[value, name] : Names) {
        if (value == command)
            return QLatin1String(name);
    }
    return {};
}

std::optional<CtlCommand> CtlCommandNamed(const QString &name)
{
    // Letter case counts: "Status" names no command.
    for (const auto &[value, word] : Names) {
        if (name == QLatin1String(word))
            return value;
    }
    return std::nullopt;
}

bool CtlRequestRunsEngine(const CtlRequest &request)
{
    return request.command == CtlCommand::Check || request.command == CtlCommand::Update ||
           (request.command == CtlCommand::Domains && request.fetch);
}

bool CtlRequestWrites(const CtlRequest &request)
{
    return request.command == CtlCommand::Login || request.command == CtlCommand::Enable ||
           request.command == CtlCommand::Disable || request.command == CtlCommand::Set ||
           (request.command == CtlCommand::Hosts && request.hostsAction != HostsAction::List) ||
           CtlRequestRunsEngine(request);
}

bool CtlRequestTakesPassword(const CtlRequest &request)
{
    if (request.command == CtlCommand::Login)
        return true;
    // List and remove take no password, whatever their options hold. For the other two, the
    // options tested are those this request gives, not those the host already has.
    const bool addsOrSets =
        request.hostsAction == HostsAction::Add || request.hostsAction == HostsAction::Set;
    // A URL that carries the password as its token takes one as a login does.
    const bool urlTakesPassword = request.options.urlTemplate &&
                                  CustomUrlProtocol::takesPassword(*request.options.urlTemplate);
    return request.command == CtlCommand::Hosts && addsOrSets &&
           (request.options.user || request.passwordStdin || urlTakesPassword);
}
