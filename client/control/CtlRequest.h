// SPDX-License-Identifier: MIT
#pragma once

#include "UserHostOptions.h"

#include <QString>
#include <QStringList>
#include <optional>

// What tarvioctl asks for: one of its commands with that command's arguments, as
// tarvioctl's command line gave them and a running client gets them.
enum class CtlCommand
{
    Status,
    Login,
    Domains,
    Enable,
    Disable,
    Check,
    Update,
    Get,
    Set,
    Hosts
};

// What "tarvioctl hosts" does with the hosts the user added.
enum class HostsAction
{
    List,
    Add,
    Set,
    Remove
};

// The command's word on the command line ("status"), and back; nothing for a word that
// names no command.
QString CtlCommandName(CtlCommand command);
std::optional<CtlCommand> CtlCommandNamed(const QString &name);

struct CtlRequest
{
    CtlCommand command = CtlCommand::Status;
    bool json = false;
    bool quiet = false; // domains: the host names alone, one a line
    bool fetch = false; // domains: download the list first
    QStringList hosts;  // enable, disable: one or more
    QString key;        // get (empty: every key), set: a name of SettingKeys()
    QString value;      // set: as tarvio.ini keeps it
    QString user;       // login
    bool passwordStdin = false;
    // login, and hosts add and set with --user or --password-stdin: never on the command
    // line; whoever runs the request reads it and fills it in.
    QString password;
    HostsAction hostsAction = HostsAction::List;
    QString hostName;        // hosts add, set and remove
    UserHostOptions options; // hosts add and set: what was given
};

// Whether the request carries a password that tarvioctl reads before it is run.
bool CtlRequestTakesPassword(const CtlRequest &request);

// Whether the request changes tarvio.ini or the client's state.
bool CtlRequestWrites(const CtlRequest &request);
// Whether the request runs the update engine: check, update and "domains --fetch".
bool CtlRequestRunsEngine(const CtlRequest &request);
