// SPDX-License-Identifier: MIT
// An update run of 10 hosts: one request per host to a provider 20 ms away, one name
// lookup per host from a name server 20 ms away. The floor is 10 x 20 ms for the
// requests; kept-alive connections and lookups started together stay near it.
#include "HttpClient.h"
#include "StandinServer.h"
#include "TableHostResolver.h"
#include "Waiter.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

// The wait of every request and lookup here.
Waiter waiter;

// Measures how near a run of update requests and a run of name lookups come to the delay set for
// them, each in a fast and a slow variant, plus one lookup through the system resolver. The
// argument picks the variant: 1 keeps connections or prefetches names, 0 does without. Servers,
// resolvers and names are set up before the timed loops, so only the requests and lookups count.
constexpr int kHosts = 10;
constexpr int kLatencyMs = 20;

void BM_UpdateRequests(benchmark::State &state)
{
    const bool keepAlive = state.range(0) != 0;
    StandinServer server;
    if (!server.start()) {
        state.SkipWithError("stand-in did not start");
        return;
    }
    server.setLatencyMs(kLatencyMs);
    for (int i = 0; i < kHosts; ++i)
        server.addHost(QStringLiteral("h%1.example").arg(i));
    HttpClient client;
    for (auto _ : state) {
        for (int i = 0; i < kHosts; ++i) {
            if (!keepAlive)
                client.ResetState();
            const FetchResult r = client.FetchURL(
                server.baseUrl() +
                    QStringLiteral("/nic/update?host=h%1.example&address=203.0.113.7").arg(i),
                waiter);
            if (!r.ok)
                state.SkipWithError("request failed");
        }
    }
    state.counters["connections_per_run"] =
        benchmark::Counter(server.connectionCount(), benchmark::Counter::kAvgIterations);
    state.counters["floor_ms"] = kHosts * kLatencyMs;
}
BENCHMARK(BM_UpdateRequests)
    ->ArgName("keepalive")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

void BM_RunLookups(benchmark::State &state)
{
    const bool prefetch = state.range(0) != 0;
    TableHostResolver resolver;
    resolver.setDelayMs(kLatencyMs);
    QStringList names;
    for (int i = 0; i < kHosts; ++i) {
        names << QStringLiteral("h%1.example").arg(i);
        resolver.setAddresses(names.last(), {QStringLiteral("192.0.2.%1").arg(i + 1)});
    }
    for (auto _ : state) {
        if (prefetch)
            resolver.prefetch(names);
        for (const QString &name : names)
            benchmark::DoNotOptimize(resolver.lookup(name, waiter));
        resolver.clearPrefetch();
    }
}
BENCHMARK(BM_RunLookups)
    ->ArgName("prefetch")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

void BM_SystemLookupOfLiteral(benchmark::State &state)
{
    SystemHostResolver resolver;
    for (auto _ : state)
        benchmark::DoNotOptimize(resolver.lookup(QStringLiteral("192.0.2.7"), waiter));
}
BENCHMARK(BM_SystemLookupOfLiteral)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Has to exist before the benchmarks run, since the Qt networking they use relies on an
    // application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
