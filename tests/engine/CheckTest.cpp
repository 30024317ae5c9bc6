// SPDX-License-Identifier: MIT
#include "EngineFixture.h"

#include <algorithm>

namespace {
// The ticks (counted from 1) at which a timed check ran.
QList<int> CheckTicks(EngineTest *, UpdateEngine &engine, const StatusLog &log, int ticks)
{
    // Counts the check lines in the whole log before and after each tick, so lines from earlier
    // calls do not matter and ticks start at 1 again on each call. A tick is listed once, however
    // many checks it ran.
    QList<int> result;
    for (int tick = 1; tick <= ticks; ++tick) {
        int before = 0;
        for (int i = 0; i < log.count(); ++i)
            before += log.at(i).line.endsWith(QLatin1String("Checking for IP Change."));
        // Calls the timer's handler directly, so no test has to wait for real minutes.
        engine.tmrTimer_Timer();
        int after = 0;
        for (int i = 0; i < log.count(); ++i)
            after += log.at(i).line.endsWith(QLatin1String("Checking for IP Change."));
        if (after > before)
            result << tick;
    }
    return result;
}
} // namespace

TEST_F(EngineTest, CountdownTicks)
{
    struct Row
    {
        const char *interval;
        QList<int> checks;
        bool rejected;
    };
    // The first tick only loads the countdown. With interval 5 the first check therefore comes at
    // tick 1 + 5 = 6, then at 11 and 16; with interval 1 it comes at tick 2 and at each tick after
    // it.
    const Row rows[] = {
        {"5", {6, 11, 16}, false},
        {"1", {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, false},
        // Not accepted: the checks go on at the last valid interval (5 at first).
        {"0", {6, 11, 16}, true},
        {"abc", {6, 11, 16}, true},
        {"1000", {6, 11, 16}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.interval);
        // Each row gets its own log, store and engine, so that the countdown, the last valid
        // interval and the report of a rejected one start afresh. The settings are shared and are
        // set again below.
        StatusLog rowLog;
        ClientStore rowStore(ini, settings, domains, rowLog);
        UpdateEngine rowEngine(http, resolver, rowLog, rowStore);
        const EngineRecorder rowSeen(rowEngine);
        rowEngine.setServers({server.baseUrl(), server.baseUrl()});
        // With a known method the check does not begin with a detection run, whose lines and
        // requests would only be in the way here.
        rowEngine.setIPDetectMethod(1);
        settings.setUpdateInterval(QString::fromLatin1(row.interval));
        EXPECT_EQ(CheckTicks(this, rowEngine, rowLog, 16), row.checks);
        // The icon is refreshed at each of the 16 ticks, whether or not a check runs.
        EXPECT_EQ(rowSeen.iconRefreshes, 16);
        int rejections = 0;
        for (int i = 0; i < rowLog.count(); ++i) {
            rejections += rowLog.at(i).line.contains(QLatin1String("Update interval '")) &&
                          rowLog.at(i).kind == StatusKind::Warning;
        }
        // Reported once, not at every reload.
        EXPECT_EQ(rejections, row.rejected ? 1 : 0);
        // A rejected interval must not leave the timer stopped, or no further check would come.
        EXPECT_TRUE(rowEngine.timerEnabled());
    }
}

TEST_F(EngineTest, IntervalChangeTakesEffectAtTheNextReload)
{
    engine->setIPDetectMethod(1);
    settings.setUpdateInterval(QStringLiteral("3"));
    // Tick 1 loads 3, so the check falls on tick 4, which also loads the countdown again.
    EXPECT_EQ(CheckTicks(this, *engine, log, 4), QList<int>({4}));
    settings.setUpdateInterval(QStringLiteral("0"));
    // The countdown loaded by the last tick above still holds 3, giving a check at tick 3. The
    // reload there refuses 0 and stays with 3, hence 6.
    EXPECT_EQ(CheckTicks(this, *engine, log, 6), QList<int>({3, 6})); // kept 3
    settings.setUpdateInterval(QStringLiteral("2"));
    // The running countdown of 3 is finished first; the reload at tick 3 takes the 2, so the next
    // check is at 5.
    EXPECT_EQ(CheckTicks(this, *engine, log, 5), QList<int>({3, 5}));
}

TEST_F(EngineTest, NewAddressStartsAnUpdateRun)
{
    // Makes RemoteIP the known address first. The row holds the same one, so the update below
    // comes from the page's new answer.
    detect();
    addRow(QStringLiteral("a.example"), RemoteIP);
    resolver.setAddresses(QStringLiteral("a.example"), {OldIP});
    server.setIpAnswer(QStringLiteral("203.0.113.99"));

    engine->checkNow();
    // The check without a change further down writes a single "---"; the second one here belongs
    // to the update run inside the check.
    EXPECT_EQ(newMessages(), QStringList({
                                 QStringLiteral("Checking for IP Change."),
                                 QStringLiteral("New IP detected (203.0.113.99)."),
                                 QStringLiteral("Updating dynamic domains."),
                                 QStringLiteral("Updating all dynamic domains."),
                                 QStringLiteral("Updating 'a.example'"),
                                 QStringLiteral("Update successful."),
                                 QStringLiteral("---"),
                                 QStringLiteral("---"),
                             }));
    ASSERT_EQ(seen->balloons.size(), 2);
    EXPECT_EQ(seen->balloons.at(0).message, QStringLiteral("New IP detected (203.0.113.99)."));
    EXPECT_EQ(seen->balloons.at(0).title, QStringLiteral("New IP"));
    EXPECT_EQ(seen->balloons.at(0).timeOutMs, 30000);
    EXPECT_EQ(seen->balloons.at(1).title, QStringLiteral("IP Update Status"));
    EXPECT_EQ(seen->tips.last(), QStringLiteral("Current IP: 203.0.113.99"));
    // Only the tail is compared. The update button goes off and on within the check, and the
    // check's own button comes back last.
    EXPECT_EQ(seen->buttonEvents.mid(seen->buttonEvents.size() - 3),
              Texts({"update=off", "update=on", "checkip=on"}));

    // Moves the start of newMessages, so the second check is judged by its own lines.
    markLog();
    engine->checkNow();
    EXPECT_EQ(newMessages(), QStringList({
                                 QStringLiteral("Checking for IP Change."),
                                 QStringLiteral("No change detected (203.0.113.99)."),
                                 QStringLiteral("---"),
                             }));
}

// Connected directly at start, behind a router later: the machine's own address turns
// private. It is never sent; the detection is determined again and finds the router's.
TEST_F(EngineTest, LocalAddressTurnedPrivateDeterminesTheMethodAgain)
{
    const QString direct = QStringLiteral("198.51.100.20");
    // The empty name stands for the machine itself. As the page reports the same address, the
    // detection settles on method 0, the local one.
    resolver.setAddresses(QString(), {direct});
    server.setIpAnswer(direct);
    detect();
    ASSERT_EQ(engine->ipDetectMethod(), 0);
    addRow(QStringLiteral("a.example"), direct);
    resolver.setAddresses(QStringLiteral("a.example"), {direct});

    resolver.setAddresses(QString(), {QStringLiteral("192.168.1.50")});
    server.setIpAnswer(RemoteIP);
    // Leaves only the requests of the coming check to be counted.
    server.clearRequests();
    engine->checkNow();

    const QStringList lines = newMessages();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.at(0), QStringLiteral("Checking for IP Change."));
    EXPECT_EQ(lines.at(1), QStringLiteral("The local address 192.168.1.50 is a private address, "
                                          "not this machine's Internet address; determining the "
                                          "IP detection method again."));
    // kinds() covers the whole log while newMessages() starts at skipped, so skipped + 1 is the
    // entry of lines.at(1).
    EXPECT_EQ(kinds().at(skipped + 1), StatusKind::Error);
    EXPECT_EQ(lines.at(2), QStringLiteral("Determining IP Detection method."));
    EXPECT_TRUE(lines.contains(QStringLiteral("Using Remote IP Detection.")));
    EXPECT_TRUE(lines.contains(QStringLiteral("New IP detected (203.0.113.7).")));
    EXPECT_EQ(engine->ipDetectMethod(), 1);
    EXPECT_EQ(engine->currentIP(), RemoteIP);
    const QList<StandinRequest> updates = requestsTo(QStringLiteral("/nic/update"));
    // One update, with the router's address; a second would mean that the private one had been
    // sent too.
    ASSERT_EQ(updates.size(), 1);
    EXPECT_TRUE(updates.at(0).target.endsWith(QStringLiteral("&address=203.0.113.7")));

    // Behind a router whose page is unreachable too: a failed check, nothing sent.
    engine->setIPDetectMethod(0);
    server.setMode(QStringLiteral("/tarvio/ipcheck.asp"), StandinMode::NotFound);
    server.clearRequests();
    markLog();
    engine->checkNow();
    EXPECT_TRUE(newMessages().contains(QStringLiteral("Error detecting IP.")));
    EXPECT_EQ(engine->currentIP(), QStringLiteral("0.0.0.0"));
    // Without a method, the next check begins with the detection again.
    EXPECT_EQ(engine->ipDetectMethod(), -1);
    EXPECT_TRUE(requestsTo(QStringLiteral("/nic/update")).isEmpty());
}

TEST_F(EngineTest, FailedCheckAndRedetection)
{
    // Set before detect(), so the engine never gets a method to start with. The fixture's own
    // address is private and cannot take the page's place.
    server.setMode(QStringLiteral("/tarvio/ipcheck.asp"), StandinMode::NotFound);
    detect();
    ASSERT_EQ(engine->ipDetectMethod(), -1);

    // Still unreachable: the detection runs again first and the check stops there.
    engine->checkNow();
    EXPECT_EQ(newMessages().first(), QStringLiteral("Determining IP Detection method."));
    EXPECT_EQ(newMessages().last(), QStringLiteral("---"));
    EXPECT_FALSE(newMessages().contains(QStringLiteral("Checking for IP Change.")));
    EXPECT_EQ(seen->tips.last(), QStringLiteral("Current IP: 0.0.0.0 \u00b7 address not detected"));
    ASSERT_FALSE(seen->healths.isEmpty());
    EXPECT_FALSE(seen->healths.last().healthy());
    // The button has to come back even though the check stopped early, or the user could not try
    // again.
    EXPECT_TRUE(seen->checkIPEnabled);

    // Back again: detection, then the check, which sees a change from 0.0.0.0.
    server.setMode(QStringLiteral("/tarvio/ipcheck.asp"), StandinMode::Normal);
    markLog();
    engine->checkNow();
    const QStringList lines = newMessages();
    // One call does both steps: the detection comes first, and the check follows because it
    // succeeded.
    EXPECT_EQ(lines.first(), QStringLiteral("Determining IP Detection method."));
    EXPECT_TRUE(lines.contains(QStringLiteral("Checking for IP Change.")));
    EXPECT_TRUE(lines.contains(QStringLiteral("New IP detected (203.0.113.7).")));
    EXPECT_EQ(engine->currentIP(), RemoteIP);
    EXPECT_TRUE(engine->lastCheck().detected());

    // The page fails during a check with a known method.
    server.setMode(QStringLiteral("/tarvio/ipcheck.asp"), StandinMode::NotFound);
    markLog();
    engine->checkNow();
    // The method is known this time, so no detection line appears and the check itself reports the
    // failure.
    EXPECT_EQ(newMessages(), QStringList({
                                 QStringLiteral("Checking for IP Change."),
                                 QStringLiteral("GetIP Error: (404) HTTP 404 Not Found"),
                                 QStringLiteral("Error detecting IP."),
                                 QStringLiteral("Are you connected to the internet?"),
                                 QStringLiteral("---"),
                             }));
    // The last good address is dropped, not kept, so the next success counts as a change again.
    EXPECT_EQ(engine->currentIP(), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(seen->tips.last(), QStringLiteral("Current IP: 0.0.0.0 \u00b7 address not detected"));
    EXPECT_EQ(engine->lastCheck().outcome, UpdateEngine::DetectOutcome::Failed);
    EXPECT_EQ(engine->lastCheck().address, UnknownAddress);
}

// A provider that accepts the connection and never answers costs one time-out; the
// timer is running again afterwards and the next check comes on schedule.
TEST_F(EngineTest, HangingProviderDoesNotStopTheChecks)
{
    detect();
    // With interval 1 the first tick loads the countdown and the second one checks.
    settings.setUpdateInterval(QStringLiteral("1"));
    // The row's address differs from the detected RemoteIP, so the host is due for an update
    // although the check itself finds no change.
    addRow(QStringLiteral("a.example"), OldIP);
    resolver.setAddresses(QStringLiteral("a.example"), {OldIP});
    // Only the update page hangs; the IP-check page still answers, so the check gets as far as the
    // update.
    server.setMode(QStringLiteral("/nic/update"), StandinMode::Hang);

    engine->tmrTimer_Timer(); // loads the countdown
    engine->tmrTimer_Timer(); // the check, with a catch-up run that times out
    QStringList lines = newMessages();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString &line) {
        return line.startsWith(QLatin1String("UpdateDomain Error: (20500) "));
    })) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(engine->timerEnabled());
    // A timed-out update must not touch the row's address: the difference from the current address
    // is what makes the next check try the host again.
    EXPECT_EQ(domains.at(0).currentIp, OldIP);

    server.setMode(QStringLiteral("/nic/update"), StandinMode::Normal);
    markLog();
    engine->tmrTimer_Timer(); // the next check, one minute later
    lines = newMessages();
    EXPECT_EQ(lines.first(), QStringLiteral("Checking for IP Change."));
    EXPECT_TRUE(lines.contains(QStringLiteral("Update successful.")));
    // The row takes the new address only now, after the provider has answered.
    EXPECT_EQ(domains.at(0).currentIp, RemoteIP);
}
