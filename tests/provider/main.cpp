// SPDX-License-Identifier: MIT
#include <QCoreApplication>
#include <gtest/gtest.h>

// The readers let pending events run while they work, so the suite needs an application
// object; deleteLater() and queued calls in the tests rely on it.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
