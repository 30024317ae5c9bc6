// SPDX-License-Identifier: MIT
#include "JournalWriter.h"
#include "StatusLog.h"

#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks how status log entries become lines for the system journal, and when a stream counts as
// that journal. The first two tests call JournalLine directly, once with the entry's time kept and
// once with it left out. The third asks StreamIsJournal about a temporary file, and the last
// attaches a JournalWriter to a StatusLog and reads the bytes back from a pipe.
TEST(Journal, EachKindGetsItsPriorityAndSeparatorsAreLeftOut)
{
    struct Case
    {
        const char *line;
        StatusKind kind;
        QByteArray expected;
    };
    // Error gives priority 3, Warning 4 and the other kinds 6. A carriage return and a line feed
    // become one blank each, so "two\r\nlines" shows two blanks and stays one journal line.
    const Case cases[] = {
        {"04/26/2007 09:05:33 PM : Error detecting IP.", StatusKind::Error,
         "<3>04/26/2007 09:05:33 PM : Error detecting IP.\n"},
        {"x : Already up to date.", StatusKind::Warning, "<4>x : Already up to date.\n"},
        {"x : Update successful.", StatusKind::Check, "<6>x : Update successful.\n"},
        {"x : Found 'a'", StatusKind::Info, "<6>x : Found 'a'\n"},
        {"x : new version", StatusKind::Note, "<6>x : new version\n"},
        {"x : Downloading", StatusKind::Down, "<6>x : Downloading\n"},
        {"x : no kind", StatusKind::Blank, "<6>x : no kind\n"},
        {"x : two\r\nlines", StatusKind::Error, "<3>x : two  lines\n"},
        {"------------------------------", StatusKind::Blank, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(JournalLine(QString::fromUtf8(c.line), c.kind), c.expected) << c.line;
}

// The journal stamps each line itself; the message keeps a " : " of its own.
TEST(Journal, UnderTheJournalTheEntrysOwnTimeIsLeftOut)
{
    const auto omit = JournalWriter::Stamp::Omit;
    EXPECT_EQ(JournalLine(QStringLiteral("04/26/2007 09:05:33 PM : Updating 'a : b'"),
                          StatusKind::Info, omit),
              QByteArray("<6>Updating 'a : b'\n"));
    // The cut is at the first colon with blanks around it, so a 24-hour time without AM or PM
    // works too.
    EXPECT_EQ(JournalLine(QStringLiteral("26.04.2007 21:05:33 : Error detecting IP."),
                          StatusKind::Error, omit),
              QByteArray("<3>Error detecting IP.\n"));
    EXPECT_TRUE(JournalLine(LogSeparator(), StatusKind::Blank, omit).isEmpty());
}

TEST(Journal, TheStreamIsTheJournalOnlyWhenDeviceAndInodeMatch)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    const int fd = static_cast<int>(file.handle());
    struct stat info
    {
    };
    ASSERT_EQ(::fstat(fd, &info), 0);
    // The same form as systemd's JOURNAL_STREAM: device and inode in decimal, joined by a colon.
    const QByteArray own = QByteArray::number(static_cast<qulonglong>(info.st_dev)) + ':' +
                           QByteArray::number(static_cast<qulonglong>(info.st_ino));
    EXPECT_TRUE(StreamIsJournal(fd, own));
    // Same device, next inode: a match of the device alone must not be enough.
    const QByteArray other = QByteArray::number(static_cast<qulonglong>(info.st_dev)) + ':' +
                             QByteArray::number(static_cast<qulonglong>(info.st_ino) + 1);
    for (const QByteArray &value :
         {other, QByteArray(), QByteArray(":"), QByteArray("8:x"), QByteArray("garbage")})
        EXPECT_FALSE(StreamIsJournal(fd, value)) << value.constData();
    EXPECT_FALSE(StreamIsJournal(-1, own));
}

TEST(Journal, TheWriterCopiesEveryEntryToItsStream)
{
    int pipeEnds[2];
    // Without O_NONBLOCK the read below would hang if the writer had sent nothing.
    ASSERT_EQ(::pipe2(pipeEnds, O_NONBLOCK), 0);
    StatusLog log;
    log.setClock([] { return QDateTime(QDate(2007, 4, 26), QTime(21, 5, 33)); });
    log.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    {
        JournalWriter writer(log, pipeEnds[1], JournalWriter::Stamp::Keep);
        log.RunLog(QStringLiteral("Checking for IP Change."), StatusKind::Info);
        log.RunLog(QStringLiteral("Error detecting IP."), StatusKind::Error);
        log.addSeparator();
    }
    // The pipe is still open here, so only the writer's destruction keeps this entry out of it.
    log.RunLog(QStringLiteral("after the writer"), StatusKind::Info);
    ::close(pipeEnds[1]);
    char buffer[512];
    const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
    ::close(pipeEnds[0]);
    ASSERT_GT(n, 0);
    // Neither the separator nor the late entry shows up.
    EXPECT_EQ(QByteArray(buffer, static_cast<int>(n)),
              QByteArray("<6>04/26/2007 09:05:33 PM : Checking for IP Change.\n"
                         "<3>04/26/2007 09:05:33 PM : Error detecting IP.\n"));
}

} // namespace
