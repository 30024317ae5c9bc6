// SPDX-License-Identifier: MIT
#include "StatusLog.h"
#include "LocalClock.h"
#include "LogFileWriter.h"
#include "LogLine.h"
#include "Settings.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Follows a status message from its formatting, through the list kept in StatusLog, to the monthly
// file written by LogFileWriter. Most tests fix the clock and the locale first, because both go
// into the text of each line. LogFileWriter listens to the log and holds lines back until a
// separator, a short delay, a full buffer, an explicit flush or its own destruction. The tests
// therefore look at the file both before and after such an event.
const QLocale English(QLocale::English, QLocale::UnitedStates);
const QLocale German(QLocale::German, QLocale::Germany);

QDateTime At(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

TEST(LogLine, FormatsWithTheLocalesSeparatorsAndDesignators)
{
    struct Case
    {
        QDateTime when;
        QLocale locale;
        QString expected;
    };
    // Taken from Qt rather than spelled out, since the locale data behind these texts can differ
    // between Qt releases.
    const QString pmDe = German.pmText();
    const QString amDe = German.amText();
    // The order month, day, year and the 12-hour clock are the same for every locale; only the
    // marks and the AM/PM text vary. Hour 0 shows as 12 AM, and 12:59 stays 12:59 PM. In Finnish
    // the time separator is a dot, which also replaces the colon in front of the message.
    const Case cases[] = {
        {At(2007, 4, 26, 21, 5, 33), English, QStringLiteral("04/26/2007 09:05:33 PM : msg")},
        {At(2007, 4, 26, 0, 0, 7), English, QStringLiteral("04/26/2007 12:00:07 AM : msg")},
        {At(2007, 12, 1, 12, 59, 0), English, QStringLiteral("12/01/2007 12:59:00 PM : msg")},
        {At(2007, 4, 26, 21, 5, 33), German,
         QStringLiteral("04.26.2007 09:05:33 ") + pmDe + QStringLiteral(" : msg")},
        {At(2007, 1, 2, 3, 4, 5), German,
         QStringLiteral("01.02.2007 03:04:05 ") + amDe + QStringLiteral(" : msg")},
        {At(2007, 4, 26, 21, 5, 33), QLocale(QLocale::Finnish, QLocale::Finland),
         QStringLiteral("04.26.2007 09.05.33 ") + QLocale(QLocale::Finnish).pmText() +
             QStringLiteral(" . msg")},
        // The C locale separates its short date by blanks; the line keeps the usual marks.
        {At(2007, 4, 26, 21, 5, 33), QLocale::c(), QStringLiteral("04/26/2007 09:05:33 PM : msg")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LogLineFormat(c.locale).line(QStringLiteral("msg"), c.when), c.expected);
    // An empty message gives the separator line, and the time passed in is not used.
    EXPECT_EQ(LogLineFormat(English).line(QString(), At(2007, 4, 26, 21, 5, 33)),
              QStringLiteral("------------------------------"));
}

// The stamps follow the time zone (here changed through TZ) within a second, and always
// name the current instant.
TEST(LocalClock, FollowsTheTimeZoneWithinASecond)
{
    // TZ belongs to the whole process, so it must be put back for the tests that follow. The flag
    // is kept beside the value because an empty variable and an unset one have to be restored
    // differently.
    const QByteArray savedZone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    struct Case
    {
        const char *zone;
        int offsetSeconds;
    };
    // POSIX zone strings count hours west of Greenwich as positive, the reverse of
    // offsetFromUtc(): "JST-9" means +32400 seconds and "EST+5" means -18000.
    const Case cases[] = {{"UTC0", 0}, {"JST-9", 9 * 3600}, {"EST+5", -5 * 3600}};
    LocalClock clock;
    for (const Case &c : cases) {
        // The wait after this depends on the position within the current second: at 250 ms it
        // lasts 760 ms and ends 10 ms into the next one.
        qputenv("TZ", c.zone);
        // The next second, when the clock looks at the zone again.
        QThread::msleep(1010 - QDateTime::currentMSecsSinceEpoch() % 1000);
        // These two readings enclose the call, so a stamp whose instant was shifted along with the
        // zone would fall outside them.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const QDateTime stamp = clock.now();
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        EXPECT_EQ(stamp.offsetFromUtc(), c.offsetSeconds) << c.zone;
        EXPECT_GE(stamp.toMSecsSinceEpoch(), before) << c.zone;
        EXPECT_LE(stamp.toMSecsSinceEpoch(), after) << c.zone;
        // The wall clock hour has to agree with Qt's own local time conversion as well, not just
        // the reported offset.
        EXPECT_EQ(
            stamp.time().hour(),
            QDateTime::fromMSecsSinceEpoch(stamp.toMSecsSinceEpoch(), Qt::LocalTime).time().hour())
            << c.zone;
    }
    if (hadZone)
        qputenv("TZ", savedZone);
    else
        qunsetenv("TZ");
}

TEST(LogLine, FileIsNamedAfterYearAndMonthInTheLocalesLanguage)
{
    // The day plays no part in the name, so all entries of a month share one file.
    EXPECT_EQ(LogFileName(QDate(2007, 4, 26), English), QStringLiteral("2007 April.log"));
    EXPECT_EQ(LogFileName(QDate(2007, 3, 1), German), QStringLiteral("2007 M\u00e4rz.log"));
}

TEST(StatusLog, KeepsTheNewestHundredEntries)
{
    StatusLog log;
    log.setLocale(English);
    log.setClock([] { return At(2007, 4, 26, 21, 5, 33); });
    int emitted = 0;
    // The slot looks at the last entry while the signal is being sent: an entry must already be
    // stored when listeners hear of it.
    QObject::connect(&log, &StatusLog::lineLogged,
                     [&](const QString &line, StatusKind, const QDateTime &) {
                         ++emitted;
                         EXPECT_EQ(log.at(log.count() - 1).line, line);
                     });
    log.addSeparator();
    EXPECT_EQ(log.at(0).line, LogSeparator());
    EXPECT_EQ(log.at(0).kind, StatusKind::Blank);
    log.RunLog(QStringLiteral("no kind"), StatusKind::Blank);
    // RunLog puts the time in front even for the Blank kind; the kind alone does not make a
    // separator.
    EXPECT_EQ(log.at(1).line, QStringLiteral("04/26/2007 09:05:33 PM : no kind"));
    EXPECT_EQ(log.at(1).kind, StatusKind::Blank);
    // This adds entries 2 to 100, 99 of them. With the separator and "no kind" that makes 101, one
    // more than the log keeps, so the separator drops out and "no kind" moves to index 0.
    for (int i = 2; i < 101; ++i)
        log.RunLog(QStringLiteral("entry %1").arg(i), StatusKind::Info);
    EXPECT_EQ(log.count(), StatusLog::MaxEntries);
    EXPECT_EQ(log.rowCount(), 100);
    EXPECT_EQ(log.at(0).line, QStringLiteral("04/26/2007 09:05:33 PM : no kind"));
    EXPECT_TRUE(log.at(99).line.endsWith(QStringLiteral("entry 100")));
    // Dropping the oldest entry sends no signal of its own: 101 additions, 101 signals.
    EXPECT_EQ(emitted, 101);
}

TEST(StatusLog, ControlCharactersFromOutsideCannotForgeLines)
{
    StatusLog log;
    log.setLocale(English);
    log.setClock([] { return At(2007, 4, 26, 21, 5, 33); });
    const QString prefix = QStringLiteral("04/26/2007 09:05:33 PM : ");
    const QString r = QString(QChar::ReplacementCharacter);
    struct Case
    {
        QString message;
        QString shown;
    };
    // Each control character turns into exactly one replacement character, so CR LF gives two and
    // the forged second line stays inside the first. This covers NUL, escape, tab, DEL, the C1
    // range and the Unicode line and paragraph separators. Printable text passes unchanged,
    // including a character beyond the basic plane, which takes two QChar units.
    const Case cases[] = {
        {QStringLiteral("Updating 'home.example' (203.0.113.7)."),
         QStringLiteral("Updating 'home.example' (203.0.113.7).")},
        {QStringLiteral("Updating 'a\r\n04/26/2007 09:05:34 PM : Update successful.'"),
         QStringLiteral("Updating 'a") + r + r +
             QStringLiteral("04/26/2007 09:05:34 PM : Update successful.'")},
        {QStringLiteral("nul") + QChar(0) + QStringLiteral("cut"),
         QStringLiteral("nul") + r + QStringLiteral("cut")},
        {QStringLiteral("\x1b[2Jclear\ttab\x7f"),
         r + QStringLiteral("[2Jclear") + r + QStringLiteral("tab") + r},
        {QStringLiteral("c1\u0085\u009b and lines\u2028\u2029"),
         QStringLiteral("c1") + r + r + QStringLiteral(" and lines") + r + r},
        {QStringLiteral("\u00e4\u4e2d\U0001F600 stay"),
         QStringLiteral("\u00e4\u4e2d\U0001F600 stay")},
    };
    for (const Case &c : cases) {
        log.RunLog(c.message, StatusKind::Warning);
        EXPECT_EQ(log.at(log.count() - 1).line, prefix + c.shown);
        EXPECT_EQ(log.at(log.count() - 1).kind, StatusKind::Warning);
    }
}

// Sets up a log, its settings and a writer on a folder that does not exist yet. The order of the
// members matters: the writer is declared last and so destroyed first, while the log, the settings
// and the temporary folder it works with still exist.
class LogFileWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        logs = dir.filePath(QStringLiteral("state/logs"));
        log.setLocale(English);
        // The clock reads the member at each call, so a test moves time on by assigning to now.
        log.setClock([this] { return now; });
        writer.setLocale(English);
    }

    QTemporaryDir dir;
    QString logs;
    QDateTime now = At(2007, 4, 30, 23, 59, 0);
    StatusLog log;
    Settings settings;
    // The path is spelled out again because logs is still empty when members are initialised;
    // SetUp fills it later.
    LogFileWriter writer{log, settings, dir.filePath(QStringLiteral("state/logs"))};
};

TEST_F(LogFileWriterTest, WritesWhileCheckedIntoTheMonthsFile)
{
    log.RunLog(QStringLiteral("unchecked"), StatusKind::Info);
    // With the setting off, not even the folder is created.
    EXPECT_FALSE(QFileInfo::exists(logs));

    settings.setLogStatus(1);
    log.RunLog(QStringLiteral("first"), StatusKind::Info);
    // The separator ends an operation and makes the writer write at once, which is why no flush
    // comes before the check.
    log.addSeparator();
    const QString april = QDir(logs).filePath(QStringLiteral("2007 April.log"));
    EXPECT_EQ(ReadBytes(april), QByteArray("04/30/2007 11:59:00 PM : first\r\n"
                                           "------------------------------\r\n"));

    // 61 seconds later, but in the next month: the entry's time picks the file, and April keeps
    // its two lines.
    now = At(2007, 5, 1, 0, 0, 1);
    log.RunLog(QStringLiteral("m\u00e4y"), StatusKind::Info);
    writer.flush();
    EXPECT_EQ(ReadBytes(april).count('\n'), 2);
    EXPECT_EQ(ReadBytes(QDir(logs).filePath(QStringLiteral("2007 May.log"))),
              QByteArray("05/01/2007 12:00:01 AM : m\xc3\xa4y\r\n"));

    settings.setLogStatus(0);
    log.RunLog(QStringLiteral("off again"), StatusKind::Info);
    // Only the value 1 turns writing on; 2, the greyed state, counts as off just like 0.
    settings.setLogStatus(2);
    log.RunLog(QStringLiteral("greyed"), StatusKind::Info);
    writer.flush();
    EXPECT_EQ(ReadBytes(QDir(logs).filePath(QStringLiteral("2007 May.log"))).count('\n'), 1);
    // The log itself keeps all six entries, whether or not they went to a file.
    EXPECT_EQ(log.count(), 6);
}

TEST_F(LogFileWriterTest, FoldersAndFilesItCreatesAreTheUsersAlone)
{
    const QString april = QStringLiteral("/2007 April.log");
    settings.setLogStatus(1);
    log.RunLog(QStringLiteral("names the account"), StatusKind::Info);
    writer.flush();
    // Both folder levels were created by the writer, so both must have the narrow mode, not just
    // the innermost.
    EXPECT_EQ(ModeOf(dir.filePath(QStringLiteral("state"))), 0700);
    EXPECT_EQ(ModeOf(logs), 0700);
    EXPECT_EQ(ModeOf(logs + april), 0600);

    // A folder the user made is not changed; the files in it are still the user's alone.
    QTemporaryDir other;
    ASSERT_EQ(::chmod(QFile::encodeName(other.path()).constData(), 0755), 0);
    // The fixture's writer listens to the same log, so the next entry goes to both folders.
    LogFileWriter inOther(log, settings, other.path());
    inOther.setLocale(English);
    log.RunLog(QStringLiteral("again"), StatusKind::Info);
    inOther.flush();
    EXPECT_EQ(ModeOf(other.path()), 0755);
    EXPECT_EQ(ModeOf(other.path() + april), 0600);
}

TEST_F(LogFileWriterTest, FailureIsLoggedOnceAndWritingResumesLater)
{
    QDir().mkpath(dir.filePath(QStringLiteral("state")));
    // A plain file at the folder's path makes creating the folder fail.
    WriteBytes(logs, "a file where the folder belongs");
    settings.setLogStatus(1);
    for (const char *text : {"one", "two", "three"}) {
        log.RunLog(QLatin1String(text), StatusKind::Info);
        // Flushing after each line makes three separate attempts, so a writer that reported every
        // failure would add three errors.
        writer.flush();
    }
    // Three lines and exactly one error entry about the folder.
    ASSERT_EQ(log.count(), 4);
    // The error directly follows "one", the line whose write failed first, and names the folder.
    EXPECT_EQ(log.at(1).kind, StatusKind::Error);
    EXPECT_TRUE(log.at(1).line.contains(logs));

    QFile::remove(logs);
    log.RunLog(QStringLiteral("four"), StatusKind::Info);
    writer.flush();
    // Only "four" is in the file: the lines of the failed attempts are dropped, not written later.
    EXPECT_EQ(ReadBytes(QDir(logs).filePath(QStringLiteral("2007 April.log"))),
              QByteArray("04/30/2007 11:59:00 PM : four\r\n"));
}

// An update run logs several lines per host: they reach the file together, at the end of
// the operation, and never later than a moment after they were logged.
TEST_F(LogFileWriterTest, CollectsLinesUntilTheOperationEnds)
{
    const QString april = QDir(logs).filePath(QStringLiteral("2007 April.log"));
    settings.setLogStatus(1);
    log.RunLog(QStringLiteral("first"), StatusKind::Info);
    log.RunLog(QStringLiteral("second"), StatusKind::Info);
    EXPECT_FALSE(QFileInfo::exists(april));
    log.addSeparator();
    EXPECT_EQ(ReadBytes(april), QByteArray("04/30/2007 11:59:00 PM : first\r\n"
                                           "04/30/2007 11:59:00 PM : second\r\n"
                                           "------------------------------\r\n"));

    // A line that no separator follows is written after a short delay.
    log.RunLog(QStringLiteral("alone"), StatusKind::Error);
    // Still three lines, as "alone" is only in the buffer so far.
    EXPECT_EQ(ReadBytes(april).count('\n'), 3);
    const QDeadlineTimer deadline(LogFileWriter::FlushDelayMs + 2000);
    // The delayed write needs a running event loop, so events are processed here until the line
    // arrives. The deadline allows two seconds beyond the delay for a slow machine.
    while (ReadBytes(april).count('\n') < 4 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(ReadBytes(april).endsWith("alone\r\n"));

    // The buffer is bounded: a long burst is written as it grows.
    const QString line(200, QLatin1Char('x'));
    const qsizetype before = ReadBytes(april).size();
    // The message text alone exceeds the limit: were it 1000 bytes, six lines would bring 1200.
    // There is no separator and no event loop in between, so what reaches the file was written
    // because the buffer filled up.
    for (int i = 0; i < LogFileWriter::MaxBufferBytes / 200 + 1; ++i)
        log.RunLog(line, StatusKind::Info);
    EXPECT_GE(ReadBytes(april).size() - before, LogFileWriter::MaxBufferBytes);
}

// Every way the program ends destroys the writer (a SIGTERM too): what it holds is written.
TEST_F(LogFileWriterTest, WritesWhatItHoldsWhenItGoesAway)
{
    settings.setLogStatus(1);
    {
        // The inner block ends the life of this writer without a flush, a separator or a timer
        // having written its line.
        LogFileWriter second(log, settings, dir.filePath(QStringLiteral("other")));
        second.setLocale(English);
        log.RunLog(QStringLiteral("last words"), StatusKind::Info);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("other"))));
    }
    EXPECT_EQ(ReadBytes(dir.filePath(QStringLiteral("other/2007 April.log"))),
              QByteArray("04/30/2007 11:59:00 PM : last words\r\n"));
}

} // namespace

TEST(StatusLog, ProcedureErrorsHaveOneForm)
{
    StatusLog log;
    log.setLocale(English);
    log.setClock([] { return At(2007, 4, 26, 21, 5, 33); });
    // The parts are the procedure's name, the number in brackets and the text. The entry gets the
    // Error kind without the caller naming it.
    log.logError(QStringLiteral("UpdateDomain"), 20001, QStringLiteral("Connection refused"));
    EXPECT_EQ(
        log.at(0).line,
        QStringLiteral("04/26/2007 09:05:33 PM : UpdateDomain Error: (20001) Connection refused"));
    EXPECT_EQ(log.at(0).kind, StatusKind::Error);
}
