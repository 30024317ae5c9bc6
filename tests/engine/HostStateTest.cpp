// SPDX-License-Identifier: MIT
#include "EngineFixture.h"

#include <QElapsedTimer>

#include <functional>

namespace {

// The engine's clock, moved by the test.
class TestClock
{
public:
    QDateTime now = QDateTime(QDate(2027, 1, 3), QTime(12, 0), Qt::UTC);
    void advanceMinutes(int minutes) { now = now.addSecs(qint64(minutes) * 60); }
};

} // namespace

class HostStateTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        engine->setClock([this] { return clock.now; });
        detect();
    }
    const DomainEntry &row(const QString &host) const
    {
        return domains.at(domains.indexOfKey(updateUrl(host)));
    }
    int sentTo(const QString &host) const
    {
        int count = 0;
        for (const StandinRequest &request : requestsTo(QStringLiteral("/nic/update")))
            count += request.target.contains(QStringLiteral("host=") + host + QLatin1Char('&'));
        return count;
    }

    TestClock clock;
};

// Every kind of answer the provider gives: what the row keeps, what it shows, how the
// balloon files it and when the host is tried again.
TEST_F(HostStateTest, EachAnswerKeepsTheConfirmedAddressApartFromTheAttempt)
{
    struct Case
    {
        const char *host;
        const char *answer; // nullptr: the provider's confirmation
        HostOutcome outcome;
        const char *address;
        const char *status;
    };
    const Case cases[] = {
        {"ok.example", nullptr, HostOutcome::Updated, "203.0.113.7", "Updated"},
        {"busy.example", "911 server busy, try again later", HostOutcome::Refused, "198.51.100.1",
         "Refused"},
        {"badauth.example", "badauth", HostOutcome::Refused, "198.51.100.1", "Refused"},
    };
    for (const Case &c : cases) {
        addRow(QLatin1String(c.host), OldIP);
        if (c.answer)
            server.setHostAnswer(QLatin1String(c.host), QLatin1String(c.answer));
    }
    // A provider that never answers is another server.
    StandinServer silent;
    ASSERT_TRUE(silent.start());
    silent.setMode(QStringLiteral("/nic/update"), StandinMode::Hang);
    silent.addHost(QStringLiteral("silent.example"), OldIP);
    DomainEntry silentEntry;
    silentEntry.domain = QStringLiteral("silent.example");
    silentEntry.updateUrl = silent.baseUrl() + QStringLiteral("/nic/update?host=silent.example");
    silentEntry.currentIp = OldIP;
    ASSERT_TRUE(domains.append(silentEntry));

    engine->UpdateAllIPs(false);

    for (const Case &c : cases) {
        SCOPED_TRACE(c.host);
        const DomainEntry &entry = row(QLatin1String(c.host));
        EXPECT_EQ(entry.currentIp, QLatin1String(c.address));
        EXPECT_EQ(entry.status, QLatin1String(c.status));
        EXPECT_EQ(entry.state.outcome, c.outcome);
        EXPECT_EQ(entry.state.lastAttempt, clock.now);
        EXPECT_EQ(entry.state.answer, c.answer ? QLatin1String(c.answer) : QString());
        EXPECT_EQ(entry.state.nextAttempt, c.answer ? clock.now.addSecs(30 * 60) : QDateTime());
    }
    const DomainEntry &unreached = domains.at(domains.count() - 1);
    EXPECT_EQ(unreached.currentIp, OldIP);
    EXPECT_EQ(unreached.status, QStringLiteral("Not reached"));
    EXPECT_EQ(unreached.state.outcome, HostOutcome::NotReached);
    EXPECT_FALSE(unreached.state.nextAttempt.isValid());

    ASSERT_EQ(seen->balloons.size(), 1);
    EXPECT_EQ(seen->balloons.at(0).message,
              QStringLiteral("Current IP: 203.0.113.7\r\n\r\nUpdated: ok.example \r\n\r\n"
                             "Not updated: busy.example badauth.example silent.example "));
    EXPECT_EQ(seen->balloons.at(0).icon, UpdateEngine::BalloonIcon::Warning);
    EXPECT_EQ(engine->health().hostsNotUpdated, 3);
    EXPECT_FALSE(engine->health().healthy());
    EXPECT_EQ(seen->tips.last(),
              QStringLiteral("Current IP: 203.0.113.7 \u00b7 3 hosts not updated"));

    // Ten minutes on, the same address: the host without an answer is tried again, the
    // refused ones wait their turn and say so.
    clock.advanceMinutes(10);
    silent.setMode(QStringLiteral("/nic/update"), StandinMode::Normal);
    server.clearRequests();
    markLog();
    engine->checkNow();
    EXPECT_EQ(sentTo(QStringLiteral("busy.example")), 0);
    EXPECT_EQ(sentTo(QStringLiteral("badauth.example")), 0);
    EXPECT_EQ(domains.at(domains.count() - 1).state.outcome, HostOutcome::Updated);
    EXPECT_TRUE(newMessages().contains(
        QStringLiteral("Not retried before %1 for 'busy.example'; the provider answered: 911 "
                       "server busy, try again later")
            .arg(clock.now.addSecs(20 * 60).toLocalTime().toString(
                QStringLiteral("yyyy-MM-dd HH:mm")))));
    EXPECT_EQ(engine->health().hostsNotUpdated, 2);
}

// A host the provider keeps refusing waits 30 minutes, then twice as long each time up to
// a day; the user's "Update Now", a new address and a check mark set again try it at once
// and start the wait over.
TEST_F(HostStateTest, RefusedHostBacksOffAndTheUserTriesItAtOnce)
{
    const QString host = QStringLiteral("busy.example");
    addRow(host, OldIP);
    server.setHostAnswer(host, QStringLiteral("911 server busy, try again later"));

    engine->checkNow(); // the stored address differs: sent
    ASSERT_EQ(sentTo(host), 1);
    QVector<int> waits;
    for (int round = 0; round < 8; ++round) {
        const HostState state = row(host).state;
        waits << int(state.lastAttempt.secsTo(state.nextAttempt) / 60);
        // A check a minute before the wait ends sends nothing, one at its end sends.
        clock.now = state.nextAttempt.addSecs(-60);
        engine->checkNow();
        EXPECT_EQ(sentTo(host), round + 1);
        clock.now = state.nextAttempt;
        engine->checkNow();
        EXPECT_EQ(sentTo(host), round + 2);
    }
    EXPECT_EQ(waits, QVector<int>({30, 60, 120, 240, 480, 960, 1440, 1440}));

    // The forced run of the start sequence (after a restart, say) keeps the wait.
    const int waited = sentTo(host);
    engine->UpdateAllIPs(true);
    EXPECT_EQ(sentTo(host), waited);
    // A host unchecked counts no more; checked again it is tried at once (below).
    EXPECT_FALSE(engine->health().healthy());
    domains.setEnabled(domains.indexOfKey(updateUrl(host)), false);
    EXPECT_TRUE(engine->health().healthy());
    EXPECT_EQ(seen->tips.last(), QStringLiteral("Current IP: 203.0.113.7"));
    domains.setEnabled(domains.indexOfKey(updateUrl(host)), true);
    EXPECT_EQ(sentTo(host), waited + 1);

    struct Trigger
    {
        const char *what;
        std::function<void()> run;
    };
    const Trigger triggers[] = {
        {"Update Now", [this] { engine->updateNow(); }},
        {"a new address",
         [this] {
             server.setIpAnswer(QStringLiteral("203.0.113.8"));
             engine->checkNow();
         }},
        {"the check mark set again",
         [this, host] {
             const int at = domains.indexOfKey(updateUrl(host));
             domains.setEnabled(at, false);
             domains.setEnabled(at, true);
         }},
    };
    for (const Trigger &trigger : triggers) {
        SCOPED_TRACE(trigger.what);
        const int before = sentTo(host);
        clock.advanceMinutes(1);
        trigger.run();
        EXPECT_EQ(sentTo(host), before + 1);
        EXPECT_EQ(row(host).state.nextAttempt, clock.now.addSecs(30 * 60));
    }

    // Confirmed at last: the row takes the address, and nothing waits any more.
    server.setHostAnswer(host, QStringLiteral("Updated busy.example"));
    engine->updateNow();
    EXPECT_EQ(row(host).currentIp, engine->currentIP());
    EXPECT_EQ(row(host).state.outcome, HostOutcome::Updated);
    EXPECT_FALSE(row(host).state.nextAttempt.isValid());
    EXPECT_TRUE(engine->health().healthy());
}

// One notice after 30 minutes not updated, none before, and one when healthy again; a
// failure that heals sooner gives none.
TEST_F(HostStateTest, LongFailureGivesOneNoticeAndOneWhenHealed)
{
    const QString host = QStringLiteral("busy.example");
    addRow(host, OldIP);
    server.setHostAnswer(host, QStringLiteral("911 server busy, try again later"));
    // The notices among the balloons (the ticks also run checks, with their summaries).
    QVector<EngineRecorder::Balloon> shown;
    auto notices = [this, &shown] {
        shown.clear();
        QStringList titles;
        for (const EngineRecorder::Balloon &balloon : seen->balloons) {
            if (balloon.title != QLatin1String("IP Update Status") &&
                balloon.title != QLatin1String("New IP")) {
                titles << balloon.title;
                shown << balloon;
            }
        }
        return titles;
    };

    engine->updateNow();
    clock.advanceMinutes(20);
    server.setHostAnswer(host, QStringLiteral("Updated busy.example"));
    engine->updateNow();
    clock.advanceMinutes(40);
    engine->tmrTimer_Timer();
    EXPECT_TRUE(notices().isEmpty()) << "healed within 30 minutes";

    server.setHostAnswer(host, QStringLiteral("badauth"));
    engine->updateNow();
    for (int minute = 1; minute < 30; ++minute) {
        clock.advanceMinutes(1);
        engine->tmrTimer_Timer();
    }
    EXPECT_TRUE(notices().isEmpty());
    clock.advanceMinutes(1);
    engine->tmrTimer_Timer();
    clock.advanceMinutes(1);
    engine->tmrTimer_Timer();
    EXPECT_EQ(notices(), Texts({"Not updated"}));
    EXPECT_EQ(shown.last().icon, UpdateEngine::BalloonIcon::Warning);
    EXPECT_EQ(shown.last().message,
              QStringLiteral("1 host has not been updated for 30 minutes. See the status list."));

    server.setHostAnswer(host, QStringLiteral("Updated busy.example"));
    engine->updateNow();
    engine->tmrTimer_Timer();
    EXPECT_EQ(notices(), Texts({"Not updated", "Hosts updated"}));
    EXPECT_EQ(shown.last().message,
              QStringLiteral("Every checked host points at 203.0.113.7 again."));
}

// A server that lets a request time out is not waited for again in the same run: its
// further hosts are "not reached" in one entry, and the run ends within one time-out.
TEST_F(HostStateTest, HangingServerCostsOneTimeOutPerRun)
{
    StandinServer hanging;
    ASSERT_TRUE(hanging.start());
    hanging.setMode(QStringLiteral("/nic/update"), StandinMode::Hang);
    addRow(QStringLiteral("fine.example"), OldIP);
    QStringList names;
    for (int n = 1; n <= 5; ++n) {
        const QString name = QStringLiteral("h%1.example").arg(n);
        names << name;
        DomainEntry entry;
        entry.domain = name;
        entry.updateUrl = hanging.baseUrl() + QStringLiteral("/nic/update?host=") + name;
        entry.currentIp = OldIP;
        ASSERT_TRUE(domains.append(entry));
    }

    QElapsedTimer timer;
    timer.start();
    engine->UpdateAllIPs(false);
    // The fixture's deadline is 1.5 s.
    EXPECT_LT(timer.elapsed(), 1500 + 1000);

    EXPECT_EQ(hanging.requests().size(), 1);
    EXPECT_EQ(row(QStringLiteral("fine.example")).state.outcome, HostOutcome::Updated);
    for (int at = 1; at < domains.count(); ++at)
        EXPECT_EQ(domains.at(at).state.outcome, HostOutcome::NotReached) << at;
    const QStringList lines = newMessages();
    EXPECT_EQ(lines.filter(QStringLiteral("Updating 'h")).size(), 1);
    EXPECT_TRUE(lines.contains(QStringLiteral("Not reached: 'h2.example' 'h3.example' "
                                              "'h4.example' 'h5.example'; their server did not "
                                              "answer in time. They are tried at the next "
                                              "check.")));
    EXPECT_EQ(seen->progress, Texts({"1/6", "2/6", "3/6", "4/6", "5/6", "6/6"}));
}
