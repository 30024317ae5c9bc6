// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

class ClientCore;
class SingleInstance;

// The client's start and stop sequences where there is no window at all (tarvioctl run
// on a server): the steps of the window's sequences less the window and its tray, in the
// same order. Later copies' commands arrive as they would at the window; "shutdown"
// stops the client, the others concern a window or a tray and change nothing here.
class HeadlessClient : public QObject
{
    Q_OBJECT

public:
    HeadlessClient(ClientCore &core, SingleInstance &instance, QObject *parent = nullptr);

    // The start sequence, once: commands of other copies are taken from here on, then the
    // settings and the domain list, the detection, the host test of start-up.
    void Start();
    // Save, end the engine's work and take no further commands; once.
    void Stop();
    bool isStopped() const { return m_stopped; }

signals:
    // The stop has run; the program ends now.
    void stopped();

private:
    void ParseCommand(const QString &command);

    ClientCore &m_core;
    SingleInstance &m_instance;
    bool m_started = false;
    bool m_stopped = false;
};
