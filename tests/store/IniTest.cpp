// SPDX-License-Identifier: MIT
#include "TestFiles.h"
#include "clsINI.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using IniTest = IniFileTest;

// Five saves run against one file and a single comparison checks the result: existing lines change
// where they stand, new keys join their section and new sections go to the end of the file.
TEST_F(IniTest, WritesInPlaceAtSectionEndAndFileEnd)
{
    WriteBytes(path, "; comment\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
    ini.SaveKeyValue(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("9"));
    // The section is found in spite of the other case. The new key goes right after x, before the
    // blank line that separates [A] from [B].
    ini.SaveKeyValue(QStringLiteral("a"), QStringLiteral("z"), QStringLiteral("3"));
    ini.SaveKeyValue(QStringLiteral("C"), QStringLiteral("w"), QStringLiteral("4"));
    // The header keeps its spelling [B], while the replaced line takes the key as given now, so
    // y=2 becomes Y=5.
    ini.SaveKeyValue(QStringLiteral("b"), QStringLiteral("Y"), QStringLiteral("5"));
    ini.SaveKeyValue(QStringLiteral("C"), QStringLiteral("e"), QString());
    EXPECT_EQ(
        text(),
        QStringLiteral("; comment\r\n[A]\r\nx=9\r\nz=3\r\n\r\n[B]\r\nY=5\r\n[C]\r\nw=4\r\ne=\r\n"));
    EXPECT_TRUE(ini.takeErrors().isEmpty());
}

TEST_F(IniTest, ReadsTrimmedUnquotedCaseInsensitive)
{
    // The first two lines end in a bare line feed and the others in CR LF, so both endings must be
    // understood.
    WriteBytes(path, "[Main]\nspaced =  two words  \r\nq=\"quoted\"\r\ns= 'single' \r\n"
                     "m=\"mixed'\r\nqq=\"\"\"\"\r\nempty=\r\nUPPER=u\r\nnoequals\r\n"
                     "dup=first\r\ndup=second\r\n");
    struct Read
    {
        const char *section;
        const char *key;
        const char *expected;
    };
    // One matching pair of quotes is removed after trimming: four double quotes leave two, and a
    // mismatched pair stays. An empty value, a line without an equals sign and a missing key all
    // give the default, and the first of two equal keys wins.
    const Read reads[] = {
        {"Main", "spaced", "two words"}, {"main", "Q", "quoted"},     {"MAIN", "s", "single"},
        {"Main", "m", "\"mixed'"},       {"Main", "qq", "\"\""},      {"Main", "empty", "dflt"},
        {"Main", "upper", "u"},          {"Main", "missing", "dflt"}, {"Other", "q", "dflt"},
        {"Main", "noequals", "dflt"},    {"Main", "dup", "first"},
    };
    for (const Read &r : reads) {
        EXPECT_EQ(ini.GetKeyValue(QString::fromUtf8(r.section), QString::fromUtf8(r.key),
                                  QStringLiteral("dflt")),
                  QString::fromUtf8(r.expected))
            << r.section << "/" << r.key;
    }
}

TEST_F(IniTest, EmptyValueReadsAsDefaultAndLongValuesAreCut)
{
    // An empty value cannot be told from a missing one on reading, whether the entry is plain or
    // encrypted.
    for (bool encrypted : {false, true}) {
        ini.setEncrypted(encrypted);
        ini.SaveKeyValue(QStringLiteral("S"), QStringLiteral("k"), QString());
        EXPECT_EQ(ini.GetKeyValue(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("d")),
                  QStringLiteral("d"));
    }
    ini.setEncrypted(false);
    const QString longValue = QString(300, QLatin1Char('v'));
    ini.SaveKeyValue(QStringLiteral("S"), QStringLiteral("long"), longValue);
    // The limit applies to reading only. The file holds all 300 characters, of which 254 come
    // back, and a limit of 0 lifts the cut so that the same entry reads whole.
    EXPECT_EQ(ini.GetKeyValue(QStringLiteral("S"), QStringLiteral("long")), longValue.left(254));
    ini.setReadLimit(0);
    EXPECT_EQ(ini.GetKeyValue(QStringLiteral("S"), QStringLiteral("long")), longValue);
}

// KeepProblem names exactly the values that a plain entry would give back changed.
TEST_F(IniTest, KeepProblemNamesWhatAPlainEntryWouldChange)
{
    const QString fits = QString(254, QLatin1Char('u'));
    const QString tooLong = fits + QLatin1Char('u');
    // The first seven values survive a plain entry, up to the one of exactly 254 characters. The
    // other six come back changed: by trimming, by removal of the quotes, by the line break
    // turning into a space or by the cut at 254.
    const QString values[] = {
        QStringLiteral("bob"),
        QStringLiteral("two words"),
        QStringLiteral("o'brien"),
        QStringLiteral("\"half"),
        QStringLiteral("'mixed\""),
        QStringLiteral("bl\u00e5b\u00e6r"),
        fits,
        QStringLiteral(" bob"),
        QStringLiteral("bob\t"),
        QStringLiteral("\"bob\""),
        QStringLiteral("'bob'"),
        QStringLiteral("a\nb"),
        tooLong,
    };
    for (const QString &value : values) {
        ini.SaveKeyValue(QStringLiteral("Main"), QStringLiteral("UserName"), value);
        // The expected answer comes from a real round trip instead of a table, so KeepProblem and
        // the reading code cannot drift apart unnoticed.
        const bool kept =
            ini.GetKeyValue(QStringLiteral("Main"), QStringLiteral("UserName")) == value;
        EXPECT_EQ(clsINI::KeepProblem(value).isEmpty(), kept) << value.toStdString();
    }
    EXPECT_EQ(clsINI::KeepProblem(tooLong), QStringLiteral("is longer than 254 characters"));
    EXPECT_EQ(clsINI::KeepProblem(QStringLiteral("'bob'")),
              QStringLiteral("is enclosed in quotes"));
}

// The names of section and key are enciphered along with the value, so a lookup has to work on
// names that cannot be read in the file.
TEST_F(IniTest, EncryptedEntriesAreOpaqueAndReplacedInPlace)
{
    ini.setEncrypted(true);
    // The second save must find the enciphered entry of the first and replace it. With Other
    // added, that makes three lines: a header and two entries.
    for (int i = 0; i < 2; ++i)
        ini.SaveKeyValue(QStringLiteral("Main"), QStringLiteral("Password"),
                         QStringLiteral("s3cr\u00e9t value"));
    ini.SaveKeyValue(QStringLiteral("Main"), QStringLiteral("Other"), QStringLiteral("x"));
    EXPECT_EQ(ini.GetKeyValue(QStringLiteral("Main"), QStringLiteral("Password")),
              QStringLiteral("s3cr\u00e9t value"));

    const QStringList lines = text().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << text().toStdString();
    const QString header = lines[0];
    ASSERT_TRUE(header.startsWith(QLatin1Char('[')) && header.endsWith(QLatin1Char(']')));
    EXPECT_TRUE(OnlyLettersDigitsPercent(header.mid(1, header.size() - 2)));
    for (const QString &line : lines.mid(1)) {
        // The coded names and values contain no equals sign, so each entry splits into exactly two
        // parts.
        const QStringList parts = line.split(QLatin1Char('='));
        ASSERT_EQ(parts.size(), 2);
        EXPECT_TRUE(OnlyLettersDigitsPercent(parts[0]) && OnlyLettersDigitsPercent(parts[1]));
    }
    for (const char *plain : {"Main", "Password", "s3cr", "value"})
        EXPECT_FALSE(text().contains(QLatin1String(plain))) << plain;

    // A file written under another key does not decipher to the value.
    clsINI other;
    other.setINIFile(path);
    other.setCipherKey(QStringLiteral("another key"));
    other.setEncrypted(true);
    EXPECT_EQ(other.GetKeyValue(QStringLiteral("Main"), QStringLiteral("Password"),
                                QStringLiteral("none")),
              QStringLiteral("none"));
}

TEST_F(IniTest, ListingsAndDeletions)
{
    WriteBytes(path, "[A]\r\na=1\r\nb=2\r\n[Empty]\r\n[C]\r\nc=3\r\n");
    // Names are separated by zero characters, so the expected strings need their length given:
    // "a", a zero and "b" make 3.
    EXPECT_EQ(ini.GetKeysInSection(QStringLiteral("a")), QString::fromLatin1("a\0b", 3));
    // A missing section and an empty one give the same empty listing, so a caller cannot tell them
    // apart by it.
    EXPECT_EQ(ini.GetKeysInSection(QStringLiteral("missing")), QString());
    EXPECT_EQ(ini.GetKeysInSection(QStringLiteral("Empty")), QString());
    EXPECT_EQ(ini.GetSections(), QString::fromLatin1("A\0Empty\0C", 9));

    // DeleteKeyValue empties the value and keeps the line as "a=", whereas DeleteKey removes the
    // line. CreateKey writes a line with an empty value.
    ini.DeleteKeyValue(QStringLiteral("A"), QStringLiteral("a"));
    ini.DeleteKey(QStringLiteral("A"), QStringLiteral("B"));
    ini.DeleteSection(QStringLiteral("c"));
    ini.CreateKey(QStringLiteral("Empty"), QStringLiteral("new"));
    EXPECT_EQ(text(), QStringLiteral("[A]\r\na=\r\n[Empty]\r\nnew=\r\n"));

    // The listing keeps to its 1024-character buffer.
    for (int i = 0; i < 200; ++i)
        ini.SaveKeyValue(QStringLiteral("Many"), QStringLiteral("key%1").arg(i),
                         QStringLiteral("v"));
    // The 200 names with one separator each would take 10 * 5 + 90 * 6 + 100 * 7 = 1290
    // characters, more than the limit, so the listing has to stop early and must not end in a
    // separator.
    const QString listing = ini.GetKeysInSection(QStringLiteral("Many"));
    EXPECT_LE(listing.size(), clsINI::ListingLimit);
    EXPECT_TRUE(listing.startsWith(QString::fromLatin1("key0\0key1", 9)));
    EXPECT_FALSE(listing.endsWith(QChar(0)));
}

TEST_F(IniTest, RenamesKeepEveryValue)
{
    // The quotes around k1 are part of the raw line. A rename that went through the normal read
    // would lose them.
    WriteBytes(path, "[Old]\r\nk1=\"quoted\"\r\nk2=2\r\n[Keep]\r\nx=1\r\n");
    ini.RenameKey(QStringLiteral("Old"), QStringLiteral("k2"), QStringLiteral("K3"));
    // The renamed section ends up behind [Keep], at the end of the file. Renaming the section that
    // does not exist must add nothing.
    ini.RenameSection(QStringLiteral("old"), QStringLiteral("New"));
    ini.RenameSection(QStringLiteral("Missing"), QStringLiteral("Other"));
    EXPECT_EQ(text(), QStringLiteral("[Keep]\r\nx=1\r\n[New]\r\nk1=\"quoted\"\r\nK3=2\r\n"));

    // Renaming to the same name in other letters must not delete the value or section.
    ini.RenameKey(QStringLiteral("New"), QStringLiteral("k1"), QStringLiteral("K1"));
    // A change of case alone leaves the section in its place, while the renamed key K1 moves
    // behind K3 to the end of its section.
    ini.RenameSection(QStringLiteral("keep"), QStringLiteral("KEEP"));
    EXPECT_EQ(text(), QStringLiteral("[KEEP]\r\nx=1\r\n[New]\r\nK3=2\r\nK1=\"quoted\"\r\n"));

    // An empty section is only deleted; a section larger than a listing buffer moves whole.
    ini.SaveKeyValue(QStringLiteral("Big"), QStringLiteral("only"), QString());
    ini.DeleteKey(QStringLiteral("Big"), QStringLiteral("only"));
    ini.RenameSection(QStringLiteral("Big"), QStringLiteral("Gone"));
    EXPECT_FALSE(text().contains(QStringLiteral("[Big]")));
    EXPECT_FALSE(text().contains(QStringLiteral("[Gone]")));
    // These 300 names would need 10 * 5 + 90 * 6 + 200 * 7 = 1990 characters in a listing, so a
    // rename built on the limited listing would lose the last keys, which is why key299 is
    // checked.
    for (int i = 0; i < 300; ++i)
        ini.SaveKeyValue(QStringLiteral("Big"), QStringLiteral("key%1").arg(i), QString::number(i));
    ini.RenameSection(QStringLiteral("Big"), QStringLiteral("Moved"));
    EXPECT_EQ(ini.GetKeyValue(QStringLiteral("Moved"), QStringLiteral("key299")),
              QStringLiteral("299"));
}

TEST_F(IniTest, FirstReadPrimesTheConfiguredFileOwnerOnly)
{
    const QString other = dir.filePath(QStringLiteral("other.ini"));
    // Reading from another file still creates the configured one, empty and with access for its
    // owner only, but must not create the file that was asked for.
    EXPECT_EQ(ini.GetKeyValue(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("d"), other),
              QStringLiteral("d"));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_FALSE(QFileInfo::exists(other));
    EXPECT_EQ(ModeOf(path), 0600);

    ini.SaveKeyValue(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(ModeOf(path), 0600);
    ::chmod(QFile::encodeName(path).constData(), 0644);
    // A save narrows the mode again: the file was opened to other readers with 0644 and is back at
    // 0600 afterwards.
    ini.SaveKeyValue(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("w"));
    EXPECT_EQ(ModeOf(path), 0600);
    // No temporary files stay behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(IniTest, UnknownBytesSurviveARewrite)
{
    // The length is passed because the text contains a zero byte, at which a plain C string would
    // end.
    QByteArray garbage("\xff\xfe\x00\x01 binary\r\n", 14);
    WriteBytes(path, "[A]\r\n" + garbage + "k=\xc3\x28\r\n[B]\r\nb=1\r\n");
    ini.SaveKeyValue(QStringLiteral("B"), QStringLiteral("b"), QStringLiteral("2"));
    // The byte c3 opens a two-byte UTF-8 sequence that 28 cannot complete. Decoding and encoding
    // the file as UTF-8 would replace it, so raw bytes are compared.
    EXPECT_EQ(ReadBytes(path), "[A]\r\n" + garbage + "k=\xc3\x28\r\n[B]\r\nb=2\r\n");
}

TEST_F(IniTest, LineBreaksInValuesCannotAddLines)
{
    // Each CR and each LF becomes one space, so every CR LF pair leaves two. Written as they are,
    // they would start a [Main] section with a user name of its own.
    ini.SaveKeyValue(QStringLiteral("Domains"), QStringLiteral("1-Domain"),
                     QStringLiteral("host\r\n[Main]\r\nUserName=evil"));
    EXPECT_EQ(text(), QStringLiteral("[Domains]\r\n1-Domain=host  [Main]  UserName=evil\r\n"));
    EXPECT_EQ(ini.GetSections(), QStringLiteral("Domains"));
}

TEST_F(IniTest, SeesChangesMadeOnDisk)
{
    ini.SaveKeyValue(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("1"));
    EXPECT_EQ(ini.GetKeyValue(QStringLiteral("S"), QStringLiteral("k")), QStringLiteral("1"));
    // The file changes behind the object's back. The next read must return this text, not the
    // remembered value 1.
    WriteBytes(path, "[S]\r\nk=edited by hand, longer\r\n");
    EXPECT_EQ(ini.GetKeyValue(QStringLiteral("S"), QStringLiteral("k")),
              QStringLiteral("edited by hand, longer"));
    // The save must start from what is on disk now, or the edit made by hand would be lost.
    ini.SaveKeyValue(QStringLiteral("S"), QStringLiteral("j"), QStringLiteral("2"));
    EXPECT_EQ(text(), QStringLiteral("[S]\r\nk=edited by hand, longer\r\nj=2\r\n"));
}

TEST_F(IniTest, BatchWritesOnceAtTheEnd)
{
    ini.SaveKeyValue(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("before"));
    {
        clsINI::Batch batch(ini);
        ini.DeleteSection(QStringLiteral("S"));
        ini.SaveKeyValue(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("after"));
        // Inside the batch, reads already see the pending change while the file keeps its old
        // text. The write happens when the batch goes out of scope.
        EXPECT_EQ(ini.GetKeyValue(QStringLiteral("S"), QStringLiteral("k")),
                  QStringLiteral("after"));
        EXPECT_EQ(text(), QStringLiteral("[S]\r\nk=before\r\n"));
    }
    EXPECT_EQ(text(), QStringLiteral("[S]\r\nk=after\r\n"));
}

TEST_F(IniTest, SaveThatChangesNothingLeavesTheFileAlone)
{
    ini.SaveKeyValue(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
    // A second name for the file shows whether it was replaced: the new file has one link.
    const QByteArray probe = QFile::encodeName(dir.filePath(QStringLiteral("probe")));
    // A save that replaces the file puts a new one under this path and leaves the old one to the
    // name probe. The count at the path then drops from 2 to 1, even where the contents are equal.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), probe.constData()), 0);
    const auto links = [&] {
        struct stat info;
        ::stat(QFile::encodeName(path).constData(), &info);
        return info.st_nlink;
    };
    {
        clsINI::Batch batch(ini);
        // Deleting and adding back the same entry ends in the same text, so the batch has nothing
        // to write and the count stays at 2.
        ini.DeleteSection(QStringLiteral("S"));
        ini.SaveKeyValue(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
    }
    EXPECT_EQ(links(), 2u);
    ini.SaveKeyValue(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("w"));
    EXPECT_EQ(links(), 1u);
    EXPECT_EQ(text(), QStringLiteral("[S]\r\nk=w\r\n"));
}

TEST_F(IniTest, OversizedFileIsNeitherReadNorOverwritten)
{
    // Something else took the settings file's place (a sparse file, so it costs nothing).
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // At 65 MiB the file is beyond what the class accepts. The size must be the same at the end,
    // which shows that neither refused change touched it.
    ASSERT_TRUE(file.resize(65 * 1024 * 1024));
    file.close();
    EXPECT_EQ(ini.GetKeyValue(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("d")),
              QStringLiteral("d"));
    EXPECT_FALSE(ini.SaveKeyValue(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_FALSE(ini.DeleteSection(QStringLiteral("S")));
    // One error for each of the three calls: the read, the save and the deletion.
    EXPECT_EQ(ini.takeErrors().size(), 3);
    EXPECT_EQ(QFileInfo(path).size(), 65 * 1024 * 1024);
}

TEST_F(IniTest, RefusedWriteIsReportedAndLeavesNoChange)
{
    // A plain file stands where the folder should be.
    WriteBytes(dir.filePath(QStringLiteral("blocked")), "x");
    // The path runs through a regular file, so neither the folder nor the ini file can be created,
    // not even by root.
    ini.setINIFile(dir.filePath(QStringLiteral("blocked/tarvio.ini")));
    EXPECT_FALSE(ini.SaveKeyValue(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v")));
    // The refused value must not linger in memory: a read gives the default, as if the save had
    // never been tried.
    EXPECT_EQ(ini.GetKeyValue(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("d")),
              QStringLiteral("d"));
    const QStringList errors = ini.takeErrors();
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors.first().contains(QStringLiteral("blocked/tarvio.ini")));
}

} // namespace
