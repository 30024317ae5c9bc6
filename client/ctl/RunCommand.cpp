// SPDX-License-Identifier: MIT
#include "RunCommand.h"

#include "ClientCore.h"
#include "CommandWords.h"
#include "CtlResult.h"
#include "ForwardedCommands.h"
#include "HeadlessClient.h"
#include "ServiceNotifier.h"
#include "SessionSignals.h"
#include "SingleInstance.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

void Complain(const QString &text)
{
    std::fprintf(stderr, "tarvioctl run: %s\n", qPrintable(text));
}

// A client runs already: run does not start beside it; its words reach it instead.
int Forward(const SingleInstance &instance, const QString &argumentText)
{
    if (argumentText.isEmpty()) {
        Complain(QStringLiteral("a Tarvio Update client already runs on this tarvio.ini (on "
                                "%1); a second one does not start beside it")
                     .arg(instance.socketPath()));
        return ExitFailed;
    }
    const ForwardedCommands::Answer answer = ForwardedCommands::SendData(instance, argumentText);
    if (!answer.delivered) {
        Complain(QStringLiteral("the running client did not answer on %1; '%2' was not "
                                "delivered")
                     .arg(instance.socketPath(), argumentText));
        return ExitFailed;
    }
    if (ClassifyCommand(argumentText) == ShellCommand::ShowWindow) {
        Complain(
            QStringLiteral("unknown command '%1' (see 'tarvioctl run --help')").arg(argumentText));
        return ExitUsage;
    }
    return ExitSuccess;
}

// This process is the client: the core, its start sequence, the main loop until the
// stop has saved.
int RunHere(SingleInstance &instance, const AppPaths &paths)
{
    ClientCore core(instance, paths, true);
    HeadlessClient client(core, instance);
    core.StartWatching();

    SessionSignals signalsToEnd;
    QObject::connect(&signalsToEnd, &SessionSignals::endRequested, &client, &HeadlessClient::Stop);
    // Whatever ends the event loop, settings and domain list are saved first.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &client,
                     &HeadlessClient::Stop);
    QObject::connect(&client, &HeadlessClient::stopped, QCoreApplication::instance(),
                     &QCoreApplication::quit, Qt::QueuedConnection);

    // Under systemd: up from here on, whatever the start-up's requests take; what it finds,
    // and that the loop runs, from then on.
    const ServiceNotifier serviceNotifier(core.engine(), core.store(), core.log());

    // The start sequence runs before the main loop, where a queued quit does nothing: a
    // stop that arrives during it ends the program here.
    client.Start();
    if (client.isStopped())
        return ExitSuccess;
    core.AfterStartUp();
    const int exitCode = QCoreApplication::exec();
    core.FinishSaving();
    return exitCode;
}

} // namespace

int RunClient(const QString &argumentText, const AppPaths &paths)
{
    SingleInstance instance({}, paths.iniFile);
    switch (instance.Claim()) {
    case SingleInstance::Role::Failed:
        Complain(instance.errorString());
        return ExitFailed;
    case SingleInstance::Role::NoAnswer:
        Complain(QStringLiteral("another copy holds the lock but does not answer on %1 (still "
                                "starting, or a tarvioctl command at work); try again")
                     .arg(instance.socketPath()));
        return ExitFailed;
    case SingleInstance::Role::Refused:
        Complain(QStringLiteral("%1 uses %2; a second client does not start beside it")
                     .arg(instance.holder()->Description(), paths.iniFile));
        return ExitFailed;
    case SingleInstance::Role::Second:
        return Forward(instance, argumentText);
    case SingleInstance::Role::First:
        break;
    }
    int exitCode = ExitSuccess;
    if (argumentText.isEmpty()) {
        exitCode = RunHere(instance, paths);
    } else if (ClassifyCommand(argumentText) == ShellCommand::Shutdown) {
        // Nothing runs that could be stopped; starting a client to stop it would be odd.
        std::fprintf(stderr, "tarvioctl run: no Tarvio Update client runs on this tarvio.ini\n");
    } else {
        Complain(QStringLiteral("no client runs on this tarvio.ini that '%1' could reach (see "
                                "'tarvioctl run --help')")
                     .arg(argumentText));
        exitCode = ExitFailed;
    }
    // Everything is taken down: only now may another copy become the first.
    instance.EndApp();
    return exitCode;
}
