// SPDX-License-Identifier: MIT
// The user-added hosts' passwords against a keyring of the test's own: one that answers
// from memory, can be absent, refuse, or hold its answers back until the test lets them
// go (a keyring waiting for the user to unlock it).
#include "HostPasswords.h"
#include "ClientStore.h"
#include "DomainList.h"
#include "ServerSettings.h"
#include "Settings.h"
#include "SettingsStorage.h"
#include "StatusLog.h"
#include "TestFiles.h"
#include "UserHosts.h"

#include <QMap>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

const QString Nas = QStringLiteral("nas.dyn.example");
const QString Cam = QStringLiteral("cam.dyn.example");
const QString NasPassword = QStringLiteral("n4s-Secret");
const QString CamPassword = QStringLiteral("c4m-Secret");

class FakeKeyring : public QObject, public SecretStore
{
public:
    void Probe(std::function<void(bool)> answer) override
    {
        later([this, answer] { answer(present); });
    }
    void Read(const SecretAccount &account, Answer answer) override
    {
        later([this, key = keyOf(account), answer] {
            if (refuse)
                return answer(refused());
            SecretAnswer got;
            got.outcome =
                items.contains(key) ? SecretAnswer::Outcome::Done : SecretAnswer::Outcome::Missing;
            got.secret = items.value(key);
            answer(got);
        });
    }
    void Write(const SecretAccount &account, const QString &secret, Answer answer) override
    {
        ++writes;
        later([this, key = keyOf(account), secret, answer] {
            if (refuse)
                return answer(refused());
            items.insert(key, secret);
            answer(done());
        });
    }
    void Remove(const SecretAccount &account, Answer answer) override
    {
        later([this, key = keyOf(account), answer] {
            if (refuse)
                return answer(refused());
            SecretAnswer got = done();
            if (items.remove(key) == 0)
                got.outcome = SecretAnswer::Outcome::Missing;
            answer(got);
        });
    }

    // The item's key: a host's name, else the account's user, with the settings file.
    static QString keyOf(const SecretAccount &account)
    {
        return (account.host.isEmpty() ? QStringLiteral("user ") + account.userName
                                       : QStringLiteral("host ") + account.host) +
               QStringLiteral(" in ") + account.settingsFile;
    }
    void release()
    {
        hold = false;
        const std::vector<std::function<void()>> waiting = std::move(held);
        held.clear();
        for (const std::function<void()> &answer : waiting)
            answer();
    }

    bool present = true;
    bool refuse = false;
    bool hold = false;
    int writes = 0;
    QMap<QString, QString> items;

private:
    static SecretAnswer done()
    {
        SecretAnswer answer;
        answer.outcome = SecretAnswer::Outcome::Done;
        return answer;
    }
    static SecretAnswer refused()
    {
        SecretAnswer answer;
        answer.outcome = SecretAnswer::Outcome::Refused;
        answer.reason = QStringLiteral("the user said no");
        return answer;
    }
    void later(std::function<void()> answer)
    {
        if (hold)
            held.push_back(std::move(answer));
        else
            QTimer::singleShot(0, this, std::move(answer));
    }
    std::vector<std::function<void()>> held;
};

UserHost HostNamed(const QString &name)
{
    UserHost host;
    host.name = name;
    host.server = QStringLiteral("members.dyn.example");
    host.user = QStringLiteral("bob");
    return host;
}

class HostPasswordsTest : public IniFileTest
{
protected:
    void SetUp() override
    {
        IniFileTest::SetUp();
        OpenSettingsFile(ini, path);
        ASSERT_TRUE(SaveUserHost(ini, HostNamed(Nas)).isEmpty());
        ASSERT_TRUE(SaveUserHost(ini, HostNamed(Cam)).isEmpty());
        settings.setKeyring(1);
        use(&keyring);
    }
    void use(SecretStore *store) { passwords.emplace(ini, settings, log, store); }

    // Runs one call to its answer, which must not come inside the call.
    SecretAnswer run(const std::function<void(const SecretStore::Answer &)> &call)
    {
        std::optional<SecretAnswer> got;
        call([&got](const SecretAnswer &answer) { got = answer; });
        EXPECT_FALSE(got.has_value()) << "answered inside the call";
        EXPECT_TRUE(passwords->Finish(2000));
        return got.value_or(SecretAnswer{});
    }
    SecretAnswer write(const QString &host, const QString &password)
    {
        return run(
            [&](const SecretStore::Answer &answer) { passwords->Write(host, password, answer); });
    }
    SecretAnswer read(const QString &host)
    {
        return run([&](const SecretStore::Answer &answer) { passwords->Read(host, answer); });
    }
    SecretAnswer remove(const QString &host)
    {
        return run([&](const SecretStore::Answer &answer) { passwords->Remove(host, answer); });
    }
    PasswordEntry entryOf(const QString &host)
    {
        clsINI fresh;
        OpenSettingsFile(fresh, path);
        return LoadSectionPassword(fresh, UserHostSection(host), nullptr);
    }
    QString itemOf(const QString &host) const
    {
        return keyring.items.value(FakeKeyring::keyOf({{}, path, host}));
    }
    // The warnings and errors logged, without their times.
    QStringList warnings(int from = 0) const
    {
        QStringList found;
        for (int row = from; row < log.count(); ++row)
            if (log.at(row).kind == StatusKind::Warning || log.at(row).kind == StatusKind::Error)
                found << log.at(row).line.section(QStringLiteral(" : "), 1); // after the time
        return found;
    }
    void expectNotInTheClear()
    {
        for (const QString &secret : {NasPassword, CamPassword})
            EXPECT_FALSE(text().contains(secret)) << text().toStdString();
    }

    Settings settings;
    StatusLog log;
    FakeKeyring keyring;
    std::optional<HostPasswords> passwords;
};

} // namespace

// Without a keyring, with the file chosen, or with a keyring chosen that does not answer,
// each host's password is enciphered in its own section, exactly as the account's entry
// would be, and only the chosen-but-silent keyring is worth a warning.
TEST_F(HostPasswordsTest, WithoutTheKeyringEachHostsPasswordIsEncipheredInItsSection)
{
    struct Case
    {
        const char *name;
        bool keyring;
        int chosen;
        bool present;
        int warnings;
    };
    const Case cases[] = {{"no keyring here", false, 1, true, 0},
                          {"the file chosen", true, 0, true, 0},
                          {"no keyring answered", true, 1, false, 2}};
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        keyring.items.clear();
        keyring.present = row.present;
        settings.setKeyring(row.chosen);
        use(row.keyring ? &keyring : nullptr);
        const int from = log.count();
        EXPECT_EQ(write(Nas, NasPassword).outcome, SecretAnswer::Outcome::Done);
        EXPECT_EQ(write(Cam, CamPassword).outcome, SecretAnswer::Outcome::Done);
        EXPECT_EQ(warnings(from).size(), row.warnings)
            << warnings(from).join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(keyring.items.isEmpty());
        EXPECT_EQ(entryOf(Nas), PasswordEntry::Enciphered);
        EXPECT_EQ(passwords->sourceOf(Cam), PasswordSource::SettingsFile);
        expectNotInTheClear();

        // A new start reads each back; the account's entry is another one.
        use(row.keyring ? &keyring : nullptr);
        EXPECT_EQ(read(Nas).secret, NasPassword);
        EXPECT_EQ(read(Cam).secret, CamPassword);
        Settings account;
        LoadSettings(ini, account);
        EXPECT_TRUE(account.password().isEmpty());
    }
    // The same form as the account's entry: the same value for the same password.
    ASSERT_TRUE(SaveAccount(ini, QStringLiteral("alice"), NasPassword).isEmpty());
    ini.setEncrypted(false);
    const QString hostValue = ini.StoredText(UserHostSection(Nas), QStringLiteral("Password"));
    EXPECT_FALSE(hostValue.isEmpty());
    EXPECT_TRUE(text().count(hostValue) == 2) << text().toStdString();
}

// With the keyring chosen and answering, each host has an item of its own, the file only
// the marker; a removal takes the item and the entry, and leaves the other host alone.
TEST_F(HostPasswordsTest, InTheKeyringEachHostHasAnItemOfItsOwn)
{
    keyring.items.insert(FakeKeyring::keyOf({QStringLiteral("alice"), path, {}}),
                         QStringLiteral("account"));
    EXPECT_EQ(write(Nas, NasPassword).outcome, SecretAnswer::Outcome::Done);
    EXPECT_EQ(write(Cam, CamPassword).outcome, SecretAnswer::Outcome::Done);
    EXPECT_EQ(itemOf(Nas), NasPassword);
    EXPECT_EQ(itemOf(Cam), CamPassword);
    EXPECT_EQ(keyring.items.size(), 3);
    EXPECT_EQ(entryOf(Nas), PasswordEntry::Keyring);
    EXPECT_EQ(passwords->sourceOf(Cam), PasswordSource::Keyring);
    expectNotInTheClear();
    EXPECT_TRUE(text().contains(QLatin1String("[Host nas.dyn.example]"))) << text().toStdString();

    // Any letter case names the same host.
    EXPECT_EQ(read(Nas.toUpper()).secret, NasPassword);
    EXPECT_EQ(remove(Nas).outcome, SecretAnswer::Outcome::Done);
    EXPECT_EQ(entryOf(Nas), PasswordEntry::None);
    EXPECT_EQ(read(Nas).outcome, SecretAnswer::Outcome::Missing);
    EXPECT_EQ(keyring.items.size(), 2);
    EXPECT_EQ(read(Cam).secret, CamPassword);
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(QLatin1Char('\n')).toStdString();
}

// The file keeps a password until the keyring has confirmed it: while the keyring waits it
// is enciphered in the file (a read meanwhile waits its turn and gets the new one); a
// keyring that refuses leaves it there with a warning.
TEST_F(HostPasswordsTest, TheFileKeepsThePasswordUntilTheKeyringHasIt)
{
    EXPECT_EQ(write(Nas, QStringLiteral("old")).outcome, SecretAnswer::Outcome::Done);
    keyring.hold = true;
    std::optional<SecretAnswer> written;
    std::optional<SecretAnswer> readBack;
    passwords->Write(Nas, NasPassword, [&](const SecretAnswer &answer) { written = answer; });
    passwords->Read(Nas, [&](const SecretAnswer &answer) { readBack = answer; });
    EXPECT_FALSE(passwords->Finish(200));
    EXPECT_EQ(entryOf(Nas), PasswordEntry::Enciphered);
    HostPasswords fileOnly(ini, settings, log, nullptr);
    std::optional<SecretAnswer> fromFile;
    fileOnly.Read(Nas, [&](const SecretAnswer &answer) { fromFile = answer; });
    EXPECT_TRUE(fileOnly.Finish(2000));
    EXPECT_EQ(fromFile.value_or(SecretAnswer{}).secret, NasPassword);
    EXPECT_FALSE(readBack.has_value());
    keyring.release();
    ASSERT_TRUE(passwords->Finish(2000));
    EXPECT_EQ(written.value_or(SecretAnswer{}).outcome, SecretAnswer::Outcome::Done);
    EXPECT_EQ(readBack.value_or(SecretAnswer{}).secret, NasPassword);
    EXPECT_EQ(entryOf(Nas), PasswordEntry::Keyring);

    keyring.refuse = true;
    EXPECT_EQ(write(Nas, CamPassword).outcome, SecretAnswer::Outcome::Done);
    EXPECT_EQ(warnings(), QStringList{QStringLiteral(
                              "The desktop keyring did not keep the password of the host "
                              "nas.dyn.example (the user said no); it is kept in tarvio.ini.")});
    EXPECT_EQ(entryOf(Nas), PasswordEntry::Enciphered);
    keyring.refuse = false;
    EXPECT_EQ(read(Nas).secret, CamPassword);
}

// A password the file kept while no keyring answered moves at the first read that finds
// one; a keyring that will not take it leaves it in the file unsaid and is asked once a run.
TEST_F(HostPasswordsTest, AFileKeptPasswordMovesIntoTheKeyringAtARead)
{
    keyring.present = false;
    ASSERT_EQ(write(Nas, NasPassword).outcome, SecretAnswer::Outcome::Done);
    ASSERT_EQ(write(Cam, CamPassword).outcome, SecretAnswer::Outcome::Done);
    keyring.present = true;
    keyring.refuse = true;
    const int from = log.count();
    EXPECT_EQ(read(Cam).secret, CamPassword);
    EXPECT_EQ(read(Cam).secret, CamPassword);
    EXPECT_EQ(keyring.writes, 1);
    EXPECT_EQ(entryOf(Cam), PasswordEntry::Enciphered);
    EXPECT_EQ(warnings(from), QStringList());

    keyring.refuse = false;
    EXPECT_EQ(read(Nas).secret, NasPassword);
    EXPECT_EQ(itemOf(Nas), NasPassword);
    EXPECT_EQ(entryOf(Nas), PasswordEntry::Keyring);
    EXPECT_TRUE(
        log.at(log.count() - 1)
            .line.endsWith(QLatin1String("The password of the host nas.dyn.example was "
                                         "moved from tarvio.ini into the desktop keyring.")));
    EXPECT_FALSE(text().contains(NasPassword));
    EXPECT_EQ(read(Nas).secret, NasPassword);
}

// An item that cannot be read is said in the answer and left as it is, marker included.
TEST_F(HostPasswordsTest, AnItemThatCannotBeReadIsSaidAndLeftAlone)
{
    ASSERT_EQ(write(Nas, NasPassword).outcome, SecretAnswer::Outcome::Done);
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        SecretAnswer::Outcome outcome;
        const char *reason;
    };
    const Case cases[] = {
        {"refused", [this] { keyring.refuse = true; }, SecretAnswer::Outcome::Refused,
         "could not be read: the user said no"},
        {"no keyring answers", [this] { keyring.present = false; }, SecretAnswer::Outcome::Refused,
         "no keyring answered"},
        {"no keyring here", [this] { use(nullptr); }, SecretAnswer::Outcome::Refused,
         "there is no keyring here"},
        {"the item is gone", [this] { keyring.items.clear(); }, SecretAnswer::Outcome::Missing,
         "the keyring holds no password for the host nas.dyn.example"},
    };
    const QByteArray before = ReadBytes(path);
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        use(&keyring);
        keyring.refuse = false;
        keyring.present = true;
        keyring.items.insert(FakeKeyring::keyOf({{}, path, Nas}), NasPassword);
        row.arrange();
        const SecretAnswer got = read(Nas);
        EXPECT_EQ(got.outcome, row.outcome);
        EXPECT_TRUE(got.secret.isEmpty());
        EXPECT_TRUE(got.reason.contains(QLatin1String(row.reason))) << got.reason.toStdString();
        EXPECT_EQ(ReadBytes(path), before);
    }
}

// A removal that the keyring refuses is said, and its item stays where it is.
// Bad names and hosts without a section are refused and write nothing.
TEST_F(HostPasswordsTest, RefusalsAreSaidAndWriteNothingOfTheirOwn)
{
    ASSERT_EQ(write(Nas, NasPassword).outcome, SecretAnswer::Outcome::Done);
    keyring.refuse = true;
    const SecretAnswer refused = remove(Nas);
    EXPECT_EQ(refused.outcome, SecretAnswer::Outcome::Refused);
    EXPECT_TRUE(refused.reason.contains(QLatin1String("did not remove")))
        << refused.reason.toStdString();
    EXPECT_EQ(itemOf(Nas), NasPassword);

    const QByteArray before = ReadBytes(path);
    for (const QString &name :
         {QStringLiteral("gone.dyn.example"), QStringLiteral("a]b"), QStringLiteral("")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(write(name, NasPassword).outcome, SecretAnswer::Outcome::Refused);
    }
    EXPECT_EQ(ReadBytes(path), before);

    // Removing a host takes its password along, wherever it is kept.
    keyring.refuse = false;
    ASSERT_EQ(write(Cam, CamPassword).outcome, SecretAnswer::Outcome::Done);
    DomainList domains;
    ClientStore store(ini, settings, domains, log);
    store.setHostPasswords(&*passwords);
    ASSERT_TRUE(store.LoadUserHosts());
    ASSERT_TRUE(store.RemoveUserHost(Cam));
    ASSERT_TRUE(passwords->Finish(2000));
    EXPECT_TRUE(itemOf(Cam).isEmpty());
    EXPECT_FALSE(text().contains(QLatin1String("cam.dyn.example"))) << text().toStdString();
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(QLatin1Char('\n')).toStdString();
}
