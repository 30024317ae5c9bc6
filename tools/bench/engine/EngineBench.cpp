// SPDX-License-Identifier: MIT
// An update run makes its requests one after another, so it cannot be faster than the
// provider's latency times the number of hosts. This program measures how close a
// forced run over N hosts comes to that floor against the stand-in (every request
// answered after a fixed latency), with name lookups that take a name server's round
// trip each. For reference it also makes the same requests over a fresh connection each.
//
//   tarvio_engine_bench [--latency-ms 50] [--lookup-ms 20] [hosts ...]   (default 200 1000)

#include "EngineRig.h"
#include "Waiter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

// The wait of every request and lookup here.
Waiter waiter;
QString HostName(int i)
{
    return QStringLiteral("host%1.example").arg(i);
}

void RunOnce(int hosts, int latencyMs, int lookupMs)
{
    // No window and no tray: the engine as the tests build it.
    EngineRig rig;
    if (!rig.ready()) {
        std::fprintf(stderr, "%s\n", qPrintable(rig.errorString()));
        return;
    }
    StandinServer &server = rig.server;
    TableHostResolver &resolver = rig.resolver;
    DomainList &domains = rig.domains;
    HttpClient &http = rig.http;
    UpdateEngine &engine = *rig.engine;
    server.setIpAnswer(QStringLiteral("203.0.113.7"));
    server.setNewestVersion(QStringLiteral("108004"));
    resolver.setAddresses(QString(), {QStringLiteral("192.168.1.10")});
    engine.DetermineIPDetectMethod();

    for (int i = 0; i < hosts; ++i) {
        const QString name = HostName(i);
        server.addHost(name, QStringLiteral("198.51.100.1"));
        resolver.setAddresses(name, {QStringLiteral("198.51.100.1")});
        DomainEntry entry;
        entry.domain = name;
        entry.updateUrl = server.baseUrl() + QStringLiteral("/nic/update?host=") + name;
        entry.currentIp = QStringLiteral("198.51.100.1");
        domains.append(entry);
    }
    server.setLatencyMs(latencyMs);
    resolver.setDelayMs(lookupMs);
    server.clearRequests();
    const int connectionsBefore = server.connectionCount();

    QElapsedTimer timer;
    timer.start();
    engine.UpdateAllIPs(true);
    const double elapsed = timer.elapsed() / 1000.0;
    const double floor = hosts * latencyMs / 1000.0;
    int updated = 0;
    for (int i = 0; i < domains.count(); ++i)
        updated += domains.at(i).status == QLatin1String("Updated");

    std::printf("update run, %4d hosts: %7.2f s  floor %7.2f s  ratio %.3f  (target <= 1.2)  "
                "updated %d, new connections %d\n",
                hosts, elapsed, floor, elapsed / floor, updated,
                server.connectionCount() - connectionsBefore);

    // The same requests, each over a connection of its own.
    const int freshBefore = server.connectionCount();
    timer.restart();
    for (int i = 0; i < hosts; ++i) {
        http.ResetState();
        HttpClient fresh;
        fresh.FetchURL(server.baseUrl() + QStringLiteral("/nic/update?host=") + HostName(i) +
                           QStringLiteral("&address=203.0.113.7"),
                       waiter);
    }
    const double freshElapsed = timer.elapsed() / 1000.0;
    std::printf("fresh connection each, %4d requests: %7.2f s  ratio %.3f  connections %d\n", hosts,
                freshElapsed, freshElapsed / floor, server.connectionCount() - freshBefore);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int latencyMs = 50;
    int lookupMs = 20;
    QList<int> sizes;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--latency-ms") && i + 1 < args.size())
            latencyMs = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--lookup-ms") && i + 1 < args.size())
            lookupMs = args.at(++i).toInt();
        else if (args.at(i).toInt() > 0)
            sizes << args.at(i).toInt();
        else {
            std::fprintf(stderr, "usage: tarvio_engine_bench [--latency-ms N] [--lookup-ms N] "
                                 "[hosts ...]\n");
            return 2;
        }
    }
    if (sizes.isEmpty())
        sizes = {200, 1000};
    std::printf("provider latency %d ms per request, name lookup %d ms each\n", latencyMs,
                lookupMs);
    for (const int hosts : sizes)
        RunOnce(hosts, latencyMs, lookupMs);
    return 0;
}
