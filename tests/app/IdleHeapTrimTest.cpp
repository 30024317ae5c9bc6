// SPDX-License-Identifier: MIT
#include "IdleHeapTrim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

void Turn(int ms)
{
    QElapsedTimer turning;
    turning.start();
    while (turning.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

// One trim after the work ends and the quiet time passes; work that starts again in
// between puts it off, and a client that stays idle is not trimmed again and again.
TEST(IdleHeapTrim, TrimsOnceAfterTheWorkHasEndedAndStayedQuiet)
{
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    int trims = 0;
    IdleHeapTrim trim([&trims] { ++trims; }, 100);

    trim.busyChanged(true);
    Turn(200);
    EXPECT_EQ(trims, 0) << "trimmed while work ran";
    trim.busyChanged(false);
    Turn(50);
    trim.busyChanged(true);
    Turn(200);
    EXPECT_EQ(trims, 0) << "trimmed although work started again";
    trim.busyChanged(false);
    Turn(400);
    EXPECT_EQ(trims, 1);
}
