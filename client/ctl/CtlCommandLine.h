// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What a tarvioctl command line asks for.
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

// A command line either asks for a request, or for a text (help, version) that is
// printed on standard output with exit status 0, or is wrong: then error is the one line
// for standard error, and the exit status is 2.
struct CtlParseResult
{
    std::optional<CtlRequest> request;
    QString output;
    QString error;
};

// No arguments at all ask for the status.
CtlParseResult ParseCtlArguments(const QStringList &arguments);

// The program's help, or one command's when command names one.
QString CtlHelp(const QString &command = {});
QString CtlVersion();
