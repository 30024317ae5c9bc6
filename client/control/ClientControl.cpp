// SPDX-License-Identifier: MIT
#include "ClientControl.h"

#include "ClientStore.h"
#include "ControlMessage.h"
#include "DomainList.h"
#include "EngineCommands.h"
#include "HostCommands.h"
#include "HostPasswords.h"
#include "PendingReply.h"
#include "ServerSettings.h"
#include "SettingKeys.h"
#include "Settings.h"
#include "SingleInstance.h"
#include "UpdateEngine.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The same file, however the folder was named (a link, "..", a relative path).
bool SameFile(const QString &a, const QString &b)
{
    auto canonical = [](const QString &path) -> QString {
        const QFileInfo file(QDir::current().absoluteFilePath(path));
        const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
        return (folder.isEmpty() ? QDir::cleanPath(file.absolutePath()) : folder) +
               QLatin1Char('/') + file.fileName();
    };
    return canonical(a) == canonical(b);
}

} // namespace

ClientControl::ClientControl(SingleInstance &instance, ClientStore &store, const AppPaths &paths,
                             StatusLog &log, UpdateEngine &engine)
    : m_instance(instance), m_store(store), m_paths(paths), m_log(log), m_engine(engine)
{
    // status shows what the window's header shows: the address of the last check and its
    // time, which the engine tells only through the signal.
    connect(&m_engine, &UpdateEngine::ipChecked, this,
            [this](const QString &address, const QDateTime &when) {
                m_checked.state = ClientState::Running;
                m_checked.currentIp = address;
                m_checked.lastChecked = when;
            });
    m_instance.setReceiver(
        ControlMessageKind,
        [this](const QByteArray &payload, const PendingReply &reply) { Receive(payload, reply); });
}

ClientControl::~ClientControl()
{
    m_instance.setReceiver(ControlMessageKind, {});
}

void ClientControl::Receive(const QByteArray &payload, const PendingReply &reply)
{
    // An update run waits for the provider in local event loops, and may take minutes:
    // it runs from the event loop, not inside the socket's handler. A request that comes
    // while one runs is run from the run's waits, as a click on a button would be.
    QMetaObject::invokeMethod(
        this, [this, payload, reply] { reply.send(Answer(payload)); }, Qt::QueuedConnection);
}

QByteArray ClientControl::Answer(const QByteArray &payload)
{
    QByteArray answer = EncodeControlAnswer(Run(payload));
    if (answer.size() <= MaxControlAnswerBytes)
        return answer;
    return EncodeControlAnswer(CtlResult::failure(
        ExitFailed,
        QStringLiteral("the client's answer is longer than %1 bytes").arg(MaxControlAnswerBytes)));
}

CtlResult ClientControl::Run(const QByteArray &payload)
{
    QString problem;
    const std::optional<ControlRequest> message = DecodeControlRequest(payload, &problem);
    if (!message) {
        return CtlResult::failure(
            ExitUsage, QStringLiteral("the running client could not read the request: ") + problem);
    }
    if (!SameFile(message->settingsFile, m_paths.iniFile)) {
        return CtlResult::failure(ExitUsage,
                                  QStringLiteral("the running client uses %1, not %2; end it first "
                                                 "('tarvioupdate shutdown') or use its data folder")
                                      .arg(m_paths.iniFile, message->settingsFile));
    }
    const CtlRequest &request = message->request;

    DomainList &domains = m_store.domains();
    switch (request.command) {
    case CtlCommand::Status: {
        ClientInfo client = m_checked;
        client.currentIPv6 = m_engine.currentIPv6();
        // Where the added hosts' passwords are: tarvio.ini's entries tell, with or without
        // the client's keeper.
        HostPasswords entries(m_store.ini(), m_store.settings(), m_log, nullptr);
        HostPasswords &passwords = m_store.hostPasswords() ? *m_store.hostPasswords() : entries;
        return StoreCommands::ShowStatus(request, client, m_paths, m_store.passwordOrigin(),
                                         m_store.settings(), LoadServerSettings(m_store.ini()),
                                         domains, m_store.userHosts(), passwords);
    }
    case CtlCommand::Hosts:
        return ChangeHosts(request);
    case CtlCommand::Get:
        return StoreCommands::ShowSettings(request, m_store.settings(),
                                           LoadServerSettings(m_store.ini()));
    case CtlCommand::Domains:
        if (!request.fetch)
            return StoreCommands::ShowDomains(request, domains);
        break;
    case CtlCommand::Login:
    case CtlCommand::Enable:
    case CtlCommand::Disable:
    case CtlCommand::Set:
        return Change(request);
    case CtlCommand::Check:
    case CtlCommand::Update:
        break;
    }
    return EngineCommands(m_engine, m_log, m_store, EngineCommands::Start::Running).Run(request);
}

CtlResult ClientControl::ChangeHosts(const CtlRequest &request)
{
    HostPasswords *passwords = m_store.hostPasswords();
    if (!passwords) {
        return CtlResult::failure(ExitFailed, QStringLiteral("this client keeps no passwords of "
                                                             "added hosts"));
    }
    if (request.hostsAction == HostsAction::List)
        return HostCommands::List(request, m_store.userHosts(), *passwords);
    // An update run goes through the list row by row, in local event loops that a request
    // may come in: the list changes between runs only.
    if (m_engine.isBusy()) {
        return CtlResult::failure(ExitFailed, QStringLiteral("the client is in the middle of a "
                                                             "check, an update or a download; "
                                                             "try again shortly"));
    }
    return HostCommands(m_store, *passwords).Run(request);
}

CtlResult ClientControl::Change(const CtlRequest &request)
{
    // The download sets every host's check mark anew when it replaces the list: a change
    // made meanwhile would be undone, after it was acknowledged.
    if (request.command != CtlCommand::Login && m_engine.isDownloading()) {
        return CtlResult::failure(ExitFailed, QStringLiteral("the client is downloading the host "
                                                             "list, which sets every host's check "
                                                             "mark; try again when it has ended"));
    }
    // The file gets what the client holds first, as at a close attempt of the window, so
    // that the change is made on the state the window shows and nothing of it is lost.
    CtlResult result;
    const bool saved = m_store.SaveSettings();
    if (!m_store.SaveDomainList() || !saved)
        result.addWarning(QStringLiteral("the client could not save its state first (see its "
                                         "status log)"));
    StoreCommands commands(m_store.ini(), m_paths);
    // The login goes into the client's own settings and from there where the password
    // lives.
    commands.setAccountStore(&m_store);
    const CtlResult done = commands.Run(request, m_checked);
    result.append(done);
    if (done.exitCode != ExitSuccess)
        return result;

    // Then the change goes into the client's own state, which its next save writes.
    if (request.command == CtlCommand::Set) {
        ServerSettings servers = LoadServerSettings(m_store.ini());
        ApplySetting(*FindSettingKey(request.key), request.value, m_store.settings(), servers);
        m_engine.setServers({servers.makerServer, servers.providerApi});
        return result;
    }
    if (request.command == CtlCommand::Login)
        return result;
    DomainList &domains = m_store.domains();
    for (int row = 0; row < domains.count(); ++row) {
        if (request.hosts.contains(domains.at(row).domain, Qt::CaseInsensitive))
            domains.setEnabled(row, request.command == CtlCommand::Enable);
    }
    return result;
}
