// SPDX-License-Identifier: MIT
#pragma once

#include "AppPaths.h"
#include "CtlCommandLine.h"
#include "CtlResult.h"

class clsINI;
class DomainList;
class Settings;

// Whether a client runs for this user, as the single-instance lock tells.
enum class ClientState
{
    NotRunning,
    Running,
    Unknown
};

// The commands that need tarvio.ini alone: status, login, domains, enable, disable.
// Reading commands leave a missing tarvio.ini missing; writing commands change only the
// keys they are about, so nothing else in the file is lost, a damaged value included.
class StoreCommands
{
public:
    StoreCommands(clsINI &ini, const AppPaths &paths);

    CtlResult Run(const CtlRequest &request, ClientState client);

private:
    // Opens tarvio.ini for reading; false (with the reason in result) when it cannot be
    // read. A missing file gives the defaults.
    bool Load(Settings *settings, DomainList *domains, CtlResult &result);
    CtlResult Status(const CtlRequest &request, ClientState client);
    CtlResult Login(const CtlRequest &request);
    CtlResult Domains(const CtlRequest &request);
    CtlResult SetEnabled(const CtlRequest &request, bool enabled);
    void ReportWriteErrors(const QStringList &errors, CtlResult &result) const;

    clsINI &m_ini;
    AppPaths m_paths;
};
