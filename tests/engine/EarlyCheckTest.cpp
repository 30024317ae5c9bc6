// SPDX-License-Identifier: MIT
#include "EngineFixture.h"

#include "ChangeSettler.h"
#include "EventWait.h"

#include <QTimer>

#include <functional>

namespace {

constexpr int SettleMs = 30;

const QString ChangeEntry = QStringLiteral("Network change detected; checking now.");
const QString ResumeEntry = QStringLiteral("Resumed from sleep; checking now.");
const QString CheckEntry = QStringLiteral("Checking for IP Change.");

} // namespace

class EarlyCheckTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        settings.setUpdateInterval(QStringLiteral("5"));
        detect(); // remote detection, current IP: RemoteIP
    }
    // Waits for the first check after the mark, then a while longer for any further one.
    QStringList messagesOnceChecked()
    {
        WaitUntil([this] { return newMessages().contains(QStringLiteral("---")); }, 5000);
        RunEventsFor(SettleMs * 5);
        return newMessages();
    }
};

// A burst of notices gives one check, exactly the timed one (balloon, update run, header,
// tip) after the entry that says why, and the countdown starts over.
TEST_F(EarlyCheckTest, SettledNoticeChecksAtOnceAndRestartsTheCountdown)
{
    const QString newIP = QStringLiteral("203.0.113.99");
    addRow(QStringLiteral("a.example"), RemoteIP);
    resolver.setAddresses(QStringLiteral("a.example"), {RemoteIP});
    ChangeSettler settler;
    settler.setTimes(SettleMs, SettleMs * 10);
    QObject::connect(&settler, &ChangeSettler::settled, engine.get(), &UpdateEngine::requestCheck);
    for (int tick = 0; tick < 3; ++tick)
        engine->tmrTimer_Timer();
    ASSERT_EQ(engine->countdown(), 3);

    server.setIpAnswer(newIP);
    markLog();
    const int captions = seen->captions.size();
    for (int i = 0; i < 3; ++i)
        settler.note(CheckReason::NetworkChange);
    EXPECT_EQ(messagesOnceChecked(), QStringList({
                                         ChangeEntry,
                                         CheckEntry,
                                         QStringLiteral("New IP detected (203.0.113.99)."),
                                         QStringLiteral("Updating dynamic domains."),
                                         QStringLiteral("Updating all dynamic domains."),
                                         QStringLiteral("Updating 'a.example'"),
                                         QStringLiteral("Update successful."),
                                         QStringLiteral("---"),
                                         QStringLiteral("---"),
                                     }));
    EXPECT_EQ(kinds(skipped).value(0), StatusKind::Info);
    const QList<StandinRequest> updates = requestsTo(QStringLiteral("/nic/update"));
    ASSERT_EQ(updates.size(), 1);
    EXPECT_TRUE(updates.at(0).target.endsWith(QStringLiteral("&address=") + newIP));
    ASSERT_EQ(seen->balloons.size(), 2);
    EXPECT_EQ(seen->balloons.at(0).title, QStringLiteral("New IP"));
    EXPECT_EQ(seen->tips.last(), QStringLiteral("Current IP: ") + newIP);
    EXPECT_GT(seen->captions.size(), captions);
    EXPECT_TRUE(seen->checkIPEnabled);
    EXPECT_EQ(engine->countdown(), 5);
    EXPECT_TRUE(engine->timerEnabled());

    // A wake from sleep with nothing new: the same check, its own entry.
    engine->tmrTimer_Timer();
    markLog();
    settler.note(CheckReason::Resume);
    EXPECT_EQ(messagesOnceChecked(), QStringList({
                                         ResumeEntry,
                                         CheckEntry,
                                         QStringLiteral("No change detected (203.0.113.99)."),
                                         QStringLiteral("---"),
                                     }));
    EXPECT_EQ(engine->countdown(), 5);
}

// Notices while other work runs leave one check for when it has ended; a wake from sleep
// among them names the check.
TEST_F(EarlyCheckTest, NoticesDuringWorkGiveOneCheckWhenItEnds)
{
    server.setAccount(QStringLiteral("alice"), QStringLiteral("s3cret"));
    settings.setUserName(QStringLiteral("alice"));
    settings.setPassword(QStringLiteral("s3cret"));
    addRow(QStringLiteral("a.example"), OldIP);
    resolver.setAddresses(QStringLiteral("a.example"), {OldIP});
    server.setLatencyMs(100);

    struct Row
    {
        const char *work;
        QString path;
        std::function<void()> run;
        int checksOfItsOwn;
    };
    const Row rows[] = {
        {"update run", QStringLiteral("/nic/update"), [this] { engine->updateNow(); }, 0},
        {"check", QStringLiteral("/tarvio/ipcheck.asp"), [this] { engine->checkNow(); }, 1},
        {"download", QStringLiteral("/api/"), [this] { engine->downloadDomainList(); }, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.work);
        UpdateEngine *target = engine.get();
        bool noticed = false;
        // The stand-in answers on a thread of its own; the notices reach the engine through
        // its event loop, as the watcher's do.
        server.setRequestObserver([&](const StandinRequest &request) {
            if (request.path != row.path)
                return;
            QMetaObject::invokeMethod(target, [&] {
                noticed = true;
                target->requestCheck(CheckReason::NetworkChange);
                target->requestCheck(CheckReason::Resume);
                target->requestCheck(CheckReason::NetworkChange);
            });
        });
        markLog();
        row.run();
        server.setRequestObserver(nullptr);
        ASSERT_TRUE(noticed);
        EXPECT_TRUE(engine->isCheckPending());
        EXPECT_EQ(newMessages().count(CheckEntry), row.checksOfItsOwn);

        markLog();
        EXPECT_EQ(messagesOnceChecked(), QStringList({
                                             ResumeEntry,
                                             CheckEntry,
                                             QStringLiteral("No change detected (203.0.113.7)."),
                                             QStringLiteral("---"),
                                         }));
        EXPECT_FALSE(engine->isCheckPending());
        EXPECT_TRUE(engine->timerEnabled());
    }
}

// Timed checks come due while the start-up's forced run waits for the provider, and the
// user clicks "Check IP" meanwhile: none of them runs inside it, which would send the
// hosts the run has not reached yet a first time and the run then a second time. One
// check follows the run.
TEST_F(EarlyCheckTest, NoCheckRunsInsideAnUpdateRun)
{
    settings.setUpdateInterval(QStringLiteral("1"));
    QStringList hosts;
    for (int i = 0; i < 8; ++i) {
        hosts << QStringLiteral("h%1.example").arg(i);
        addRow(hosts.last(), OldIP);
        resolver.setAddresses(hosts.last(), {OldIP});
    }
    server.setLatencyMs(40);
    engine->setTimerIntervalMs(10);
    engine->startTimer();
    QTimer::singleShot(100, engine.get(), [this] { EXPECT_FALSE(engine->checkNow()); });
    markLog();
    engine->checkHostsAtStart();

    EXPECT_TRUE(engine->isCheckPending());
    EXPECT_EQ(newMessages().count(CheckEntry), 0);
    EXPECT_EQ(newMessages().count(QStringLiteral("The IP check runs when the work under way has "
                                                 "ended.")),
              1);
    ASSERT_TRUE(WaitUntil([this] { return newMessages().contains(CheckEntry); }, 5000));
    engine->shutDown();
    QStringList sent;
    for (const StandinRequest &request : requestsTo(QStringLiteral("/nic/update")))
        sent << request.target.section(QLatin1Char('&'), 0, 0).section(QLatin1Char('='), 1);
    EXPECT_EQ(sent, hosts);
}

// "Update Now" while a check waits for the IP-check page runs after the check: no host is
// sent with the address the check is about to replace, and none twice in the check's run.
TEST_F(EarlyCheckTest, UpdateNowDuringACheckRunsAfterIt)
{
    const QString newIP = QStringLiteral("203.0.113.99");
    for (const char *host : {"a.example", "b.example"}) {
        addRow(QString::fromLatin1(host), OldIP);
        resolver.setAddresses(QString::fromLatin1(host), {OldIP});
    }
    server.setIpAnswer(newIP);
    server.setLatencyMs(60);
    QTimer::singleShot(20, engine.get(), [this] { EXPECT_FALSE(engine->updateNow()); });
    markLog();
    engine->checkNow();

    auto sent = [this] {
        QStringList targets;
        for (const StandinRequest &request : requestsTo(QStringLiteral("/nic/update")))
            targets << request.target;
        return targets;
    };
    const QStringList byTheCheck = Texts({"/nic/update?host=a.example&address=203.0.113.99",
                                          "/nic/update?host=b.example&address=203.0.113.99"});
    EXPECT_EQ(sent(), byTheCheck);
    EXPECT_TRUE(newMessages().contains(QStringLiteral("The update runs when the work under way "
                                                      "has ended.")));
    // Then the run that was asked for, on its own.
    ASSERT_TRUE(WaitUntil([&] { return sent().size() == 4; }, 5000));
    EXPECT_EQ(sent(), byTheCheck + byTheCheck);
}
