// SPDX-License-Identifier: MIT
#include "EventWait.h"
#include "ForwardedCommands.h"
#include "SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct LaterCopy
{
    SingleInstance::Role role;
    ForwardedCommands::Answer answer;
};

LaterCopy ForwardFromLaterCopy(const QString &dir, const QString &text)
{
    SingleInstance copy(dir);
    const SingleInstance::Role role = copy.Claim();
    ForwardedCommands::Answer answer;
    if (role == SingleInstance::Role::Second)
        answer = ForwardedCommands::SendData(copy, text);
    return {role, answer};
}

class ForwardingTest : public ::testing::Test
{
protected:
    QTemporaryDir dir; // created 0700
    QString path() const { return dir.path(); }
};

TEST_F(ForwardingTest, LaterCopyForwardsTextAndLearnsVisibilityAfterTheCommandRan)
{
    SingleInstance first(path());
    ASSERT_EQ(first.Claim(), SingleInstance::Role::First);
    ASSERT_TRUE(first.Listen());
    QStringList received;
    bool visible = false;
    bool activated = false;
    ForwardedCommands::Receive(first, {[&](const QString &text) {
                                           received << text;
                                           // The command shows the window before the answer.
                                           visible = true;
                                       },
                                       [&] { activated = true; }, [&] { return visible; }});

    const LaterCopy copy = WhileServing([&] { return ForwardFromLaterCopy(path(), QString()); });
    EXPECT_EQ(copy.role, SingleInstance::Role::Second);
    EXPECT_TRUE(copy.answer.delivered);
    EXPECT_TRUE(copy.answer.windowVisible);
    ASSERT_EQ(received, QStringList{QString()});

    visible = false;
    const LaterCopy again =
        WhileServing([&] { return ForwardFromLaterCopy(path(), QStringLiteral("SHUTDOWN")); });
    EXPECT_TRUE(again.answer.delivered);
    EXPECT_EQ(received.last(), QStringLiteral("SHUTDOWN"));

    EXPECT_TRUE(WhileServing([&] {
        SingleInstance later(path());
        return later.Claim() == SingleInstance::Role::Second &&
               ForwardedCommands::RestoreAndActivate(later);
    }));
    EXPECT_TRUE(activated);

    // A message with an empty body carries no command: answered, but nothing runs.
    const bool answered = WhileServing([&] {
        QLocalSocket socket;
        socket.connectToServer(first.socketPath());
        if (!socket.waitForConnected(2000))
            return false;
        socket.write(QByteArray("C\0\0\0\0", 5));
        socket.waitForBytesWritten(2000);
        return socket.waitForReadyRead(2000);
    });
    EXPECT_TRUE(answered);
    EXPECT_EQ(received.size(), 2);

    // Once the window has gone, later copies are told nothing was delivered.
    ForwardedCommands::StopReceiving(first);
    EXPECT_FALSE(WhileServing([&] {
                     return ForwardFromLaterCopy(path(), QStringLiteral("x"));
                 }).answer.delivered);
    EXPECT_EQ(received.size(), 2);
}

TEST_F(ForwardingTest, AnswerStillGoesOutWhenTheCommandEndsTheFirstCopy)
{
    SingleInstance first(path());
    ASSERT_EQ(first.Claim(), SingleInstance::Role::First);
    ASSERT_TRUE(first.Listen());
    ForwardedCommands::Receive(first, {[&](const QString &) {
                                           ForwardedCommands::StopReceiving(first);
                                           first.EndApp();
                                       },
                                       {},
                                       {}});

    const LaterCopy copy =
        WhileServing([&] { return ForwardFromLaterCopy(path(), QStringLiteral("shutdown")); });
    EXPECT_TRUE(copy.answer.delivered);
    EXPECT_FALSE(copy.answer.windowVisible);
}

TEST_F(ForwardingTest, FirstCopyOfAnEarlierReleaseIsUnderstood)
{
    // After an upgrade the running first copy may still be the earlier release, which
    // answers a forwarded command line with "done" and the visibility, without a length.
    SingleInstance first(path());
    ASSERT_EQ(first.Claim(), SingleInstance::Role::First);
    QLocalServer earlier;
    ASSERT_TRUE(earlier.listen(first.socketPath()));
    QObject::connect(&earlier, &QLocalServer::newConnection, [&] {
        QLocalSocket *peer = earlier.nextPendingConnection();
        QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer] {
            if (peer->readAll().startsWith('C'))
                peer->write("done1");
        });
    });

    const LaterCopy copy =
        WhileServing([&] { return ForwardFromLaterCopy(path(), QStringLiteral("-systray")); });
    EXPECT_EQ(copy.role, SingleInstance::Role::Second);
    EXPECT_TRUE(copy.answer.delivered);
    EXPECT_TRUE(copy.answer.windowVisible);
}

} // namespace
