// SPDX-License-Identifier: MIT
// tarvio-standin: serves the IP check, the version check, the domain-list API and the
// host update URLs on 127.0.0.1, so the client can run a whole cycle without an account.
// Point the client's [Servers] MakerServer and ProviderAPI at the printed address.
#include "StandinServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTextStream>

#include <chrono>
#include <cstdio>

namespace {

// The stream is built on the first call and lives until the program ends. It keeps its own buffer,
// apart from stdio's, so text written here shows up only after a flush such as Qt::endl.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// The temporary stream flushes when it is destroyed at the end of its statement, so the message is
// out before the return. Handing back 2 lets main() report and leave in one statement, "return
// fail(...)".
int fail(const QString &message)
{
    QTextStream(stderr) << "tarvio-standin: " << message << '\n';
    return 2;
}

} // namespace

// Works in a fixed order: parse the options, check each value and pass it to the server, install
// the observers, start listening, print the addresses, then wait. A bad value leaves through
// fail() before any port is opened, so the server never runs half configured.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvio-standin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local stand-in for the servers Tarvio Update talks to (127.0.0.1 only).\n"
                       "Modes for --mode: ") +
        StandinServer::modeNames().join(QStringLiteral(", ")));
    parser.addHelpOption();
    // Options with a default here (port, listen, latency, trickle) can be read without asking
    // whether they were given. Those without one are guarded by isSet() below, so the server's own
    // defaults stay in force.
    const QCommandLineOption portOpt(QStringLiteral("port"),
                                     QStringLiteral("Port to listen on (default 8080, 0: any)."),
                                     QStringLiteral("port"), QStringLiteral("8080"));
    const QCommandLineOption listenOpt(
        QStringLiteral("listen"),
        QStringLiteral("Address to listen on (default 127.0.0.1; \"::\" for both families, "
                       "inside a network namespace of a test)."),
        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption ipOpt(
        QStringLiteral("ip"),
        QStringLiteral("Address the IP-check page answers, or @FILE for the address in that file "
                       "at each request (default: the requester's)."),
        QStringLiteral("address"));
    const QCommandLineOption versionOpt(
        QStringLiteral("version"),
        QStringLiteral("Newest version number the version check answers (default 108004)."),
        QStringLiteral("number"));
    const QCommandLineOption accountOpt(QStringLiteral("account"),
                                        QStringLiteral("The account the domain-list API accepts."),
                                        QStringLiteral("user:password"));
    const QCommandLineOption hostOpt(
        QStringLiteral("host"),
        QStringLiteral("A host of the account (repeatable). With =answer its update URL answers "
                       "that text instead of \"Updated ...\"."),
        QStringLiteral("name[=answer]"));
    const QCommandLineOption dyndnsAccountOpt(
        QStringLiteral("dyndns-account"),
        QStringLiteral("The login /nic/update?hostname=... (dyndns2) accepts."),
        QStringLiteral("user:password"));
    const QCommandLineOption dyndnsHostOpt(
        QStringLiteral("dyndns-host"),
        QStringLiteral("A dyndns2 host (repeatable). With =word[@status] it answers that word "
                       "(911, abuse, ...) with that HTTP status instead of \"good\"."),
        QStringLiteral("name[=word[@status]]"));
    const QCommandLineOption customTokenOpt(
        QStringLiteral("custom-token"),
        QStringLiteral("The token /custom/update?token=... accepts (default: any)."),
        QStringLiteral("token"));
    const QCommandLineOption customAnswerOpt(
        QStringLiteral("custom-answer"),
        QStringLiteral("What /custom/update answers (default OK)."), QStringLiteral("text"));
    const QCommandLineOption latencyOpt(QStringLiteral("latency-ms"),
                                        QStringLiteral("Delay before every answer."),
                                        QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption trickleOpt(QStringLiteral("trickle-ms"),
                                        QStringLiteral("Interval of the trickle mode's bytes."),
                                        QStringLiteral("ms"), QStringLiteral("1000"));
    const QCommandLineOption modeOpt(QStringLiteral("mode"),
                                     QStringLiteral("Hostile behaviour of a path (repeatable)."),
                                     QStringLiteral("path=mode"));
    const QCommandLineOption redirectOpt(QStringLiteral("redirect"),
                                         QStringLiteral("Redirect a path (repeatable)."),
                                         QStringLiteral("path=location"));
    const QCommandLineOption timesOpt(
        QStringLiteral("log-times"),
        QStringLiteral("Begin every printed line with the wall-clock time in microseconds since "
                       "1970, and print a line when an answer has been sent."));
    parser.addOptions({portOpt, listenOpt, ipOpt, versionOpt, accountOpt, hostOpt, dyndnsAccountOpt,
                       dyndnsHostOpt, customTokenOpt, customAnswerOpt, latencyOpt, trickleOpt,
                       modeOpt, redirectOpt, timesOpt});
    // Handles --help and unknown options by ending the process itself, so the code below sees only
    // options registered above.
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument \"%1\"; see --help")
                        .arg(parser.positionalArguments().constFirst()));

    // Declared after app, so it is destroyed first, on the early returns too.
    StandinServer server;
    bool ok = false;
    const uint port = parser.value(portOpt).toUInt(&ok);
    // 0 is a valid port and also what toUInt() returns on failure, so only ok tells them apart.
    // The upper bound matters because of the cast to quint16 at start(): 70000 would wrap to 4464.
    if (!ok || port > 65535)
        return fail(QStringLiteral("--port needs a number from 0 to 65535"));
    const int latency = parser.value(latencyOpt).toInt(&ok);
    if (!ok || latency < 0)
        return fail(QStringLiteral("--latency-ms needs a number of milliseconds"));
    server.setLatencyMs(latency);
    const int trickle = parser.value(trickleOpt).toInt(&ok);
    // Unlike the latency, 0 is refused here: the trickle needs an interval of at least 1 ms.
    if (!ok || trickle < 1)
        return fail(QStringLiteral("--trickle-ms needs a positive number of milliseconds"));
    server.setTrickleIntervalMs(trickle);
    if (parser.isSet(ipOpt))
        server.setIpAnswer(parser.value(ipOpt));
    if (parser.isSet(versionOpt))
        server.setNewestVersion(parser.value(versionOpt));
    if (parser.isSet(accountOpt)) {
        const QString account = parser.value(accountOpt);
        // Splits at the first colon, so the password may contain more of them: "user:a:b" gives
        // "user" and "a:b". An index of -1 (no colon) or 0 (empty user) is refused, while "user:"
        // passes with an empty password.
        const qsizetype colon = account.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            return fail(QStringLiteral("--account needs user:password"));
        server.setAccount(account.left(colon), account.mid(colon + 1));
    }
    const QStringList hosts = parser.values(hostOpt);
    for (const QString &host : hosts) {
        // Only the first equals sign separates, so an answer may contain others. "home" keeps the
        // usual answer, "home=" sets an empty one, and "=text" is refused for its empty name.
        const qsizetype eq = host.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? host : host.left(eq);
        if (name.isEmpty())
            return fail(QStringLiteral("--host needs a name"));
        server.addHost(name);
        if (eq >= 0)
            server.setHostAnswer(name, host.mid(eq + 1));
    }
    if (parser.isSet(dyndnsAccountOpt)) {
        const QString account = parser.value(dyndnsAccountOpt);
        const qsizetype colon = account.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            return fail(QStringLiteral("--dyndns-account needs user:password"));
        server.setDyndnsAccount(account.left(colon), account.mid(colon + 1));
    }
    const QStringList dyndnsHosts = parser.values(dyndnsHostOpt);
    for (const QString &host : dyndnsHosts) {
        // "home=abuse@403" gives the name "home", the word "abuse" and the status text "403". A
        // plain "home" leaves word and status text empty, which means "good" with status 200.
        const QString name = host.section(QLatin1Char('='), 0, 0);
        const QString answer = host.section(QLatin1Char('='), 1);
        const QString word = answer.section(QLatin1Char('@'), 0, 0);
        const QString statusText = answer.section(QLatin1Char('@'), 1);
        const int status = statusText.isEmpty() ? 200 : statusText.toInt(&ok);
        // ok is looked at only when a status was given; otherwise it still holds the result of an
        // earlier conversion.
        if (name.isEmpty() || (!statusText.isEmpty() && (!ok || status < 100 || status > 599)))
            return fail(QStringLiteral("--dyndns-host needs name[=word[@status]]"));
        server.addDyndnsHost(name);
        server.setDyndnsAnswer(name, word, status);
    }
    if (parser.isSet(customTokenOpt))
        server.setCustomToken(parser.value(customTokenOpt));
    if (parser.isSet(customAnswerOpt))
        server.setCustomAnswer(parser.value(customAnswerOpt));
    const QStringList modes = parser.values(modeOpt);
    for (const QString &entry : modes) {
        // The path ends at the first equals sign, so a path that contains one cannot be given. The
        // index test comes first, so the mode name is looked up only when there is a path.
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        StandinMode mode{};
        if (eq <= 0 || !StandinServer::modeFromName(entry.mid(eq + 1), &mode))
            return fail(QStringLiteral("--mode needs path=mode, mode one of: %1")
                            .arg(StandinServer::modeNames().join(QStringLiteral(", "))));
        server.setMode(entry.left(eq), mode);
    }
    const QStringList redirects = parser.values(redirectOpt);
    for (const QString &entry : redirects) {
        // Everything after the first equals sign is the location, so it may carry a query:
        // "/tarvio=/nic/update?host=a" redirects /tarvio to "/nic/update?host=a".
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return fail(QStringLiteral("--redirect needs path=location"));
        server.setRedirect(entry.left(eq), entry.mid(eq + 1));
    }

    // Printed from the server's thread; one line per request (and per answer).
    const bool times = parser.isSet(timesOpt);
    // Captures by value, and the observers copy it, so the server's thread holds no reference to a
    // local of main().
    auto print = [times](const QString &line) {
        QByteArray text = line.toUtf8();
        if (times) {
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            // The time is put in front of the text first, so the whole line goes out in one
            // fputs() call. It is the moment of printing.
            text.prepend(QByteArray::number(
                             std::chrono::duration_cast<std::chrono::microseconds>(now).count()) +
                         ' ');
        }
        std::fputs(text.constData(), stdout);
        // Stdout is usually block-buffered when piped to a file or another program; without the
        // flush, lines would arrive late.
        std::fflush(stdout);
    };
    // The three texts go into one arg() call, which replaces their markers in a single pass. With
    // chained calls, a "%2F" in the target would itself be taken for marker %2 and swallow the
    // user agent.
    server.setRequestObserver([print](const StandinRequest &r) {
        print(QStringLiteral("#%1 %2 %3 [%4]\n")
                  .arg(r.connectionId)
                  .arg(r.method, r.target, r.userAgent));
    });
    if (times) {
        server.setAnswerObserver([print](const StandinRequest &r) {
            print(QStringLiteral("#%1 answered %2\n").arg(r.connectionId).arg(r.target));
        });
    }
    const QHostAddress listenAddress(parser.value(listenOpt));
    // Only literal addresses parse; a host name such as "localhost" is not resolved and ends here.
    if (listenAddress.isNull())
        return fail(QStringLiteral("--listen needs an IPv4 or IPv6 address"));
    // "::" means both families, as QTcpServer's Any does.
    const QHostAddress where = listenAddress == QHostAddress(QHostAddress::AnyIPv6)
                                   ? QHostAddress(QHostAddress::Any)
                                   : listenAddress;
    // Comes after all settings and both observers, so the first request already meets the full
    // configuration and is logged.
    if (!server.start(static_cast<quint16>(port), where))
        return fail(QStringLiteral("cannot listen on %1 port %2: %3")
                        .arg(listenAddress.toString())
                        .arg(port)
                        .arg(server.errorString()));

    // baseUrl() is asked only after start(), because with --port 0 the port is not known earlier.
    // The closing Qt::endl is needed: exec() blocks next, and the text would otherwise stay in the
    // buffer.
    out() << "Serving on " << server.baseUrl() << '\n'
          << "  MakerServer=" << server.baseUrl() << '\n'
          << "  ProviderAPI=" << server.baseUrl() << '\n'
          << "Press Ctrl+C to stop." << Qt::endl;
    // Requests are served on the server's own thread; this loop keeps main(), and with it the
    // server object, alive.
    return app.exec();
}
