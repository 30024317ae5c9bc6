// SPDX-License-Identifier: MIT
// The main of the suites that need an application object without a display: requests,
// timers, deleteLater() and the readers' event pump rely on it.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
