// SPDX-License-Identifier: MIT
#include "AppPaths.h"
#include "ClientStore.h"
#include "ControlMessage.h"
#include "CtlCommandLine.h"
#include "DomainList.h"
#include "EngineCommands.h"
#include "HostCommands.h"
#include "HostPasswords.h"
#include "HostResolver.h"
#include "HttpClient.h"
#include "KeyringSecretStore.h"
#include "LogFileWriter.h"
#include "PasswordInput.h"
#include "PasswordKeeper.h"
#include "RunCommand.h"
#include "ServerSettings.h"
#include "ServiceLocation.h"
#include "Settings.h"
#include "SettingsStorage.h"
#include "SingleInstance.h"
#include "StatusLog.h"
#include "StoreCommands.h"
#include "UpdateEngine.h"
#include "VersionCheckState.h"
#include "clsINI.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <cstdio>
#include <unistd.h>

namespace {

// How long a running client may take to answer: the store commands at once, an update
// run of many hosts behind a slow provider far longer.
constexpr int StoreAnswerTimeoutMs = 30 * 1000;
constexpr int EngineAnswerTimeoutMs = 15 * 60 * 1000;

void Print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

int Finish(const CtlResult &result)
{
    Print(stdout, result.out);
    Print(stderr, result.err);
    return result.exitCode;
}

ClientState ClientStateOf(SingleInstance::Role role)
{
    switch (role) {
    case SingleInstance::Role::First:
        return ClientState::NotRunning;
    case SingleInstance::Role::Second:
    case SingleInstance::Role::NoAnswer:
    case SingleInstance::Role::Refused:
        return ClientState::Running;
    case SingleInstance::Role::Failed:
        break;
    }
    return ClientState::Unknown;
}

// The running client runs the request on its own state and answers what to print.
CtlResult HandOver(const SingleInstance &instance, const CtlRequest &request, const AppPaths &paths)
{
    const ControlRequest message{request, QFileInfo(paths.iniFile).absoluteFilePath()};
    const int timeoutMs =
        CtlRequestRunsEngine(request) ? EngineAnswerTimeoutMs : StoreAnswerTimeoutMs;
    const std::optional<QByteArray> payload = instance.Send(
        ControlMessageKind, EncodeControlRequest(message), MaxControlAnswerBytes, timeoutMs);
    QString problem;
    const std::optional<CtlResult> answer =
        payload ? DecodeControlAnswer(*payload, &problem) : std::nullopt;
    if (answer)
        return *answer;
    if (!problem.isEmpty()) {
        return CtlResult::failure(ExitFailed,
                                  QStringLiteral("the running Tarvio Update client answers in "
                                                 "another version of the request format (%1); "
                                                 "use the tarvioctl that came with it")
                                      .arg(problem));
    }
    return CtlResult::failure(ExitFailed, QStringLiteral("the running Tarvio Update client did "
                                                         "not answer on %1")
                                              .arg(instance.socketPath()));
}

// The passwords of a run without a client, where the window keeps them: the account's
// handed in, in the desktop keyring or in tarvio.ini; the user-added hosts' in the keyring
// or tarvio.ini.
struct Passwords
{
    Passwords(clsINI &ini, Settings &settings, StatusLog &log, ClientStore &store)
        : keeper(ini, settings, log, &keyring,
                 FindPasswordOverride(QProcessEnvironment::systemEnvironment())),
          hosts(ini, settings, log, &keyring)
    {
        store.setPasswordKeeper(&keeper);
        store.setHostPasswords(&hosts);
    }
    // Waits for the keyring's last answers, both kinds within one bound.
    void Finish(int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        keeper.Finish(timeoutMs);
        hosts.Finish(static_cast<int>(deadline.remainingTime()));
    }
    KeyringSecretStore keyring;
    PasswordKeeper keeper;
    HostPasswords hosts;
};

// login with no client running: the account goes where the window would put it.
CtlResult LoginHere(clsINI &ini, const AppPaths &paths, const CtlRequest &request)
{
    CtlResult result;
    Settings settings;
    DomainList domains;
    StatusLog log;
    ClientStore store(ini, settings, domains, log);
    store.setSavesChangesOnly(true);
    Passwords passwords(ini, settings, log, store);
    StoreCommands commands(ini, paths);
    PasswordEntry entry = PasswordEntry::None;
    // Damaged values are for the reading commands: login changes only the account.
    CtlResult loaded;
    if (!commands.Load(&settings, nullptr, loaded, &entry))
        return loaded;
    OpenSettingsFile(ini, paths.iniFile);
    passwords.keeper.Loaded(entry, false);
    commands.setAccountStore(&store);
    result.append(commands.Run(request, {ClientState::NotRunning, {}, {}, {}, std::nullopt}));
    return result;
}

// hosts with no client running: the hosts of tarvio.ini, their passwords where the window
// keeps them. A change makes a missing tarvio.ini; list leaves it missing.
CtlResult HostsHere(clsINI &ini, const AppPaths &paths, const CtlRequest &request)
{
    Settings settings;
    DomainList domains;
    StatusLog log;
    ClientStore store(ini, settings, domains, log);
    store.setSavesChangesOnly(true);
    // Damaged settings are for the reading commands; the choice of password store counts.
    CtlResult loaded;
    if (!StoreCommands(ini, paths).Load(&settings, nullptr, loaded))
        return loaded;
    CtlResult result;
    if (request.hostsAction != HostsAction::List)
        OpenSettingsFile(ini, paths.iniFile);
    if (QFileInfo::exists(paths.iniFile))
        HostCommands::Load(store, paths.iniFile, result);
    Passwords passwords(ini, settings, log, store);
    result.append(HostCommands(store, passwords.hosts).Run(request));
    passwords.Finish(HostCommands::KeyringWaitMs);
    return result;
}

// check, update and the download with no client running: the engine as the client
// composes it, without a window, on tarvio.ini and the monthly log file. The run's new
// addresses are written alone; the download saves the whole list, as the button does.
CtlResult RunEngineHere(clsINI &ini, const AppPaths &paths, const CtlRequest &request)
{
    if (!QFileInfo::exists(paths.iniFile)) {
        return CtlResult::failure(ExitUsage, QStringLiteral("there is no %1 yet; store the "
                                                            "account first ('tarvioctl login')")
                                                 .arg(paths.iniFile));
    }
    CtlResult result;
    Settings settings;
    DomainList domains;
    PasswordEntry entry = PasswordEntry::None;
    if (!StoreCommands(ini, paths).Load(&settings, &domains, result, &entry))
        return result;
    const ServerSettings servers = LoadServerSettings(ini);

    StatusLog log;
    ClientStore store(ini, settings, domains, log);
    store.setSavesChangesOnly(true);
    store.LoadUserHosts();
    Passwords passwords(ini, settings, log, store);
    // Only the download needs the password; check and update leave the keyring alone.
    if (request.command == CtlCommand::Domains)
        passwords.keeper.Loaded(entry);
    LogFileWriter logFile(log, settings, paths.logsFolder);
    HttpClient http;
    SystemHostResolver resolver;
    UpdateEngine engine(http, resolver, log, store);
    engine.setServers({servers.makerServer, servers.providerApi});
    // Run from cron every few minutes, the maker's server is asked once a day at most.
    engine.setVersionCheckGate(
        [&ini] { return TakeVersionCheckTurn(ini, QDateTime::currentDateTimeUtc()); });
    result.append(EngineCommands(engine, log, store, EngineCommands::Start::Fresh).Run(request));
    passwords.Finish(StoreCommands::KeyringWaitMs);

    if (request.command == CtlCommand::Domains)
        return result;
    const QStringList errors = SaveDomainOutcomes(ini, domains);
    if (!errors.isEmpty()) {
        result.exitCode = ExitUsage;
        result.addError(QStringLiteral("the hosts' new addresses were not saved: ") +
                        errors.first());
    }
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvioctl"));

    const CtlParseResult parsed = ParseCtlArguments(QCoreApplication::arguments().mid(1));
    if (!parsed.error.isEmpty()) {
        Print(stderr, parsed.error + QLatin1Char('\n'));
        return ExitUsage;
    }
    // The client claims the same settings file as the window would.
    if (parsed.run)
        return RunClient(*parsed.run, ResolveAppPaths(QCoreApplication::applicationDirPath(),
                                                      QProcessEnvironment::systemEnvironment()));
    if (!parsed.request) {
        Print(stdout, parsed.output);
        return ExitSuccess;
    }
    CtlRequest request = *parsed.request;

    // The password is read before anything else happens, while nobody waits on us.
    if (CtlRequestTakesPassword(request)) {
        const QString hostUser = request.options.user.value_or(QString());
        const QString prompt =
            request.command == CtlCommand::Login
                ? QStringLiteral("Password for %1: ").arg(request.user)
            : hostUser.isEmpty()
                ? QStringLiteral("Token for %1 (its URL's {password}): ").arg(request.hostName)
                : QStringLiteral("Password for %1 at %2: ").arg(hostUser, request.hostName);
        QString why;
        const std::optional<QString> password =
            request.passwordStdin ? ReadPasswordLine(&why) : PromptPassword(prompt, &why);
        if (!password)
            return Finish(CtlResult::failure(ExitUsage, why));
        request.password = *password;
    }

    // Same data folder rules as the window: TARVIO_HOME, the portable folder, XDG; or the
    // service's, as its unit gives them.
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    AppPaths paths;
    if (parsed.service) {
        const ServiceLocation service = LocateService(*parsed.service, env, ::geteuid() == 0);
        if (!service.paths)
            return Finish(CtlResult::failure(ExitUsage, service.error));
        paths = *service.paths;
    } else {
        paths = ResolveAppPaths(QCoreApplication::applicationDirPath(), env);
    }

    // A running client gets the request and runs it on its own state, so that its next
    // save keeps the change; it is found through its claim on tarvio.ini, whatever its
    // runtime folder. Otherwise this process does the work while it holds the client's
    // lock and tarvio.ini, so that a client starting meanwhile is told that a copy runs.
    SingleInstance instance({}, paths.iniFile);
    const SingleInstance::Role role = instance.Claim();
    if (role == SingleInstance::Role::Second)
        return Finish(HandOver(instance, request, paths));
    if (role == SingleInstance::Role::Refused) {
        const ClaimHolder holder = *instance.holder();
        return Finish(
            CtlResult::failure(ExitUsage, QStringLiteral("%1 uses this tarvio.ini; %2")
                                              .arg(holder.Description(), holder.Advice())));
    }
    const ClientInfo client{ClientStateOf(role), {}, {}, {}, std::nullopt};
    if (CtlRequestWrites(request) && client.state != ClientState::NotRunning) {
        const QString why =
            client.state == ClientState::Running
                ? QStringLiteral("%1 holds the lock but does not answer on %2; try again "
                                 "when it has started or ended")
                      .arg(instance.holder() ? instance.holder()->Description()
                                             : QStringLiteral("a Tarvio Update client"),
                           instance.socketPath())
                : QStringLiteral("cannot tell whether a client runs: ") + instance.errorString();
        return Finish(CtlResult::failure(ExitFailed, why));
    }

    clsINI ini;
    const CtlResult result = CtlRequestRunsEngine(request) ? RunEngineHere(ini, paths, request)
                             : request.command == CtlCommand::Login ? LoginHere(ini, paths, request)
                             : request.command == CtlCommand::Hosts
                                 ? HostsHere(ini, paths, request)
                                 : StoreCommands(ini, paths).Run(request, client);
    instance.EndApp();
    return Finish(result);
}
