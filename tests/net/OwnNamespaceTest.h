// SPDX-License-Identifier: MIT
#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

// Moves the test's thread into a fresh network namespace with lo up, and back out
// afterwards; sockets and child processes started in between live there. Skipped with the
// reason without root, the ip tool or namespaces. A fixture that builds on it calls
// SetUp() first and returns when the test was skipped or failed (IsSkipped(),
// HasFatalFailure()), and calls TearDown() last.
class OwnNamespaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "a network namespace needs root";
        ip = QStandardPaths::findExecutable(QStringLiteral("ip"));
        if (ip.isEmpty())
            GTEST_SKIP() << "the ip tool (iproute2) is missing";
        original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(original, 0) << std::strerror(errno);
        if (::unshare(CLONE_NEWNET) != 0)
            GTEST_SKIP() << "unshare(CLONE_NEWNET): " << std::strerror(errno);
        inside = true;
        ASSERT_TRUE(run({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                         QStringLiteral("up")}));
    }
    void TearDown() override
    {
        if (inside) {
            EXPECT_EQ(::setns(original, CLONE_NEWNET), 0) << std::strerror(errno);
        }
        if (original >= 0)
            ::close(original);
    }

    // Runs "ip ARGUMENTS" and tells whether it succeeded.
    bool run(const QStringList &arguments) const { return QProcess::execute(ip, arguments) == 0; }

    QString ip;
    int original = -1; // the namespace the test started in
    bool inside = false;
};
