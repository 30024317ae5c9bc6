// SPDX-License-Identifier: MIT
#pragma once

#include "AppPaths.h"
#include "CtlRequest.h"
#include "CtlResult.h"
#include "StoreCommands.h"

#include <QByteArray>
#include <QObject>

class ClientStore;
class PendingReply;
class SingleInstance;
class StatusLog;
class UpdateEngine;

// A running client's side of tarvioctl: answers the requests that come on the local
// socket, as long as it lives, with the same command code that tarvioctl runs alone.
// Reading commands show the client's own state, its last check included. A change is
// made on tarvio.ini after the client's state was saved there, and then on that state
// too, so that the client's next save keeps it. Check, update and the download run on
// the client's engine. A request is run from the event loop, after the socket's handler
// has returned, and answered when it ends; a requester gone meanwhile gets nothing.
class ClientControl : public QObject
{
public:
    ClientControl(SingleInstance &instance, ClientStore &store, const AppPaths &paths,
                  StatusLog &log, UpdateEngine &engine);
    ~ClientControl() override;

    // What status shows of the home router.
    void setRouter(const RouterInfo &router) { m_checked.router = router; }

private:
    void Receive(const QByteArray &payload, const PendingReply &reply);
    // A request's payload in, the answer's payload out.
    QByteArray Answer(const QByteArray &payload);
    CtlResult Run(const QByteArray &payload);
    CtlResult Change(const CtlRequest &request);
    CtlResult ChangeHosts(const CtlRequest &request);

    SingleInstance &m_instance;
    ClientStore &m_store;
    AppPaths m_paths;
    StatusLog &m_log;
    UpdateEngine &m_engine;
    ClientInfo m_checked{ClientState::Running, {}, {}, {}, RouterInfo()};
};
