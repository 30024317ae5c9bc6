// SPDX-License-Identifier: MIT
#include "ClientStore.h"
#include "DomainList.h"
#include "ServerSettings.h"
#include "Settings.h"
#include "SettingsStorage.h"
#include "StatusLog.h"
#include "TestFiles.h"
#include "clsINI.h"
#include "modCryptString.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Settings, domain rows and host states are saved to a temporary INI file and loaded back, and
// both the exact text on disk and the values read are checked. The fixture points its store at a
// new file before each test; a test then either saves objects or writes raw bytes, and passes the
// same store, or a second one on the same path, to the load functions. Those return a list of
// problem messages, so an empty list means success. Expected cipher text is computed here with
// this key, which has to equal the default cipher key checked in the server settings test.
const QByteArray Key = "Quietmarblegardens!";

// The cipher result can hold bytes that do not fit into an INI line, so it is URL-encoded before
// it becomes text. Section names, key names and values of the enciphered part all take this form.
QString Enc(const QByteArray &text, const QByteArray &key)
{
    return QString::fromLatin1(URLEncode(EnDeCrypt(text, key)));
}

// The password line as the file layout defines it, built from the cipher primitives.
QString PasswordLine(const QString &password)
{
    // The name of the entry is enciphered too, so the word Password does not stand in the file as
    // a key of its own.
    const QString key = Enc("Password", Key);
    // The value is enciphered twice. This first pass works on the UTF-8 bytes, which keeps
    // characters such as "ä" intact, and uses the plain entry name joined to the key.
    const QString inner = Enc(password.toUtf8(), "Password" + Key);
    // The second pass uses the enciphered entry name joined to the key. The order of the passes
    // and of the joined parts matters: a swap gives other text, and the comparisons with the file
    // fail.
    return key + QLatin1Char('=') + Enc(inner.toLatin1(), key.toLatin1() + Key);
}

class StorageTest : public IniFileTest
{
protected:
    // The update URL is derived from the domain, so rows with different domains never share one.
    // That matters because loading drops an entry that repeats an earlier update URL.
    void addRow(DomainList &list, const QString &domain, bool enabled = true)
    {
        // The status is filled in although it is not stored as such: after a load it is empty
        // unless the entry has a saved host state. The last, empty member is that state, meaning
        // no attempt so far.
        list.append({domain,
                     QStringLiteral("http://127.0.0.1/u?h=") + domain,
                     QStringLiteral("10.0.0.1"),
                     QStringLiteral("Updated"),
                     enabled,
                     {}});
    }
};

TEST_F(StorageTest, FreshStartGivesDefaultsAndCloseWritesTheLayout)
{
    Settings settings;
    DomainList list;
    // A store without settings is not an error: both loads report no problem and leave the
    // defaults in place.
    EXPECT_TRUE(LoadSettings(ini, settings).isEmpty());
    EXPECT_TRUE(LoadDomainList(ini, list).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(settings.userName(), QString());
    EXPECT_EQ(settings.password(), QString());
    // One sum covers three settings. It is 0 when each is 0, and a single one of them set to 1 or
    // 2 would make the test fail.
    EXPECT_EQ(settings.firewall() + settings.minStart() + settings.logStatus(), 0);
    EXPECT_EQ(settings.askRouter(), 1);
    EXPECT_EQ(settings.updateInterval(), QStringLiteral("5"));
    EXPECT_EQ(list.count(), 0);

    EXPECT_TRUE(SaveSettings(ini, settings).isEmpty());
    EXPECT_TRUE(SaveDomainList(ini, list).isEmpty());
    // The enciphered section comes first and holds the password line, which is written even for an
    // empty password. The plain [Main] section and then [Domains] follow, with no blank lines
    // between them.
    const QString expected =
        QLatin1Char('[') + Enc("Main", Key) + QStringLiteral("]\r\n") + PasswordLine(QString()) +
        QStringLiteral("\r\n[Main]\r\nUserName=\r\nFirewall=0\r\n"
                       "MinStart=0\r\nLogStatus=0\r\nAskRouter=1\r\nUpdateInterval=5\r\n"
                       "PasswordStore=keyring\r\n[Domains]\r\nCount=0\r\n");
    // The whole text is compared, so a changed key order, line ending or extra key fails here,
    // even if it would still load.
    EXPECT_EQ(text(), expected);
}

TEST_F(StorageTest, SettingsAndDomainsRoundTrip)
{
    Settings settings;
    settings.setUserName(QStringLiteral("j\u00fcrgen"));
    // Longer than 28 characters: beyond what the 254-character read limit would hold.
    const QString password =
        QStringLiteral("p\u00e4ss w\u00f6rd with %, = and \"quotes\" 0123456789");
    settings.setPassword(password);
    settings.setFirewall(1);
    settings.setMinStart(2);
    settings.setLogStatus(1);
    settings.setAskRouter(0);
    // The interval is kept as text and is not checked for being a number, so "abc" has to survive
    // the round trip unchanged.
    settings.setUpdateInterval(QStringLiteral("abc"));
    DomainList list;
    addRow(list, QStringLiteral("one.example"));
    addRow(list, QStringLiteral("two.example"), false);
    addRow(list, QStringLiteral("three.example"));
    SaveSettings(ini, settings);
    SaveDomainList(ini, list);

    EXPECT_TRUE(text().contains(PasswordLine(password)));
    // This fragment is the plain ASCII part of the password, so finding it would mean that the
    // password was stored readable.
    EXPECT_FALSE(text().contains(QStringLiteral("ss w")));
    // Entries are numbered from 1 while rows count from 0, so row 1, the disabled one, appears as
    // "2-". The list ends the file, and no status key is written.
    EXPECT_TRUE(text().endsWith(
        QStringLiteral("[Domains]\r\nCount=3\r\n1-Domain=one.example\r\n"
                       "1-UpdateURL=http://127.0.0.1/u?h=one.example\r\n1-CurrentIP=10.0.0.1\r\n"
                       "1-Enabled=True\r\n2-Domain=two.example\r\n"
                       "2-UpdateURL=http://127.0.0.1/u?h=two.example\r\n2-CurrentIP=10.0.0.1\r\n"
                       "2-Enabled=False\r\n3-Domain=three.example\r\n"
                       "3-UpdateURL=http://127.0.0.1/u?h=three.example\r\n"
                       "3-CurrentIP=10.0.0.1\r\n3-Enabled=True\r\n")))
        << text().toStdString();

    // A second store on the same path makes sure the values come from the file and not from
    // anything the first one holds in memory.
    clsINI fresh;
    fresh.setINIFile(path);
    Settings loaded;
    DomainList loadedList;
    EXPECT_TRUE(LoadSettings(fresh, loaded).isEmpty());
    EXPECT_TRUE(LoadDomainList(fresh, loadedList).isEmpty());
    EXPECT_EQ(loaded.userName(), settings.userName());
    EXPECT_EQ(loaded.password(), password);
    EXPECT_EQ(loaded.firewall(), 1);
    EXPECT_EQ(loaded.minStart(), 2);
    EXPECT_EQ(loaded.logStatus(), 1);
    EXPECT_EQ(loaded.askRouter(), 0);
    EXPECT_EQ(loaded.updateInterval(), QStringLiteral("abc"));
    ASSERT_EQ(loadedList.count(), 3);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(loadedList.at(row).domain, list.at(row).domain);
        EXPECT_EQ(loadedList.at(row).updateUrl, list.at(row).updateUrl);
        EXPECT_EQ(loadedList.at(row).currentIp, list.at(row).currentIp);
        // Only the middle row was added as disabled, so row 0 gives true, row 1 false and row 2
        // true.
        EXPECT_EQ(loadedList.at(row).enabled, row != 1);
        // Each row was saved with the status "Updated". It comes back empty, because none of them
        // had a host state from which a status could follow.
        EXPECT_EQ(loadedList.at(row).status, QString());
    }
}

TEST_F(StorageTest, ShrinkingListAndNewPasswordRewriteOnlyWhatChanged)
{
    Settings settings;
    settings.setPassword(QStringLiteral("first"));
    DomainList list;
    for (int i = 1; i <= 5; ++i)
        addRow(list, QStringLiteral("h%1.example").arg(i));
    SaveSettings(ini, settings);
    SaveDomainList(ini, list);
    const QString before = text();

    settings.setPassword(QStringLiteral("second"));
    SaveSettings(ini, settings);
    const QString after = text();
    // The old text with just the password line exchanged has to equal the new text, which proves
    // that no other byte moved. The copy is needed because replace() changes the string it is
    // called on, and "before" is const.
    EXPECT_EQ(after, QString(before).replace(PasswordLine(QStringLiteral("first")),
                                             PasswordLine(QStringLiteral("second"))));

    DomainList shorter;
    addRow(shorter, QStringLiteral("h1.example"));
    addRow(shorter, QStringLiteral("h2.example"));
    // Saving two rows over five has to remove entries 3 to 5 as well as lower the count.
    SaveDomainList(ini, shorter);
    // The search uses the bare number prefix, so a leftover URL, address or enabled key of a
    // dropped row is caught as well as its domain.
    for (const char *gone : {"3-", "4-", "5-"})
        EXPECT_FALSE(text().contains(QLatin1String(gone))) << gone;
    EXPECT_TRUE(text().contains(QStringLiteral("Count=2\r\n")));
}

// An update run outside the window writes the new addresses alone: a comment, a key of
// someone else's and an entry that loading left out stay as they are.
TEST_F(StorageTest, SavedAddressesChangeOnlyTheirOwnKeys)
{
    // Entries 1 and 3 share the update URL u1 but hold different addresses, and no entry has an
    // Enabled key. A save that wrote more than addresses would add keys or disturb the comment or
    // the note.
    const QByteArray stored = "[Domains]\r\n; by hand\r\nCount=3\r\n"
                              "1-Domain=a\r\n1-UpdateURL=u1\r\n1-CurrentIP=10.0.0.1\r\n"
                              "2-Domain=b\r\n2-UpdateURL=u2\r\n2-CurrentIP=10.0.0.1\r\n"
                              "3-Domain=c\r\n3-UpdateURL=u1\r\n3-CurrentIP=10.0.0.9\r\n"
                              "Note=kept\r\n";
    WriteBytes(path, stored);
    DomainList list;
    LoadDomainList(ini, list);
    ASSERT_EQ(list.count(), 2); // entry 3 repeats entry 1's update URL
    list.setAddressAndStatus(0, QStringLiteral("203.0.113.7"), QStringLiteral("Updated"));
    // This row has no entry in the file. Saving outcomes must not add one or raise the count.
    list.append(
        {QStringLiteral("new"), QStringLiteral("u9"), QStringLiteral("1.2.3.4"), {}, true, {}});

    // Stored entries are matched by update URL, not by row number. The new address of row 0
    // therefore reaches both entry 1 and entry 3, while entry 2 keeps its own.
    EXPECT_TRUE(SaveDomainOutcomes(ini, list).isEmpty());
    QByteArray expected = stored;
    expected.replace("1-CurrentIP=10.0.0.1", "1-CurrentIP=203.0.113.7");
    expected.replace("3-CurrentIP=10.0.0.9", "3-CurrentIP=203.0.113.7");
    EXPECT_EQ(text().toUtf8(), expected);
}

// The state of a host's last attempt lives beside its entry in a form older copies pass
// over: the entry's own keys still hold the address the provider confirmed. It comes back
// as stored; a damaged part drops the whole state with one problem.
TEST_F(StorageTest, HostStatesRoundTripBesideTheEntries)
{
    DomainList list;
    addRow(list, QStringLiteral("busy.example"));
    addRow(list, QStringLiteral("quiet.example"));
    HostState refused;
    // A first refusal sets a wait of 30 minutes: recorded at 12:00 UTC, it puts the next attempt
    // at 12:30, as the saved lines below show.
    refused.recordRefusal(QDateTime(QDate(2027, 1, 3), QTime(12, 0), Qt::UTC),
                          QStringLiteral("911 server busy, try again later"));
    list.setHostState(0, refused);
    list.setAddressAndStatus(0, QStringLiteral("10.0.0.1"), QStringLiteral("Refused"));

    ASSERT_TRUE(SaveDomainList(ini, list).isEmpty());
    const QString saved = text();
    EXPECT_TRUE(saved.contains(QStringLiteral("1-CurrentIP=10.0.0.1\r\n1-Enabled=True\r\n"
                                              "1-State=refused\r\n"
                                              "1-LastAttempt=2027-01-03T12:00:00Z\r\n"
                                              "1-NextAttempt=2027-01-03T12:30:00Z\r\n"
                                              "1-RetryMinutes=30\r\n"
                                              "1-Answer=911 server busy, try again later\r\n")))
        << saved.toStdString();
    // A host without an attempt gets no state keys at all, so its entry looks the same as before
    // states were stored.
    EXPECT_FALSE(saved.contains(QStringLiteral("2-State")));

    DomainList loaded;
    EXPECT_TRUE(LoadDomainList(ini, loaded).isEmpty());
    ASSERT_EQ(loaded.count(), 2);
    EXPECT_EQ(loaded.at(0).state, refused);
    // The status text follows from the restored outcome; there is no key for it in the saved
    // block.
    EXPECT_EQ(loaded.at(0).status, QStringLiteral("Refused"));
    EXPECT_EQ(loaded.at(1).state, HostState());

    // Confirmed later: a run outside the window writes the state it ends with.
    HostState confirmed = refused;
    // The update is recorded at the time the refusal had allowed, 12:30. Success ends the wait, so
    // the stored next attempt has to go.
    confirmed.record(HostOutcome::Updated, refused.nextAttempt);
    loaded.setHostState(0, confirmed);
    EXPECT_TRUE(SaveDomainOutcomes(ini, loaded).isEmpty());
    DomainList again;
    LoadDomainList(ini, again);
    EXPECT_EQ(again.at(0).state, confirmed);
    // A stored time would begin with the year, so the leading 2 is enough to find one whatever the
    // rest of it says.
    EXPECT_FALSE(text().contains(QStringLiteral("1-NextAttempt=2")));

    const char *damaged[] = {"1-State=asleep", "1-LastAttempt=yesterday", "1-RetryMinutes=-5"};
    for (const char *line : damaged) {
        SCOPED_TRACE(line);
        // Each round starts from the text saved with the refused state, so exactly one line is
        // damaged at a time and the confirmed state written since plays no part.
        QString broken = saved;
        const QString key = QString::fromLatin1(line).section(QLatin1Char('='), 0, 0);
        // With the multiline option "^" and "$" match at each line and "$" stands before the line
        // feed. The carriage return therefore belongs to the match and has to be put back, or the
        // line ending would change too.
        broken.replace(QRegularExpression(QStringLiteral("^") + key + QStringLiteral("=.*\r$"),
                                          QRegularExpression::MultilineOption),
                       QLatin1String(line) + QLatin1Char('\r'));
        WriteBytes(path, broken.toUtf8());
        DomainList read;
        const QStringList problems = LoadDomainList(ini, read);
        // One bad line gives one message and drops the intact state lines with it, so a half-valid
        // state is never used. The entry itself, with its address, still loads.
        ASSERT_EQ(problems.size(), 1);
        EXPECT_TRUE(problems.first().contains(QStringLiteral("damaged state")));
        EXPECT_EQ(read.at(0).state, HostState());
        EXPECT_EQ(read.at(0).currentIp, QStringLiteral("10.0.0.1"));
    }
}

TEST_F(StorageTest, EnabledValues)
{
    WriteBytes(path, "[Domains]\r\nCount=7\r\n"
                     "1-UpdateURL=u1\r\n"
                     "2-UpdateURL=u2\r\n2-Enabled=false\r\n"
                     "3-UpdateURL=u3\r\n3-Enabled=TRUE\r\n"
                     "4-UpdateURL=u4\r\n4-Enabled=0\r\n"
                     "5-UpdateURL=u5\r\n5-Enabled=-1\r\n"
                     "6-UpdateURL=u6\r\n6-Enabled=yes\r\n"
                     "7-UpdateURL=u7\r\n7-Enabled= 0 \r\n");
    DomainList list;
    const QStringList problems = LoadDomainList(ini, list);
    ASSERT_EQ(list.count(), 7);
    // In order: a missing key means enabled, "false" and "TRUE" are read in any letter case, 0 is
    // off, -1 is on, the unknown "yes" counts as enabled, and " 0 " is trimmed and off. Only "yes"
    // is reported.
    const bool expected[] = {true, false, true, false, true, true, false};
    for (int row = 0; row < 7; ++row)
        EXPECT_EQ(list.at(row).enabled, expected[row]) << row + 1;
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems.first().contains(QStringLiteral("'yes'")));
}

TEST_F(StorageTest, DamagedFilesLoadWhatTheyCan)
{
    struct Fixture
    {
        const char *name;
        QByteArray file;
        int rows;     // rows loaded
        int problems; // messages reported
    };
    const QByteArray huge(qsizetype{4} * 1024 * 1024, 'x');
    QByteArray binary;
    // Because 131 is odd, each run of 256 steps takes every byte value once: 7, 138, 13 and so on.
    // The 4096 bytes thus include zeros, line breaks and brackets, 16 times each.
    for (int i = 0; i < 4096; ++i)
        binary.append(static_cast<char>((i * 131 + 7) % 256));
    // A count that does not fit the entries costs one message, not one for each missing number,
    // and the entries present still load; a negative count loads nothing and is silent. Update
    // URLs are compared by case: of "a", "A" and "a" only the third is a duplicate. An entry with
    // just a domain is still a row.
    const Fixture fixtures[] = {
        {"count without entries", "[Domains]\r\nCount=30000\r\n", 0, 1},
        {"count too large for 16 bits with two entries",
         "[Domains]\r\nCount=70000\r\n1-UpdateURL=a\r\n2-Domain=b\r\n", 2, 1},
        {"count not a number", "[Domains]\r\nCount=many\r\n1-UpdateURL=a\r\n", 1, 1},
        {"duplicate update URLs",
         "[Domains]\r\nCount=3\r\n1-UpdateURL=a\r\n2-UpdateURL=A\r\n3-UpdateURL=a\r\n", 2, 1},
        {"gap in the numbering", "[Domains]\r\nCount=3\r\n1-UpdateURL=a\r\n3-UpdateURL=c\r\n", 2,
         1},
        {"line of megabytes",
         "[Domains]\r\nCount=1\r\n1-Domain=" + huge + "\r\n1-UpdateURL=a\r\n" + huge + "\r\n", 1,
         0},
        {"binary garbage", binary + "\r\n[Domains]\r\nCount=1\r\n1-UpdateURL=a\r\n" + binary, 1, 0},
        {"negative count", "[Domains]\r\nCount=-5\r\n1-UpdateURL=a\r\n", 0, 0},
    };
    for (const Fixture &f : fixtures) {
        WriteBytes(path, f.file);
        DomainList list;
        // A load has to replace what the list holds. If this row stayed, every count below would
        // be one too high.
        addRow(list, QStringLiteral("stale.example"));
        const QStringList problems = LoadDomainList(ini, list);
        EXPECT_EQ(list.count(), f.rows) << f.name;
        EXPECT_EQ(problems.size(), f.problems)
            << f.name << ": " << problems.join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(StorageTest, DamagedSettingKeepsItsValueAndTheRestLoads)
{
    WriteBytes(path, "[Main]\r\nUserName=u\r\nFirewall=7\r\nMinStart=x\r\nLogStatus=1\r\n"
                     "UpdateInterval=\r\n");
    Settings settings;
    // The value is set away from its default of 0 first. The 1 found after loading therefore shows
    // that the out-of-range 7 left the current value alone and did not reset it.
    settings.setFirewall(1);
    const QStringList problems = LoadSettings(ini, settings);
    // The two messages are for Firewall and MinStart. The empty interval falls back to "5" without
    // one.
    EXPECT_EQ(problems.size(), 2) << problems.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(settings.userName(), QStringLiteral("u"));
    EXPECT_EQ(settings.firewall(), 1);
    EXPECT_EQ(settings.minStart(), 0);
    EXPECT_EQ(settings.logStatus(), 1);
    EXPECT_EQ(settings.updateInterval(), QStringLiteral("5"));
}

TEST_F(StorageTest, FailedSaveIsReported)
{
    // A plain file stands where the path needs a folder, so the save cannot succeed, whatever
    // rights the user running the tests has.
    WriteBytes(dir.filePath(QStringLiteral("blocked")), "x");
    ini.setINIFile(dir.filePath(QStringLiteral("blocked/tarvio.ini")));
    Settings settings;
    DomainList list;
    EXPECT_FALSE(SaveSettings(ini, settings).isEmpty());
    EXPECT_FALSE(SaveDomainList(ini, list).isEmpty());
}

// The client's store puts every problem into the status log, as an error entry.
TEST_F(StorageTest, ClientStoreLogsItsProblems)
{
    Settings settings;
    DomainList list;
    StatusLog log;
    ClientStore store(ini, settings, list, log);
    WriteBytes(path, "[Main]\r\nFirewall=7\r\n[Domains]\r\nCount=many\r\n1-UpdateURL=a\r\n");
    // The result tells whether the load went without problems, not whether anything was loaded:
    // the domain load below returns false and still fills one row.
    EXPECT_FALSE(store.LoadSettings());
    EXPECT_FALSE(store.LoadDomainList());
    EXPECT_EQ(list.count(), 1);
    ASSERT_EQ(log.count(), 2);
    EXPECT_EQ(log.at(0).kind, StatusKind::Error);
    EXPECT_EQ(log.at(1).kind, StatusKind::Error);

    EXPECT_TRUE(store.SaveSettings());
    EXPECT_TRUE(store.SaveDomainList());
    // Successful saves add nothing to the log, so the count stays at the two load problems.
    EXPECT_EQ(log.count(), 2);
    ini.setINIFile(dir.filePath(QStringLiteral("missing/folder/tarvio.ini")));
    WriteBytes(dir.filePath(QStringLiteral("missing")), "a file where the folder belongs");
    EXPECT_FALSE(store.SaveDomainList());
    EXPECT_GT(log.count(), 2);
    EXPECT_EQ(log.at(log.count() - 1).kind, StatusKind::Error);
}

TEST_F(StorageTest, ServerSettingsAreReadNeverWritten)
{
    const ServerSettings defaults = LoadServerSettings(ini);
    EXPECT_EQ(defaults.cipherKey, QStringLiteral("Quietmarblegardens!"));
    EXPECT_TRUE(defaults.makerServer.endsWith(QStringLiteral(".example")));
    EXPECT_TRUE(defaults.providerApi.endsWith(QStringLiteral(".example")));

    WriteBytes(path, "[Servers]\r\nMakerServer=http://127.0.0.1:8080\r\nCipherKey=\r\n"
                     "ProviderAPI=\"http://127.0.0.1:9090\"\r\n");
    // The [Servers] section is plain text. It has to be readable while encryption is switched on,
    // and reading it must leave that switch as it was.
    ini.setEncrypted(true);
    const ServerSettings servers = LoadServerSettings(ini);
    EXPECT_TRUE(ini.Encrypted());
    EXPECT_EQ(servers.makerServer, QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_EQ(servers.providerApi, QStringLiteral("http://127.0.0.1:9090"));
    // A key that is present but empty counts as not set, so the default applies, just as it does
    // for the support address that the section lacks. The quotes around the provider address are
    // removed.
    EXPECT_EQ(servers.cipherKey, QStringLiteral("Quietmarblegardens!"));
    EXPECT_EQ(servers.supportMail, defaults.supportMail);

    // Another cipher key changes the stored password entry, and reads it back.
    ini.setCipherKey(QStringLiteral("other key"));
    Settings settings;
    settings.setPassword(QStringLiteral("pw"));
    SaveSettings(ini, settings);
    SaveDomainList(ini, DomainList());
    EXPECT_TRUE(text().startsWith(QStringLiteral("[Servers]\r\nMakerServer=http://127.0.0.1:8080"
                                                 "\r\nCipherKey=\r\nProviderAPI=")));
    // The section name is enciphered with the key now set, so the name made with the default key
    // must not appear.
    EXPECT_FALSE(text().contains(Enc("Main", Key)));
    Settings loaded;
    LoadSettings(ini, loaded);
    EXPECT_EQ(loaded.password(), QStringLiteral("pw"));
}

} // namespace
