// SPDX-License-Identifier: MIT
#include "RouterWatch.h"

#include "EventWait.h"
#include "FakeRouter.h"

#include <gtest/gtest.h>

namespace {

const QHostAddress Gateway(QStringLiteral("127.0.0.1"));
// Neither private nor carrier-grade NAT addresses, so they bring no note of their own and tests
// can expect notes to be empty.
const QHostAddress First(QStringLiteral("203.0.113.7"));
const QHostAddress Second(QStringLiteral("203.0.113.8"));

// The router and the watch on loopback: announcements go to the watch's own port there,
// since loopback carries no multicast. Times are short so that retries show quickly.
class RouterWatchTest : public ::testing::Test
{
protected:
    // How often an unanswered question is sent before the watch gives up. The waits start at 20 ms
    // and double: 20, 40, 80.
    static constexpr int Asks = 3;
    static constexpr int AskAgainMs = 300;

    // The router must listen first: port 0 lets the system pick one, and router.port() is needed
    // for the endpoints. The watch is set up but not started, so a test can still change times,
    // epoch or answers before it calls start().
    void SetUp() override
    {
        ASSERT_TRUE(router.listen(Gateway, 0));
        router.setPublicAddress(First);
        RouterWatch::Endpoints endpoints;
        endpoints.routerPort = router.port();
        endpoints.announceAddress = Gateway;
        endpoints.announcePort = 0;
        watch.setEndpoints(endpoints);
        watch.setTimes({20, Asks, AskAgainMs});
        // Counts signals instead of comparing states, so that a change reported twice shows up.
        QObject::connect(&watch, &RouterWatch::addressChanged, [this] { ++changes; });
        QObject::connect(&watch, &RouterWatch::note,
                         [this](const QString &text, bool) { notes << text; });
    }

    void start()
    {
        ASSERT_TRUE(watch.start()) << qPrintable(watch.errorString());
        watch.setGateway({Gateway, 0});
    }

    // Looks at the state and does not wait for addressChanged, because the first address arrives
    // without that signal.
    bool waitForAddress(const QHostAddress &address, int ms = 3000)
    {
        return WaitUntil([&] { return watch.state().publicAddress == address; }, ms);
    }

    // To be called after start(): the announce port was given as 0, so the real one is known once
    // the watch has bound its socket.
    void announce() { router.announce(Gateway, watch.announcePort()); }

    FakeRouter router;
    RouterWatch watch;
    int changes = 0;
    QStringList notes;
};

// Follows one watch through a first answer, an announcement of the same address and one of a new
// address. Just the last counts as a change.
TEST_F(RouterWatchTest, AnnouncedChangeIsReportedOnce)
{
    start();
    ASSERT_TRUE(waitForAddress(First));
    EXPECT_EQ(watch.state().protocol, RouterState::Protocol::NatPmp);
    EXPECT_FALSE(watch.state().announces);
    EXPECT_EQ(changes, 0) << "the first answer is what the router has, not a change";

    announce(); // the same address
    // Waiting for announces shows that the announcement has been handled; otherwise the check for
    // no change could pass before it arrived.
    ASSERT_TRUE(WaitUntil([&] { return watch.state().announces; }, 3000));
    EXPECT_EQ(changes, 0);

    router.setPublicAddress(Second);
    announce();
    ASSERT_TRUE(waitForAddress(Second));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(notes.isEmpty()) << qPrintable(notes.join(u'\n'));
}

TEST_F(RouterWatchTest, AnnouncingRouterIsStillAskedNowAndThen)
{
    // 4 * 300 = 1200 ms, passed as the fourth time: the interval for a router that has announced.
    // The quiet check below covers 600 ms, two ordinary intervals, and stays well inside it.
    constexpr int AnnouncingMs = 4 * AskAgainMs;
    watch.setTimes({20, Asks, AskAgainMs, AnnouncingMs});
    start();
    ASSERT_TRUE(waitForAddress(First));
    announce();
    ASSERT_TRUE(WaitUntil([&] { return watch.state().announces; }, 3000));
    // Less often than a router that only answers...
    const int requests = router.requestsSeen();
    RunEventsFor(2 * AskAgainMs);
    EXPECT_EQ(router.requestsSeen(), requests);
    // ...but a change whose announcement was lost is found all the same.
    router.setPublicAddress(Second);
    ASSERT_TRUE(waitForAddress(Second, AnnouncingMs + 1000));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(router.requestsSeen(), requests + 1) << "one datagram, answered";
}

TEST_F(RouterWatchTest, RouterThatOnlyAnswersIsAskedAgain)
{
    start();
    ASSERT_TRUE(waitForAddress(First));
    router.setPublicAddress(Second);
    // No announcement is sent, so the new address can come from the periodic question alone; 900
    // ms leaves room for three of them.
    ASSERT_TRUE(waitForAddress(Second, 3 * AskAgainMs));
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(watch.state().announces);
}

TEST_F(RouterWatchTest, ForgedSenderIsIgnoredWithOneNote)
{
    start();
    ASSERT_TRUE(waitForAddress(First));
    router.setPublicAddress(Second);
    for (int n = 0; n < 3; ++n)
        ASSERT_TRUE(router.announceFrom(QHostAddress(QStringLiteral("127.0.0.2")), Gateway,
                                        watch.announcePort()));
    ASSERT_TRUE(WaitUntil([&] { return !notes.isEmpty(); }, 3000));
    // Gives the rest of the three datagrams time to arrive, so that one note really stands for
    // three forgeries.
    RunEventsFor(100);
    EXPECT_EQ(watch.state().publicAddress, First);
    EXPECT_FALSE(watch.state().announces);
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes.first().contains(QStringLiteral("127.0.0.2"))) << qPrintable(notes.first());
}

// A PCP announcement carries an epoch but no public address, so the watch can learn the second
// address just by asking. It does so when the epoch falls behind what it expects, here from 5000
// to 0, which means that the router has restarted.
TEST_F(RouterWatchTest, EpochResetInPcpAnnouncementBringsAnAsk)
{
    router.setEpoch(5000);             // up for a while already
    watch.setTimes({20, Asks, 60000}); // no periodic ask in the way
    start();
    ASSERT_TRUE(waitForAddress(First));
    const int requests = router.requestsSeen();

    // An announcement whose epoch follows on: nothing to ask.
    router.setPublicAddress(Second);
    router.announcePcp(Gateway, watch.announcePort());
    ASSERT_TRUE(WaitUntil([&] { return watch.state().announces; }, 3000));
    RunEventsFor(100);
    EXPECT_EQ(router.requestsSeen(), requests);

    // The router restarted long after it began: its epoch went back, so it is asked.
    router.setEpoch(0);
    router.announcePcp(Gateway, watch.announcePort());
    ASSERT_TRUE(waitForAddress(Second));
    EXPECT_EQ(changes, 1);
}

TEST_F(RouterWatchTest, AsksThatAnnouncementsBringAreSpacedOut)
{
    constexpr int GapMs = 300;
    // The two long intervals keep periodic questions out of the count; the last value is the least
    // time between questions that announcements cause.
    watch.setTimes({20, Asks, 60000, 60000, GapMs});
    start();
    ASSERT_TRUE(waitForAddress(First));
    // Lets the gap since the first question run out, so the burst starts with a question allowed
    // at once.
    RunEventsFor(GapMs);
    const int requests = router.requestsSeen();

    // Epochs that jump back and forth: each announcement looks like a restart.
    router.setPublicAddress(Second);
    // Epochs go 0, 100000, 0 and so on. The pauses add up to about 100 ms, so the burst is meant
    // to fit into one gap of 300 ms.
    for (int n = 0; n < 50; ++n) {
        router.setEpoch(n % 2 == 0 ? 0 : 100000);
        router.announcePcp(Gateway, watch.announcePort());
        RunEventsFor(2);
    }
    // One ask at once, one when the gap has passed, which finds the last word.
    ASSERT_TRUE(waitForAddress(Second, 3 * GapMs));
    // Two more gaps, in which a question too many would be seen.
    RunEventsFor(2 * GapMs);
    EXPECT_LE(router.requestsSeen(), requests + 2);
    EXPECT_EQ(changes, 1);
}

TEST_F(RouterWatchTest, UnansweredAsksEndQuietly)
{
    struct Case
    {
        const char *name;
        FakeRouter::Answers answers;
        int notesExpected;
    };
    const Case cases[] = {
        {"silent router", FakeRouter::Answers::Silence, 0},
        {"malformed answers", FakeRouter::Answers::Malformed, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A router and a watch of its own for each row, so that counters and state start from
        // zero. The watch of the fixture is not started here.
        FakeRouter quiet;
        ASSERT_TRUE(quiet.listen(Gateway, 0));
        quiet.setAnswers(c.answers);
        RouterWatch::Endpoints endpoints;
        endpoints.routerPort = quiet.port();
        endpoints.announceAddress = Gateway;
        endpoints.announcePort = 0;
        RouterWatch lone;
        lone.setEndpoints(endpoints);
        lone.setTimes({20, Asks, AskAgainMs});
        int noteCount = 0;
        QObject::connect(&lone, &RouterWatch::note, [&noteCount] { ++noteCount; });
        ASSERT_TRUE(lone.start());
        lone.setGateway({Gateway, 0});
        // 20 + 40 + 80 ms of asking, then nothing more, not even the periodic ask.
        RunEventsFor(400 + 3 * AskAgainMs);
        EXPECT_EQ(quiet.requestsSeen(), Asks);
        EXPECT_EQ(lone.state().protocol, RouterState::Protocol::None);
        EXPECT_TRUE(lone.state().publicAddress.isNull());
        // Malformed replies come to three questions, yet one note is expected; silence gives none.
        EXPECT_EQ(noteCount, c.notesExpected);
    }
}

TEST_F(RouterWatchTest, RefusalIsSaidOnce)
{
    router.setAnswers(FakeRouter::Answers::Refusal);
    start();
    ASSERT_TRUE(WaitUntil([&] { return !notes.isEmpty(); }, 3000));
    // Longer than the 140 ms of retries and than one periodic interval of 300 ms, so a single
    // request shows that neither took place.
    RunEventsFor(400);
    EXPECT_EQ(router.requestsSeen(), 1) << "a refusal is an answer: no retries";
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes.first().contains(QStringLiteral("result 2"))) << qPrintable(notes.first());
}

// Both kinds of address mean that another NAT lies in front of the router. Nothing is announced
// here, so the second address is found by the periodic question.
TEST_F(RouterWatchTest, SharedAddressIsDiagnosedOncePerAddress)
{
    router.setPublicAddress(QHostAddress(QStringLiteral("100.64.1.2")));
    start();
    ASSERT_TRUE(WaitUntil([&] { return !notes.isEmpty(); }, 3000));
    EXPECT_TRUE(notes.first().contains(QStringLiteral("100.64.1.2")));
    EXPECT_TRUE(notes.first().contains(QStringLiteral("carrier-grade NAT")));
    RunEventsFor(2 * AskAgainMs); // asked again meanwhile: the same address is not said again
    EXPECT_EQ(notes.size(), 1);

    router.setPublicAddress(QHostAddress(QStringLiteral("192.168.0.2")));
    ASSERT_TRUE(WaitUntil([&] { return notes.size() == 2; }, 3 * AskAgainMs));
    EXPECT_TRUE(notes.last().contains(QStringLiteral("192.168.0.2 is a private address")))
        << qPrintable(notes.last());
}

TEST_F(RouterWatchTest, EntriesThatDatagramsCauseAreBounded)
{
    start();
    ASSERT_TRUE(waitForAddress(First));
    const auto announceAddress = [&](const QString &address) {
        router.setPublicAddress(QHostAddress(address));
        announce();
        // Lets the watch take in each announcement before the router's address changes again.
        RunEventsFor(1);
    };
    // Forged from the gateway's own address, two private addresses by turns: each named once.
    for (int n = 0; n < 100; ++n)
        announceAddress(n % 2 == 0 ? QStringLiteral("10.1.1.1") : QStringLiteral("10.2.2.2"));
    ASSERT_TRUE(WaitUntil(
        [&] { return watch.state().publicAddress.toString() == QStringLiteral("10.2.2.2"); },
        3000));
    // 100 announcements, two distinct addresses, two notes.
    EXPECT_EQ(notes.size(), 2) << qPrintable(notes.join(u'\n'));
    // Ever new addresses, a forger and garbage: a few entries an hour in all.
    for (int n = 0; n < 20; ++n)
        announceAddress(QStringLiteral("100.64.0.%1").arg(n + 1));
    ASSERT_TRUE(router.announceFrom(QHostAddress(QStringLiteral("127.0.0.2")), Gateway,
                                    watch.announcePort()));
    RunEventsFor(200);
    // The two notes from before and four more, though 20 new addresses and a forged sender could
    // have brought 21.
    EXPECT_EQ(notes.size(), 6) << qPrintable(notes.join(u'\n'));
}

TEST_F(RouterWatchTest, NewGatewayStartsAfresh)
{
    start();
    ASSERT_TRUE(waitForAddress(First));
    FakeRouter other;
    const QHostAddress otherGateway(QStringLiteral("127.0.0.3"));
    // The same port as the first router, because the endpoints hold one router port for whichever
    // gateway is set.
    ASSERT_TRUE(other.listen(otherGateway, router.port()));
    other.setPublicAddress(Second);
    watch.setGateway({otherGateway, 0});
    // Checked before events run again: setGateway() itself must drop the old address, so that it
    // is not shown for the new router.
    EXPECT_TRUE(watch.state().publicAddress.isNull());
    ASSERT_TRUE(waitForAddress(Second));
    EXPECT_EQ(changes, 0) << "another router's address is no change of this one";
    EXPECT_EQ(watch.state().gateway, otherGateway);
}

TEST_F(RouterWatchTest, StoppedWatchSendsNothing)
{
    start();
    ASSERT_TRUE(waitForAddress(First));
    watch.stop();
    const int requests = router.requestsSeen();
    // Two periodic intervals, in which a timer left running would send again.
    RunEventsFor(2 * AskAgainMs);
    EXPECT_EQ(router.requestsSeen(), requests);
    EXPECT_EQ(watch.state().protocol, RouterState::Protocol::None);
}

} // namespace
