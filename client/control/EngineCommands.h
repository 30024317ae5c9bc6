// SPDX-License-Identifier: MIT
#pragma once

#include "CtlRequest.h"
#include "CtlResult.h"

class ClientStore;
class StatusLog;
class UpdateEngine;

// The commands that run the update engine: check, update and the download of
// "domains --fetch" (which lists the hosts after the run's entries). The same code runs in
// tarvioctl alone, on an engine of its own, and in a running client that got the request, on the
// client's engine. The result holds the run's status entries, one a line as the status list shows
// them, and exit status 1 when the run failed: the address unknown, a host that the provider
// refused or that got no answer, a host list that holds the provider's error answer in place of
// hosts, the download refused or not made, or the client ending meanwhile; 2 when there is no
// account to download the list of, or the downloaded list could not be saved.
class EngineCommands
{
public:
    // An engine of tarvioctl's own has detected nothing yet: a check or update run on it
    // begins with the detection of the start-up. A running client's has.
    enum class Start
    {
        Fresh,
        Running
    };

    EngineCommands(UpdateEngine &engine, StatusLog &log, ClientStore &store, Start start);

    CtlResult Run(const CtlRequest &request);

private:
    void Check(bool force, CtlResult &result);
    void Fetch(const CtlRequest &request, CtlResult &result);

    UpdateEngine &m_engine;
    StatusLog &m_log;
    ClientStore &m_store;
    Start m_start;
};
