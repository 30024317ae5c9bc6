// SPDX-License-Identifier: MIT
#include "HeadlessClient.h"

#include "ClientCore.h"
#include "CommandWords.h"
#include "ForwardedCommands.h"
#include "SingleInstance.h"

HeadlessClient::HeadlessClient(ClientCore &core, SingleInstance &instance, QObject *parent)
    : QObject(parent), m_core(core), m_instance(instance)
{
    // What the window's firewall box does with every value that reaches the settings,
    // loaded or set through tarvioctl.
    connect(&m_core.settings(), &Settings::firewallChanged, this,
            [this](int value) { m_core.engine().setBehindFirewall(value == 1); });
}

void HeadlessClient::Start()
{
    if (m_started)
        return;
    m_started = true;
    // No window handlers: the later copy learns that there is no window to show.
    ForwardedCommands::Receive(m_instance,
                               {[this](const QString &text) { ParseCommand(text); }, {}, {}});
    if (!m_instance.Listen())
        m_core.log().RunLog(QStringLiteral("Commands of other copies cannot reach this one: ") +
                                m_instance.errorString(),
                            StatusKind::Error);
    m_core.LoadSettingsAndDomains();
    // Requests let events run: a shutdown may arrive at any wait and end the start.
    m_core.DetectAddress();
    if (m_stopped)
        return;
    m_core.log().RunLog(QStringLiteral("Tarvio Update Initialized."), StatusKind::Info);
    m_core.log().addSeparator();
    m_core.CheckHostsAtStart();
}

void HeadlessClient::Stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_core.CloseAttempt();
    m_core.Unload();
    // The lock stays until the process ends; a copy started from now on finds nobody
    // listening and waits for it.
    ForwardedCommands::StopReceiving(m_instance);
    m_instance.StopListening();
    emit stopped();
}

void HeadlessClient::ParseCommand(const QString &command)
{
    if (ClassifyCommand(command) == ShellCommand::Shutdown)
        Stop();
}
