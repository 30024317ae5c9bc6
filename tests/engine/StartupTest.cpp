// SPDX-License-Identifier: MIT
// The engine's part of the window's start and stop, over a real tarvio.ini: the steps
// the window asks for, in its order, with the client's store behind them.
#include "EngineFixture.h"

#include "ServerSettings.h"
#include "clsINI.h"

#include <QFile>
#include <QTemporaryDir>

namespace {
QString ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace

TEST(EngineStartup, ForcedUpdateAtStartAndAddressesStoredAtClose)
{
    const QString oldIP = QStringLiteral("198.51.100.1");
    const QString newIP = QStringLiteral("203.0.113.7");
    StandinServer server;
    ASSERT_TRUE(server.start());
    server.setIpAnswer(newIP);
    server.setNewestVersion(QStringLiteral("108004"));
    const QStringList hosts = {QStringLiteral("home.example"), QStringLiteral("nas.example"),
                               QStringLiteral("cam.example")};
    TableHostResolver resolver;
    resolver.setAddresses(QString(), {QStringLiteral("192.168.1.10")});

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString iniPath = dir.filePath(QStringLiteral("tarvio.ini"));
    {
        QFile file(iniPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QString text = QStringLiteral("[Servers]\r\nMakerServer=") + server.baseUrl() +
                       QStringLiteral("\r\nProviderAPI=") + server.baseUrl() +
                       QStringLiteral("\r\n[Domains]\r\nCount=3\r\n");
        for (int i = 0; i < hosts.size(); ++i) {
            // All hosts of the account point at the machine's old address.
            server.addHost(hosts.at(i), oldIP);
            resolver.setAddresses(hosts.at(i), {oldIP});
            const QString n = QString::number(i + 1);
            text += n + QStringLiteral("-Domain=") + hosts.at(i) + QStringLiteral("\r\n") + n +
                    QStringLiteral("-UpdateURL=") + server.baseUrl() +
                    QStringLiteral("/nic/update?host=") + hosts.at(i) + QStringLiteral("\r\n") + n +
                    QStringLiteral("-CurrentIP=") + oldIP + QStringLiteral("\r\n") + n +
                    QStringLiteral("-Enabled=True\r\n");
        }
        file.write(text.toUtf8());
    }

    clsINI ini;
    const ServerSettings servers = OpenSettingsFile(ini, iniPath);
    Settings settings;
    DomainList domains;
    StatusLog log;
    ClientStore store(ini, settings, domains, log);
    HttpClient http;
    UpdateEngine engine(http, resolver, log, store);
    const EngineRecorder seen(engine);
    engine.setServers({servers.makerServer, servers.providerApi});

    // Start: settings and list, detection, the host test and its forced run.
    EXPECT_TRUE(store.LoadSettings());
    EXPECT_TRUE(store.LoadDomainList());
    ASSERT_EQ(domains.count(), 3);
    // The window starts the host test's lookups before the detection, which they overlap.
    engine.lookUpHostsAhead();
    engine.DetermineIPDetectMethod();
    EXPECT_EQ(resolver.prefetchedCount(), 3);
    log.RunLog(QStringLiteral("Tarvio Update Initialized."), StatusKind::Info);
    log.addSeparator();
    engine.checkHostsAtStart();
    engine.startTimer();
    // The host test took those answers; only the forced run that followed asked again.
    EXPECT_EQ(resolver.prefetchedCount(), 6);

    QStringList targets;
    for (const StandinRequest &request : server.requests()) {
        EXPECT_EQ(request.userAgent, QStringLiteral("Tarvio Update v1.8.4"));
        if (request.path == QLatin1String("/nic/update"))
            targets << request.target;
    }
    EXPECT_EQ(targets, Texts({
                           "/nic/update?host=home.example&address=203.0.113.7",
                           "/nic/update?host=nas.example&address=203.0.113.7",
                           "/nic/update?host=cam.example&address=203.0.113.7",
                       }));
    for (int row = 0; row < domains.count(); ++row) {
        EXPECT_EQ(domains.at(row).status, QStringLiteral("Updated"));
        EXPECT_EQ(domains.at(row).currentIp, newIP);
    }
    ASSERT_EQ(seen.balloons.size(), 1);
    EXPECT_EQ(seen.balloons.at(0).message,
              QStringLiteral("Current IP: 203.0.113.7\r\n\r\n"
                             "Updated: home.example nas.example cam.example \r\n\r\n"));
    EXPECT_EQ(server.hostAddress(QStringLiteral("cam.example")), newIP);

    // Close: settings and list are stored with the new addresses.
    EXPECT_TRUE(store.SaveSettings());
    EXPECT_TRUE(store.SaveDomainList());
    const QString stored = ReadFile(iniPath);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(stored.contains(QString::number(i) + QStringLiteral("-CurrentIP=") + newIP))
            << stored.toStdString();
    }
    EXPECT_FALSE(stored.contains(oldIP));
}
