// SPDX-License-Identifier: MIT
// Saving and loading a domain list of 1000 entries (4000 keys) through tarvio.ini, plus
// the settings record. Each iteration uses a fresh store so the load reads and parses
// the file from disk.
#include "DomainList.h"
#include "Settings.h"
#include "SettingsStorage.h"
#include "clsINI.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

void Fill(DomainList &list, int entries)
{
    for (int n = 1; n <= entries; ++n) {
        list.append({QStringLiteral("host%1.dyn.example").arg(n),
                     QStringLiteral("http://127.0.0.1:8080/nic/update?hostname=host%1&key=%2")
                         .arg(n)
                         .arg(n * 7919),
                     QStringLiteral("192.0.2.%1").arg(n % 256),
                     QString(),
                     n % 3 != 0,
                     {}});
    }
}

void BM_SaveDomainList(benchmark::State &state)
{
    QTemporaryDir dir;
    DomainList list;
    Fill(list, static_cast<int>(state.range(0)));
    clsINI ini;
    ini.setINIFile(dir.filePath(QStringLiteral("tarvio.ini")));
    Settings settings;
    SaveSettings(ini, settings);
    int round = 0;
    for (auto _ : state) {
        // A changed address, so that every round really writes the file.
        list.setAddressAndStatus(0, QStringLiteral("198.51.100.%1").arg(++round % 256), QString());
        const QStringList problems = SaveDomainList(ini, list);
        if (!problems.isEmpty())
            state.SkipWithError("save failed");
    }
    state.counters["keys"] = static_cast<double>(state.range(0) * 4);
}

void BM_LoadDomainList(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tarvio.ini"));
    {
        DomainList list;
        Fill(list, static_cast<int>(state.range(0)));
        clsINI ini;
        ini.setINIFile(path);
        Settings settings;
        SaveSettings(ini, settings);
        SaveDomainList(ini, list);
    }
    for (auto _ : state) {
        clsINI ini; // nothing cached: the file is read and parsed each time
        ini.setINIFile(path);
        DomainList list;
        const QStringList problems = LoadDomainList(ini, list);
        if (!problems.isEmpty() || list.count() != state.range(0))
            state.SkipWithError("load failed");
    }
}

void BM_SaveSettings(benchmark::State &state)
{
    QTemporaryDir dir;
    clsINI ini;
    ini.setINIFile(dir.filePath(QStringLiteral("tarvio.ini")));
    Settings settings;
    settings.setUserName(QStringLiteral("user"));
    settings.setPassword(QStringLiteral("a password"));
    int round = 0;
    for (auto _ : state) {
        // A changed value, so that every round really writes the file.
        settings.setUserName(QStringLiteral("user%1").arg(++round));
        SaveSettings(ini, settings);
    }
}

// A damaged count: 30000 entries named, none there.
void BM_LoadHugeCountNoEntries(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tarvio.ini"));
    {
        clsINI ini;
        ini.setINIFile(path);
        ini.SaveKeyValue(QStringLiteral("Domains"), QStringLiteral("Count"),
                         QStringLiteral("30000"));
    }
    for (auto _ : state) {
        clsINI ini;
        ini.setINIFile(path);
        DomainList list;
        benchmark::DoNotOptimize(LoadDomainList(ini, list));
    }
}

} // namespace

BENCHMARK(BM_SaveDomainList)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDomainList)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveSettings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadHugeCountNoEntries)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
