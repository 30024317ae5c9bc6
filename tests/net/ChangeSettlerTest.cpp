// SPDX-License-Identifier: MIT
#include "ChangeSettler.h"
#include "EventWait.h"

#include <QElapsedTimer>
#include <QList>
#include <gtest/gtest.h>

namespace {

constexpr int SettleMs = 150;
constexpr int LongestWaitMs = 1000;

class ChangeSettlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settler.setTimes(SettleMs, LongestWaitMs);
        QObject::connect(&settler, &ChangeSettler::settled,
                         [this](CheckReason reason) { reasons.append(reason); });
    }
    // Notes the reasons one after the other, the given time apart.
    void burst(const QList<CheckReason> &notes, int apartMs)
    {
        for (CheckReason reason : notes) {
            settler.note(reason);
            RunEventsFor(apartMs);
        }
    }

    ChangeSettler settler;
    QList<CheckReason> reasons;
};

} // namespace

TEST_F(ChangeSettlerTest, ABurstGivesOneNoticeAfterTheQuiet)
{
    burst(QList<CheckReason>(10, CheckReason::NetworkChange), 20);
    EXPECT_TRUE(reasons.isEmpty()) << "settled while notices still came";
    EXPECT_TRUE(settler.isPending());
    RunEventsFor(SettleMs * 3);
    EXPECT_EQ(reasons, QList<CheckReason>{CheckReason::NetworkChange});
    EXPECT_FALSE(settler.isPending());
}

TEST_F(ChangeSettlerTest, AWakeInTheBurstNamesTheBurst)
{
    burst({CheckReason::NetworkChange, CheckReason::Resume, CheckReason::NetworkChange}, 20);
    RunEventsFor(SettleMs * 3);
    EXPECT_EQ(reasons, QList<CheckReason>{CheckReason::Resume});
    // The next burst starts afresh.
    burst({CheckReason::NetworkChange}, SettleMs * 3);
    EXPECT_EQ(reasons, (QList<CheckReason>{CheckReason::Resume, CheckReason::NetworkChange}));
}

TEST_F(ChangeSettlerTest, BurstsApartGiveOneNoticeEach)
{
    burst({CheckReason::NetworkChange, CheckReason::NetworkChange}, SettleMs * 3);
    EXPECT_EQ(reasons.size(), 2);
}

// A link that never calms down still gets its check, once per longest wait.
TEST_F(ChangeSettlerTest, AFlappingLinkIsCheckedAtTheLongestWait)
{
    // A long settling time, so that a slow machine does not find a quiet moment.
    settler.setTimes(LongestWaitMs / 2, LongestWaitMs);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < LongestWaitMs * 2 + LongestWaitMs / 2)
        burst({CheckReason::NetworkChange}, 40);
    EXPECT_EQ(reasons.size(), 2);
}
