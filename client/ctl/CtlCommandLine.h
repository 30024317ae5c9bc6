// SPDX-License-Identifier: MIT
#pragma once

#include "CtlRequest.h"

#include <QString>
#include <QStringList>
#include <optional>

// A command line either asks for a request, or for the client to run here (run, with the
// text it forwards to a client that runs already), or for a text (help, version) that is
// printed on standard output with exit status 0, or is wrong: then error is the one line
// for standard error, and the exit status is 2.
struct CtlParseResult
{
    std::optional<CtlRequest> request;
    std::optional<QString> run;
    // --service[=NAME] before the command: the settings of the service that tarvkeep
    // installed under that name, not this user's own.
    std::optional<QString> service;
    QString output;
    QString error;
};

// No arguments at all (or --service alone) ask for the status.
CtlParseResult ParseCtlArguments(const QStringList &arguments);

// The program's help, or one command's when command names one.
QString CtlHelp(const QString &command = {});
QString CtlVersion();
