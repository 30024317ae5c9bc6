// SPDX-License-Identifier: MIT
#pragma once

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
    Set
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
    // login: never on the command line; whoever runs the request reads it and fills it in.
    QString password;
};

// Whether the request changes tarvio.ini or the client's state.
bool CtlRequestWrites(const CtlRequest &request);
// Whether the request runs the update engine: check, update and "domains --fetch".
bool CtlRequestRunsEngine(const CtlRequest &request);
