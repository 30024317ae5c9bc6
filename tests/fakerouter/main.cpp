// SPDX-License-Identifier: MIT
// The fake home router as a program, for the namespace test:
//   tarvio-fakerouter --listen ADDRESS --public ADDRESS [--interface NAME]
// then one command a line on standard input:
//   public ADDRESS | announce | pcp | reset-epoch | forge FROM-ADDRESS
//   answers address|silence|refusal|malformed
// Announcements go to 224.0.0.1:5350. Each request answered prints "request N".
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

// False means an unknown command or a forged announcement that could not be sent; the caller
// reports both the same way. A blank line counts as done.
bool Run(FakeRouter &router, const QString &line)
{
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return true;
    const QString command = words.first();
    // value(1) gives an empty string when the command stands alone, where at(1) would be out of
    // range.
    const QString argument = words.value(1);
    if (command == QLatin1String("public"))
        router.setPublicAddress(QHostAddress(argument));
    else if (command == QLatin1String("announce"))
        router.announce(AllHosts, AnnouncePort);
    else if (command == QLatin1String("pcp"))
        router.announcePcp(AllHosts, AnnouncePort);
    else if (command == QLatin1String("reset-epoch"))
        router.setEpoch(0);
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
    if (!Option(args, QStringLiteral("--interface")).isEmpty())
        router.setMulticastInterface(Option(args, QStringLiteral("--interface")));
    int answered = 0;
    // The signal comes before the router decides whether to reply, so the count also rises while
    // answers are set to silence.
    QObject::connect(&router, &FakeRouter::requestSeen, [&answered] {
        std::printf("request %d\n", ++answered);
        // Standard output is fully buffered on a pipe, so without the flush a waiting script would
        // not see the line.
        std::fflush(stdout);
    });

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[512];
        // Read straight from the descriptor the notifier watches; stdio could keep lines in its
        // own buffer, where the notifier would not see them.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // Zero is end of input and a negative value an error; both quit, and an unfinished line in
        // pending is dropped.
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        // One read may hold part of a line or several. "ann" waits in pending; when "ounce\npcp\n"
        // follows, announce and then pcp run.
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (!Run(router, line))
                std::fprintf(stderr, "tarvio-fakerouter: cannot do '%s'\n", qPrintable(line));
        }
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
