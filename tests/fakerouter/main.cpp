// SPDX-License-Identifier: MIT
// The fake home router as a program, for the namespace test:
//   tarvio-fakerouter --listen ADDRESS --public ADDRESS [--interface NAME [--upnp-port N]]
// then one command a line on standard input:
//   public ADDRESS | announce | pcp | reset-epoch | epoch SECONDS | forge FROM-ADDRESS
//   answers address|silence|refusal|malformed
//   upnp off|good|endless-description|large-description|drip-description|endless-soap
// Announcements go to 224.0.0.1:5350. Each request answered prints "request N", each
// description asked for "description N", each GetExternalIPAddress answered "soap N". With
// --upnp-port, UPnP IGD is served on the interface (SSDP) and on ADDRESS:N (HTTP), as "upnp" says
// (off at first).
#include "FakeIgd.h"
#include "FakeRouter.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

// Drives a FakeRouter from text commands, all in one event loop. A notifier on standard input
// gathers bytes into lines, Run turns each line into a router call, and the router's signal prints
// a running count. The socket is bound before "ready" is printed, so a caller that waits for that
// line can send requests at once. End of input ends the program.
const QHostAddress AllHosts(QStringLiteral("224.0.0.1"));
constexpr quint16 AnnouncePort = 5350;

QString Option(const QStringList &args, const QString &name)
{
    // The first occurrence wins; a name that is absent or stands last without a value gives an
    // empty string.
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
}

bool Run(FakeRouter &router, FakeIgd &igd, const QString &line)
{
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return true;
    const QString &command = words.first();
    const QString argument = words.value(1);
    FakeIgd::Serves serves = FakeIgd::Serves::Nothing;
    if (command == QLatin1String("upnp") && FakeIgd::servesFromName(argument, &serves)) {
        igd.setServes(serves);
        return true;
    }
    if (command == QLatin1String("public")) {
        router.setPublicAddress(QHostAddress(argument));
        igd.setPublicAddress(QHostAddress(argument));
    } else if (command == QLatin1String("announce"))
        router.announce(AllHosts, AnnouncePort);
    else if (command == QLatin1String("pcp"))
        router.announcePcp(AllHosts, AnnouncePort);
    else if (command == QLatin1String("reset-epoch"))
        router.setEpoch(0);
    else if (command == QLatin1String("epoch"))
        router.setEpoch(argument.toUInt());
    else if (command == QLatin1String("forge"))
        return router.announceFrom(QHostAddress(argument), AllHosts, AnnouncePort);
    else if (command == QLatin1String("answers") && argument == QLatin1String("address"))
        router.setAnswers(FakeRouter::Answers::Address);
    else if (command == QLatin1String("answers") && argument == QLatin1String("silence"))
        router.setAnswers(FakeRouter::Answers::Silence);
    else if (command == QLatin1String("answers") && argument == QLatin1String("refusal"))
        router.setAnswers(FakeRouter::Answers::Refusal);
    else if (command == QLatin1String("answers") && argument == QLatin1String("malformed"))
        router.setAnswers(FakeRouter::Answers::Malformed);
    else
        return false;
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    FakeRouter router;
    router.setPublicAddress(QHostAddress(Option(args, QStringLiteral("--public"))));
    if (!router.listen(QHostAddress(Option(args, QStringLiteral("--listen"))), 5351)) {
        std::fprintf(stderr, "tarvio-fakerouter: cannot listen on %s:5351\n",
                     qPrintable(Option(args, QStringLiteral("--listen"))));
        return 1;
    }
    const QString interfaceName = Option(args, QStringLiteral("--interface"));
    if (!interfaceName.isEmpty())
        router.setMulticastInterface(interfaceName);
    FakeIgd igd;
    igd.setPublicAddress(QHostAddress(Option(args, QStringLiteral("--public"))));
    const QString upnpPort = Option(args, QStringLiteral("--upnp-port"));
    if (!upnpPort.isEmpty() && !igd.listen(QHostAddress(Option(args, QStringLiteral("--listen"))),
                                           upnpPort.toUShort(), interfaceName)) {
        std::fprintf(stderr, "tarvio-fakerouter: cannot serve UPnP\n");
        return 1;
    }
    int answered = 0;
    QObject::connect(&router, &FakeRouter::requestSeen, [&answered] {
        std::printf("request %d\n", ++answered);
        std::fflush(stdout);
    });
    int descriptionsAsked = 0;
    QObject::connect(&igd, &FakeIgd::descriptionAsked, [&descriptionsAsked] {
        std::printf("description %d\n", ++descriptionsAsked);
        std::fflush(stdout);
    });
    int soapAnswered = 0;
    QObject::connect(&igd, &FakeIgd::soapAnswered, [&soapAnswered] {
        std::printf("soap %d\n", ++soapAnswered);
        std::fflush(stdout);
    });

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (!Run(router, igd, line))
                std::fprintf(stderr, "tarvio-fakerouter: cannot do '%s'\n", qPrintable(line));
        }
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
