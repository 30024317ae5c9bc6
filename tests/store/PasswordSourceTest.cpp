// SPDX-License-Identifier: MIT
// A password handed in from outside: a systemd credential or TARVIO_PASSWORD_FILE, read
// first, used in place of the stored one and never written back; and the keyring marker
// as a reader that knows no marker finds it.
#include "PasswordSource.h"
#include "ClientStore.h"
#include "DomainList.h"
#include "PasswordKeeper.h"
#include "ServerSettings.h"
#include "Settings.h"
#include "SettingsStorage.h"
#include "StatusLog.h"
#include "clsINI.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Fixture whose files all live in a temporary directory. Each test gets its own fixture object and
// so its own directory, which is removed with it; only steps within one test can see each other's
// files.
class PasswordSourceTest : public ::testing::Test
{
protected:
    // Opening with WriteOnly truncates, so a second call with the same name replaces the content.
    // The file is flushed and closed when the function returns, so a reader of the returned path
    // sees every byte. A folder within the name must exist already, as QFile creates none.
    QString write(const QString &name, const QByteArray &bytes)
    {
        QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(PasswordSourceTest, APasswordFileGivesItsFirstLineOrSaysWhyNot)
{
    struct Case
    {
        const char *name;
        // A null array and an empty one are different cases: QByteArray() leaves the file out,
        // while "" creates a file of zero bytes.
        QByteArray bytes; // null: no file
        const char *password;
        const char *problem; // part of the sentence; empty: none
    };
    // 1,048,576 bytes without a line end. Alone it is a first line beyond the 4096-byte limit;
    // after "s3cret\n" it must not matter, which shows that the limit applies to the first line
    // and not to the file.
    const QByteArray megabyte(qsizetype{1024} * 1024, 'x');
    // In the last row the byte E4 would open a three-byte UTF-8 sequence, but the "s" after it is
    // no continuation byte, so decoding has to fail.
    const Case cases[] = {
        {"one line", "s3cret\n", "s3cret", ""},
        {"no line end", "s3cret", "s3cret", ""},
        {"CR LF", "s3cret\r\nsecond line\r\n", "s3cret", ""},
        {"blanks kept", " pass word \n", " pass word ", ""},
        {"UTF-8", "p\xc3\xa4ss\n", "p\u00e4ss", ""},
        {"missing", QByteArray(), "", "cannot be read"},
        {"empty", "", "", "holds no password on its first line"},
        {"empty first line", "\nsecond\n", "", "holds no password on its first line"},
        {"1 MB on one line", megabyte, "", "is longer than 4096 bytes"},
        {"short line, then 1 MB", "s3cret\n" + megabyte, "s3cret", ""},
        {"no UTF-8", "p\xe4ss\n", "", "is not UTF-8 text"},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const QString path = row.bytes.isNull() ? dir.filePath(QStringLiteral("absent"))
                                                : write(QStringLiteral("password"), row.bytes);
        // Declared anew for each row, so a sentence left by an earlier row cannot satisfy this
        // one.
        QString problem;
        EXPECT_EQ(ReadPasswordFile(path, &problem), QString::fromUtf8(row.password));
        // The empty case needs its own branch: every string contains the empty string, so the
        // check below would pass whatever the problem said.
        if (*row.problem == '\0')
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
        else
            EXPECT_TRUE(problem.contains(QLatin1String(row.problem))) << problem.toStdString();
    }
    // Not readable, also for root: a folder in the file's place.
    QString problem;
    EXPECT_EQ(ReadPasswordFile(dir.path(), &problem), QString());
    EXPECT_TRUE(problem.contains(QLatin1String("cannot be read"))) << problem.toStdString();
}

TEST_F(PasswordSourceTest, TheCredentialComesFirstThenThePasswordFile)
{
    const QString file = write(QStringLiteral("pw"), "from-file\n");
    // Both folders have to exist before the credential is written into one of them.
    QDir(dir.path()).mkdir(QStringLiteral("creds"));
    QDir(dir.path()).mkdir(QStringLiteral("empty-creds"));
    write(QStringLiteral("creds/password"), "from-credential");
    const QString creds = dir.filePath(QStringLiteral("creds"));
    const QString none = dir.filePath(QStringLiteral("empty-creds"));

    // Starts out empty instead of copying the process environment, so variables set where the
    // tests run have no influence.
    QProcessEnvironment env;
    EXPECT_EQ(FindPasswordOverride(env).source, PasswordSource::None);
    env.insert(QStringLiteral("TARVIO_PASSWORD_FILE"), file);
    EXPECT_EQ(FindPasswordOverride(env).password, QStringLiteral("from-file"));
    // A service without a password credential still has the folder.
    env.insert(QStringLiteral("CREDENTIALS_DIRECTORY"), none);
    EXPECT_EQ(FindPasswordOverride(env).source, PasswordSource::PasswordFile);
    // Replaces the empty folder while TARVIO_PASSWORD_FILE stays set. Both sources are now
    // available, so the result shows which one wins.
    env.insert(QStringLiteral("CREDENTIALS_DIRECTORY"), creds);
    const PasswordOverride found = FindPasswordOverride(env);
    EXPECT_EQ(found.source, PasswordSource::Credential);
    EXPECT_EQ(found.password, QStringLiteral("from-credential"));
    EXPECT_EQ(found.path, QDir(creds).filePath(QStringLiteral("password")));
}

TEST_F(PasswordSourceTest, AHandedInPasswordWinsAndIsNeverWrittenBack)
{
    clsINI ini;
    const QString path = dir.filePath(QStringLiteral("tarvio.ini"));
    OpenSettingsFile(ini, path);
    ASSERT_TRUE(SaveAccount(ini, QStringLiteral("alice"), QStringLiteral("stored")).isEmpty());
    // Reading inside a lambda closes the file before any store writes to it.
    const QByteArray before = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    struct Case
    {
        const char *name;
        QByteArray file; // null: the file is missing
        const char *password;
        PasswordSource source;
    };
    // Both rows work on the same settings file, so the second finds "stored" only if the save in
    // the first left that entry intact.
    const Case cases[] = {
        {"a good file", "handed-in\n", "handed-in", PasswordSource::PasswordFile},
        {"a missing file", QByteArray(), "stored", PasswordSource::SettingsFile},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        QProcessEnvironment env;
        const QString file = row.file.isNull() ? dir.filePath(QStringLiteral("absent"))
                                               : write(QStringLiteral("pw"), row.file);
        env.insert(QStringLiteral("TARVIO_PASSWORD_FILE"), file);
        Settings settings;
        DomainList domains;
        // A new log for each row, so the count below covers this row's messages alone.
        StatusLog log;
        ClientStore store(ini, settings, domains, log);
        PasswordKeeper keeper(ini, settings, log, nullptr, FindPasswordOverride(env));
        // The keeper has to be attached before the load, which is where the handed-in password
        // takes the stored one's place in the settings.
        store.setPasswordKeeper(&keeper);
        EXPECT_TRUE(store.LoadSettings());
        EXPECT_EQ(settings.password(), QString::fromUtf8(row.password));
        EXPECT_EQ(keeper.origin().source, row.source);
        // A missing file is said, and the stored password serves.
        EXPECT_EQ(log.count(), row.file.isNull() ? 1 : 0);
        // Saves while the settings still hold the handed-in password, the moment at which it could
        // reach the file.
        EXPECT_TRUE(store.SaveSettings());
        QFile after(path);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        const QByteArray text = after.readAll();
        EXPECT_FALSE(text.contains("handed-in"));
        // The comparison ends where the [Main] section begins, so the save may rewrite what
        // follows; the password is checked by value below.
        EXPECT_TRUE(text.startsWith(before.left(before.indexOf("\n[Main]")))) << text.toStdString();
        Settings reloaded;
        // Loads without a keeper, so the result comes from the file alone. This also covers an
        // enciphered copy of the handed-in password, which the search for its clear text would not
        // find.
        LoadSettings(ini, reloaded);
        EXPECT_EQ(reloaded.password(), QStringLiteral("stored"));
    }
}

TEST_F(PasswordSourceTest, TheKeyringMarkerReadsAsAnEmptyPasswordWithoutTheKeeper)
{
    clsINI ini;
    OpenSettingsFile(ini, dir.filePath(QStringLiteral("tarvio.ini")));
    ASSERT_TRUE(SaveAccount(ini, QStringLiteral("alice"), QStringLiteral("s3cret")).isEmpty());
    // Saved after the account, so the marker takes the place of a real password while the user
    // name stays.
    ASSERT_TRUE(SaveKeyringMarker(ini).isEmpty());
    Settings settings;
    // Starts as None, so the Keyring value expected below can only come from the load.
    PasswordEntry entry = PasswordEntry::None;
    EXPECT_TRUE(LoadSettings(ini, settings, &entry).isEmpty());
    EXPECT_EQ(entry, PasswordEntry::Keyring);
    // What a release that knows no marker reads: the value without its quotes.
    EXPECT_EQ(settings.password(), QString());
    EXPECT_EQ(settings.userName(), QStringLiteral("alice"));
    // A direct read of the entry with encryption switched on must also give an empty text, not the
    // marker mistaken for a password.
    ini.setEncrypted(true);
    EXPECT_EQ(ini.GetKeyValue(QStringLiteral("Main"), QStringLiteral("Password")), QString());
}

} // namespace
