// SPDX-License-Identifier: MIT
#include "AppPaths.h"
#include "CtlCommandLine.h"
#include "PasswordInput.h"
#include "SingleInstance.h"
#include "StoreCommands.h"
#include "clsINI.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <cstdio>

namespace {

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

bool Writes(CtlCommand command)
{
    return command == CtlCommand::Login || command == CtlCommand::Enable ||
           command == CtlCommand::Disable;
}

ClientState ClientStateOf(SingleInstance::Role role)
{
    switch (role) {
    case SingleInstance::Role::First:
        return ClientState::NotRunning;
    case SingleInstance::Role::Second:
    case SingleInstance::Role::NoAnswer:
        return ClientState::Running;
    case SingleInstance::Role::Failed:
        break;
    }
    return ClientState::Unknown;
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
    if (!parsed.request) {
        Print(stdout, parsed.output);
        return ExitSuccess;
    }
    CtlRequest request = *parsed.request;

    // The password is read before anything else happens, while nobody waits on us.
    if (request.command == CtlCommand::Login) {
        QString why;
        const std::optional<QString> password =
            request.passwordStdin
                ? ReadPasswordLine(&why)
                : PromptPassword(QStringLiteral("Password for %1: ").arg(request.user), &why);
        if (!password)
            return Finish(CtlResult::failure(ExitUsage, why));
        request.password = *password;
    }

    // Same data folder rules as the window: TARVIO_HOME, the portable folder, XDG.
    const AppPaths paths = ResolveAppPaths(QCoreApplication::applicationDirPath(),
                                           QProcessEnvironment::systemEnvironment());

    // Holding the client's lock keeps a client from starting while the file changes; a
    // running client would overwrite the change with its next save.
    SingleInstance instance;
    const ClientState client = ClientStateOf(instance.Claim());
    if (Writes(request.command) && client != ClientState::NotRunning) {
        const QString why =
            client == ClientState::Running
                ? QStringLiteral("a Tarvio Update client runs for this user and "
                                 "would overwrite the change; end it first "
                                 "('tarvioupdate shutdown')")
                : QStringLiteral("cannot tell whether a client runs: ") + instance.errorString();
        return Finish(CtlResult::failure(ExitFailed, why));
    }

    clsINI ini;
    StoreCommands commands(ini, paths);
    const CtlResult result = commands.Run(request, client);
    instance.EndApp();
    return Finish(result);
}
