// SPDX-License-Identifier: MIT
#include "SettingsClaim.h"
#include "EventWait.h"
#include "SingleInstance.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <unistd.h>

namespace {

// Checks that one settings file belongs to one running copy at a time, by way of a record in a
// lock file beside it. The two runtime folders let copies differ in their sockets while they share
// the ini file, and Record() reads the lock file from disk, apart from the objects under test. The
// tests go from a first copy that listens, to a holder that does not and a leftover record, and
// then to the record's text alone. A later copy gets an answer only after the first has claimed,
// listened and set its receiver.
constexpr char EchoKind = 'E';

struct LaterCopy
{
    SingleInstance::Role role;
    QString socketPath;
    // Stays empty when the role was not Second, as nothing is sent then.
    std::optional<QByteArray> answer;
};

// Plays a whole later copy: it claims, sends once if there is a first copy to talk to, and is
// destroyed on return, so only plain values leave.
LaterCopy SendFromLaterCopy(const QString &runtime, const QString &ini, const QByteArray &payload)
{
    SingleInstance copy(runtime, ini);
    const SingleInstance::Role role = copy.Claim();
    std::optional<QByteArray> answer;
    if (role == SingleInstance::Role::Second)
        answer = copy.Send(EchoKind, payload, 1024, 5000);
    // The path is read after Claim(), which may have replaced the copy's own socket by the one
    // named in the record.
    return {role, copy.socketPath(), answer};
}

class SettingsClaimTest : public ::testing::Test
{
protected:
    QTemporaryDir runtimeA;
    QTemporaryDir runtimeB;
    QTemporaryDir home;
    QString ini() const { return home.filePath(QStringLiteral("tarvio.ini")); }
    QString lockFile() const { return ini() + QStringLiteral(".lock"); }

    // Empty both when there is no lock file and when its text does not decode, so a true result
    // proves that a well-formed record is there.
    std::optional<ClaimHolder> Record() const
    {
        QFile file(lockFile());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return SettingsClaim::DecodeRecord(file.readAll());
    }
};

// A copy with another runtime folder on the same tarvio.ini is a later copy: it reads the
// record beside the file and talks to the first copy there. Another tarvio.ini is no
// business of the first copy's, and its end frees the file for the next.
TEST_F(SettingsClaimTest, CopiesWithOtherRuntimeFoldersFindTheFirstThroughTheRecord)
{
    SingleInstance first(runtimeA.path(), ini());
    ASSERT_EQ(first.Claim(), SingleInstance::Role::First);
    ASSERT_TRUE(first.Listen());
    first.setReceiver(EchoKind, [](const QByteArray &payload, const PendingReply &reply) {
        reply.send(payload);
    });
    const std::optional<ClaimHolder> record = Record();
    ASSERT_TRUE(record);
    // All the copies live in this one process, so the pid cannot tell them apart; the socket path
    // does.
    EXPECT_EQ(record->pid, getpid());
    EXPECT_EQ(record->uid, geteuid());
    EXPECT_EQ(record->socketPath, first.socketPath());

    // The same file under another name of its folder is the same file.
    const QString otherName = runtimeB.filePath(QStringLiteral("link"));
    // The link names the home folder, so the second path in the loop differs as text but reaches
    // the same tarvio.ini.
    ASSERT_TRUE(QFile::link(home.path(), otherName));
    for (const QString &path : QStringList{ini(), otherName + QStringLiteral("/tarvio.ini")}) {
        const LaterCopy copy =
            WhileServing([&] { return SendFromLaterCopy(runtimeB.path(), path, "-systray"); });
        EXPECT_EQ(copy.role, SingleInstance::Role::Second) << path.toStdString();
        EXPECT_EQ(copy.socketPath, first.socketPath());
        EXPECT_EQ(copy.answer, QByteArray("-systray"));
    }

    QTemporaryDir otherHome;
    SingleInstance other(runtimeB.path(), otherHome.filePath(QStringLiteral("tarvio.ini")));
    EXPECT_EQ(other.Claim(), SingleInstance::Role::First);
    other.EndApp();

    // The object lives on to the end of the test, so the file has to be given up here, before the
    // next copy claims it.
    first.EndApp();
    EXPECT_FALSE(QFile::exists(lockFile())) << "the record goes with its holder";
    SingleInstance next(runtimeB.path(), ini());
    EXPECT_EQ(next.Claim(), SingleInstance::Role::First);
}

// A holder that does not listen (yet) gets nothing, and the later copy does not take
// over. A record whose lock nobody holds is stale, whatever process its id names now.
TEST_F(SettingsClaimTest, AHolderThatDoesNotListenKeepsTheFileAndAStaleRecordIsTakenOver)
{
    {
        // A bare claim takes the file with no socket behind it, the state of a copy between
        // claiming and listening. The block ends the claim before the stale record is written.
        SettingsClaim starting(ini());
        ASSERT_EQ(starting.Take(runtimeA.filePath(QStringLiteral("socket"))),
                  SettingsClaim::Result::Taken);
        SingleInstance later(runtimeB.path(), ini());
        EXPECT_EQ(later.Claim(), SingleInstance::Role::NoAnswer);
        EXPECT_EQ(later.socketPath(), runtimeA.filePath(QStringLiteral("socket")));
        // Two claims in one process must shut each other out as well, so the lock may not belong
        // to the process as a whole.
        SettingsClaim looker(ini());
        EXPECT_EQ(looker.Take(runtimeB.filePath(QStringLiteral("socket"))),
                  SettingsClaim::Result::Held);
        ASSERT_TRUE(looker.holder());
        EXPECT_EQ(looker.holder()->pid, getpid());
    }

    // Lends the stale record the pid of a living process that has nothing to do with the file. A
    // test for a running pid would take the record for a held one.
    QProcess alive;
    alive.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(alive.waitForStarted());
    ClaimHolder crashed;
    crashed.pid = alive.processId();
    crashed.uid = geteuid();
    crashed.socketPath = runtimeA.filePath(QStringLiteral("gone"));
    crashed.program = QStringLiteral("tarvioupdate");
    // Written as a plain file without taking the lock, which is what a crashed holder leaves
    // behind.
    QFile stale(lockFile());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(SettingsClaim::EncodeRecord(crashed));
    stale.close();

    SingleInstance first(runtimeB.path(), ini());
    EXPECT_EQ(first.Claim(), SingleInstance::Role::First);
    ASSERT_TRUE(Record());
    EXPECT_EQ(Record()->pid, getpid());
    EXPECT_EQ(Record()->socketPath, first.socketPath());
    alive.kill();
    alive.waitForFinished();
}

TEST(SettingsClaimRecord, KeepsItsFieldsAndRefusesDamagedText)
{
    ClaimHolder holder;
    holder.pid = 4242;
    holder.uid = 1000;
    holder.user = QStringLiteral("ann");
    holder.socketPath = QStringLiteral("/run/TarvioUpdate/tarvio/ZENKTarvioUpdate_APPLICATION-0");
    holder.program = QStringLiteral("tarvioupdate");
    holder.service = QStringLiteral("TarvioUpdate");
    const std::optional<ClaimHolder> back =
        SettingsClaim::DecodeRecord(SettingsClaim::EncodeRecord(holder));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pid, 4242);
    EXPECT_EQ(back->uid, 1000u);
    EXPECT_EQ(back->socketPath, holder.socketPath);
    // A service name changes both texts: the description names the service, and the advice adds
    // stopping it.
    EXPECT_EQ(back->Description(),
              QStringLiteral("the client of the service TarvioUpdate (pid 4242, user ann)"));
    EXPECT_EQ(back->Advice(), QStringLiteral("run tarvioctl as ann, or stop the service"));

    // Each text spoils one thing. The one cut short lacks only its last newline: without that,
    // /run/s could be the start of a longer path.
    const char *damaged[] = {
        "",
        "pid=12\nuid=0\n",                                // no socket
        "pid=12\nuid=0\nsocket=relative/sock\n",          // not absolute
        "pid=-3\nuid=0\nsocket=/run/s\n",                 // no process
        "pid=12\nuid=x\nsocket=/run/s\n",                 // no user id
        "pid=12\nuid=0\nsocket=/run/s",                   // cut short
        "pid=12\nuid=0\nsocket=/run/s\nuser=a\x1b[2Jb\n", // a terminal's escape
    };
    for (const char *text : damaged)
        EXPECT_FALSE(SettingsClaim::DecodeRecord(text)) << text;
    // The three needed fields are complete and the last newline is there, yet the 5028 bytes are
    // refused as a whole.
    EXPECT_FALSE(SettingsClaim::DecodeRecord("pid=12\nuid=0\nsocket=/run/s\n" +
                                             QByteArray(5000, 'x') + '\n'));
    // User name and service may be missing; the description then falls back to the number, user
    // 77.
    const std::optional<ClaimHolder> bare =
        SettingsClaim::DecodeRecord("pid=12\nuid=77\nsocket=/run/s\n");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->Description(), QStringLiteral("a Tarvio Update client (pid 12, user 77)"));
}

} // namespace
