// SPDX-License-Identifier: MIT
#include <QCoreApplication>
#include <QString>
#include <gtest/gtest.h>

// The writing child of the crash test (AtomicWriteTest.cpp); runs until killed.
int RunIniWriter(const QString &path);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--ini-writer"))
        return RunIniWriter(QString::fromLocal8Bit(argv[2]));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
