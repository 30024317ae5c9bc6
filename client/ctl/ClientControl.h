// SPDX-License-Identifier: MIT
#pragma once

#include "AppPaths.h"
#include "CtlCommandLine.h"
#include "CtlResult.h"
#include "StoreCommands.h"

#include <QByteArray>
#include <QMetaObject>

class ClientStore;
class SingleInstance;
class StatusLog;
class UpdateEngine;

// A running client's side of tarvioctl: answers the requests that come on the local
// socket, as long as it lives, with the same command code that tarvioctl runs alone.
// Reading commands show the client's own state, its last check included. A change is
// made on tarvio.ini after the client's state was saved there, and then on that state
// too, so that the client's next save keeps it. Check, update and the download run on
// the client's engine.
class ClientControl
{
public:
    ClientControl(SingleInstance &instance, ClientStore &store, const AppPaths &paths,
                  StatusLog &log, UpdateEngine &engine);
    ~ClientControl();
    ClientControl(const ClientControl &) = delete;
    ClientControl &operator=(const ClientControl &) = delete;

    // A request's payload in, the answer's payload out.
    QByteArray Answer(const QByteArray &payload);
    // What status shows of the home router.
    void setRouter(const RouterInfo &router) { m_checked.router = router; }

private:
    CtlResult Run(const QByteArray &payload);
    CtlResult Change(const CtlRequest &request);

    SingleInstance &m_instance;
    ClientStore &m_store;
    AppPaths m_paths;
    StatusLog &m_log;
    UpdateEngine &m_engine;
    ClientInfo m_checked{ClientState::Running, {}, {}, RouterInfo()};
    QMetaObject::Connection m_checks;
};
