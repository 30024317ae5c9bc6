// SPDX-License-Identifier: MIT
// The program ending in the middle of the engine's work: the work stops at once, no
// request goes out any more, and one entry tells of the cancellation.
#include "EngineFixture.h"

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

// Each kind of work gets its own server, client, log, list and engine, because an engine that was
// shut down starts nothing again and could not serve the next row. The resolver, ini and settings
// are the fixture's and are shared by the rows.
TEST_F(EngineTest, ShutDownStopsTheRunningWork)
{
    struct Row
    {
        const char *name;
        // Takes the engine as a parameter because each row's engine is built only inside the loop.
        std::function<void(UpdateEngine &)> work;
    };
    const Row rows[] = {
        {"update run", [](UpdateEngine &e) { e.UpdateAllIPs(true); }},
        {"check", [](UpdateEngine &e) { e.checkNow(); }},
        {"detection", [](UpdateEngine &e) { e.DetermineIPDetectMethod(); }},
        {"download", [](UpdateEngine &e) { e.downloadDomainList(); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StandinServer rowServer;
        ASSERT_TRUE(rowServer.start());
        rowServer.setIpAnswer(RemoteIP);
        rowServer.setNewestVersion(QStringLiteral("108004"));
        HttpClient rowHttp;
        StatusLog rowLog;
        DomainList rowDomains;
        ClientStore rowStore(ini, settings, rowDomains, rowLog);
        UpdateEngine rowEngine(rowHttp, resolver, rowLog, rowStore);
        rowEngine.setServers({rowServer.baseUrl(), rowServer.baseUrl()});
        rowEngine.DetermineIPDetectMethod();
        // Started here so that the timer found disabled after the work shows the shutdown's
        // effect, not a timer that never ran.
        rowEngine.startTimer();
        for (int i = 0; i < 20; ++i) {
            const QString host = QStringLiteral("h%1.example").arg(i);
            rowServer.addHost(host, OldIP);
            resolver.setAddresses(host, {OldIP});
            rowDomains.append({host,
                               rowServer.baseUrl() + QStringLiteral("/nic/update?host=") + host,
                               OldIP,
                               QString(),
                               true,
                               {}});
        }
        rowEngine.setIPDetectMethod(1);
        // Slowed only after the detection above, which therefore runs at full speed. With answers
        // held for 300 ms, the shutdown at 150 ms falls while the first one is still awaited.
        rowServer.setLatencyMs(300);
        rowServer.clearRequests();
        // Entries below this index belong to the setup and are left out of the log checks.
        const int logged = rowLog.count();

        bool stopped = false;
        // The test runs no event loop of its own, so this fires only while the work waits for an
        // answer in one.
        QTimer::singleShot(150, [&] {
            rowEngine.shutDown();
            stopped = true;
        });
        row.work(rowEngine);
        // Without this, work that had simply finished could pass the checks below.
        ASSERT_TRUE(stopped) << "the work ended before the shutdown";
        // Also the baseline for the end of the row: the three calls after the shutdown must leave
        // this number unchanged.
        const int sent = rowServer.requests().size();
        EXPECT_LE(sent, 3);
        EXPECT_FALSE(rowEngine.isBusy());
        EXPECT_FALSE(rowEngine.timerEnabled());

        QStringList after;
        for (int i = logged; i < rowLog.count(); ++i)
            after << LoggedMessage(rowLog.at(i).line);
        EXPECT_EQ(after.count(QStringLiteral(
                      "The running work was cancelled: Tarvio Update is shutting down.")),
                  1)
            << after.join(QLatin1Char('\n')).toStdString();
        // The count above would miss a different entry written after the cancellation.
        EXPECT_EQ(after.last(),
                  QStringLiteral("The running work was cancelled: Tarvio Update is shutting down."))
            << "nothing is logged after the cancellation";
        EXPECT_EQ(rowDomains.count(), 20) << "the list stays whole";

        // Nothing starts any more.
        rowEngine.checkNow();
        rowEngine.UpdateAllIPs(true);
        rowEngine.tmrTimer_Timer();
        EXPECT_EQ(rowServer.requests().size(), sent);
        EXPECT_FALSE(rowEngine.timerEnabled());
    }
}

// The pause between two attempts of the download ends with the program too, and no
// further attempt is made.
TEST_F(EngineTest, ShutDownEndsThePauseBetweenDownloadAttempts)
{
    // The broken answer fails the first attempt, which brings the download to its pause.
    server.setMode(QStringLiteral("/api/"), StandinMode::CloseMidBody);
    // Far longer than the 5 s allowed below, so the test passes only if the shutdown at 300 ms
    // cuts the pause short.
    engine->setRetryPauseMs(60000);
    QTimer::singleShot(300, [this] { engine->shutDown(); });
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(engine->downloadDomainList().outcome, UpdateEngine::DownloadOutcome::Cancelled);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(requestsTo(QStringLiteral("/api/")).size(), 1);
    EXPECT_FALSE(engine->isDownloading());
    EXPECT_EQ(engine->lastCheck().outcome, UpdateEngine::DetectOutcome::Failed);
}
