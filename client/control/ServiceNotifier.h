// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class ClientStore;
class StatusLog;
class UpdateEngine;

// Tells the service manager that started the client (systemd, through the socket named
// by NOTIFY_SOCKET) how it is doing: READY=1 at once, STATUS= with the address, the
// hosts' health and the next check whenever that line changes, WATCHDOG=1 from the event
// loop while it runs (every half of WATCHDOG_USEC), and STOPPING=1 when the engine begins
// to shut down. Without NOTIFY_SOCKET it sends nothing. Create it once the client holds
// its instance and its loop can run, before the start-up's requests: a slow provider
// then cannot make the service's start time out.
//
// The wrapper is the service's main process, so WATCHDOG_PID names the wrapper when it
// started the client: the watchdog is ours when it names this process or its parent.
class ServiceNotifier : public QObject
{
    Q_OBJECT

public:
    ServiceNotifier(UpdateEngine &engine, const ClientStore &store, StatusLog &log,
                    QObject *parent = nullptr);
    // Sends STOPPING=1 unless the shutdown has already said so.
    ~ServiceNotifier() override;

    bool isActive() const { return m_active; }
    // Milliseconds between WATCHDOG=1 messages; 0 when systemd watches nothing.
    int watchdogIntervalMs() const { return m_watchdog.isActive() ? m_watchdog.interval() : 0; }

private:
    void send(const QByteArray &state);
    void updateStatus();
    void stopping();

    UpdateEngine &m_engine;
    const ClientStore &m_store;
    StatusLog &m_log;
    bool m_active = false;
    bool m_failureTold = false;
    bool m_stoppingSent = false;
    QString m_status;
    QTimer m_watchdog;
};
