// SPDX-License-Identifier: MIT
#include "Waiter.h"
#include "HostResolver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

TEST(WaiterTest, EndsWithWhatItWaitsFor)
{
    Waiter waiter;
    QTimer source;
    source.setSingleShot(true);
    source.start(20);
    EXPECT_TRUE(waiter.waitFor(&source, &QTimer::timeout));

    // A sender that goes away ends the wait as not signalled.
    auto *doomed = new QTimer;
    QTimer::singleShot(20, doomed, [doomed] { delete doomed; });
    EXPECT_FALSE(waiter.waitFor(doomed, &QTimer::timeout));

    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(waiter.pause(50));
    EXPECT_GE(timer.elapsed(), 45);

    int ran = 0;
    QTimer::singleShot(0, [&] { ++ran; });
    waiter.pump();
    EXPECT_EQ(ran, 1);
}

// A shutdown in an inner wait ends the outer ones too, and every later wait returns at
// once: the program is never held up by a request, a lookup or a pause.
TEST(WaiterTest, ShutDownEndsEveryWaitNowAndLater)
{
    Waiter waiter;
    QTimer never; // started, and far from its time-out
    never.start(60000);
    bool innerEnded = false;
    QTimer::singleShot(10, [&] {
        QTimer::singleShot(30, [&] { waiter.shutDown(); });
        innerEnded = !waiter.pause(60000);
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(waiter.waitFor(&never, &QTimer::timeout));
    EXPECT_TRUE(innerEnded);
    EXPECT_LT(timer.elapsed(), 2000);

    timer.restart();
    EXPECT_FALSE(waiter.pause(60000));
    EXPECT_FALSE(waiter.waitFor(&never, &QTimer::timeout));
    EXPECT_LT(timer.elapsed(), 100);
    int ran = 0;
    QTimer::singleShot(0, [&] { ++ran; });
    waiter.pump();
    EXPECT_EQ(ran, 0) << "nothing runs through a shut-down waiter";
    QCoreApplication::processEvents();

    SystemHostResolver resolver;
    EXPECT_EQ(resolver.lookup(QStringLiteral("localhost"), waiter).error, LookupError::Cancelled);
}
