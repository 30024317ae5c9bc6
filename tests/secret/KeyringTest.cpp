// SPDX-License-Identifier: MIT
// The password in the desktop keyring: a Secret Service of the tests' own (python3-dbus)
// on a bus of the test's own, driven as a user would drive a keyring (locking it,
// deleting the item) through signals. Each case reads tarvio.ini to show that it holds
// neither the password nor its enciphered form once the keyring has it.
#include "EngineRig.h"
#include "EventWait.h"
#include "HostPasswords.h"
#include "KeyringSecretStore.h"
#include "PasswordKeeper.h"
#include "QtTestText.h"
#include "ServerSettings.h"
#include "SettingsStorage.h"
#include "UserHosts.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>

namespace {

const QString User = QStringLiteral("alice");
const QString Password = QStringLiteral("s3cret-Pw");

// The client's parts that keep the password, as a start of the program builds them.
struct Client
{
    explicit Client(EngineRig &rig, const QString &helper)
        : keyring(helper), keeper(rig.ini, rig.settings, rig.log, &keyring, PasswordOverride{}),
          hosts(rig.ini, rig.settings, rig.log, &keyring)
    {
        rig.store.setPasswordKeeper(&keeper);
        rig.store.setHostPasswords(&hosts);
    }
    KeyringSecretStore keyring;
    PasswordKeeper keeper;
    HostPasswords hosts;
};

class KeyringTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        bus.start(daemon,
                  {QStringLiteral("--config-file=") + QLatin1String(TARVIO_SECRETS_DIR) +
                       QStringLiteral("/session-bus.conf"),
                   QStringLiteral("--nofork"),
                   QStringLiteral("--address=unix:path=") + dir.filePath(QStringLiteral("bus"))});
        ASSERT_TRUE(bus.waitForStarted());
        ASSERT_TRUE(
            WaitUntil([this] { return QFile::exists(dir.filePath(QStringLiteral("bus"))); }, 5000));
        // Read when the session bus is first used, which is after this in each test.
        qputenv("DBUS_SESSION_BUS_ADDRESS",
                QStringLiteral("unix:path=%1").arg(dir.filePath(QStringLiteral("bus"))).toUtf8());
        ASSERT_TRUE(rig.ready()) << rig.errorString().toStdString();
        OpenSettingsFile(rig.ini, rig.iniPath());
        rig.server.setAccount(User, Password);
        rig.server.addHost(QStringLiteral("a.example"), QStringLiteral("192.0.2.1"));
    }
    void TearDown() override
    {
        client.reset();
        stopKeyring();
        if (bus.state() != QProcess::NotRunning) {
            bus.terminate();
            bus.waitForFinished();
        }
    }

    void startKeyring(const QStringList &options = {})
    {
        keyring.start(QLatin1String(TARVIO_SECRETS_DIR) + QStringLiteral("/secret_service.py"),
                      QStringList{QStringLiteral("--state"), statePath()} + options);
        ASSERT_TRUE(keyring.waitForStarted());
        ASSERT_TRUE(WaitUntil([this] { return keyring.canReadLine(); }, 10000))
            << keyring.readAllStandardError().toStdString();
        ASSERT_EQ(keyring.readLine().trimmed(), "ready");
    }
    void stopKeyring()
    {
        if (keyring.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(keyring.processId()), SIGCONT);
        keyring.terminate();
        keyring.waitForFinished();
    }
    void signalKeyring(int signal)
    {
        ASSERT_EQ(::kill(static_cast<pid_t>(keyring.processId()), signal), 0);
    }
    QString statePath() const { return dir.filePath(QStringLiteral("keyring.json")); }
    // The items the keyring holds: their secrets by the key of each.
    QMap<QString, QString> keyringItems() const
    {
        QFile file(statePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QMap<QString, QString> items;
        const QJsonArray stored = QJsonDocument::fromJson(file.readAll()).array();
        for (const QJsonValue item : stored) {
            const QJsonObject object = item.toObject();
            items.insert(object.value(QStringLiteral("attributes"))
                             .toObject()
                             .value(QStringLiteral("user"))
                             .toString(),
                         object.value(QStringLiteral("secret")).toString());
        }
        return items;
    }
    QString itemKey() const
    {
        return KeyringSecretStore::ItemKey({User, rig.iniPath(), QString()});
    }

    // A start of the program: its keeper anew, the settings loaded.
    void start(const QString &helper = QStringLiteral(TARVIO_KEYRING_HELPER))
    {
        client.reset();
        client.emplace(rig, helper);
        rig.settings.setPassword(QString());
        rig.store.LoadSettings();
    }
    bool settle() { return client->keeper.Finish(8000) && client->hosts.Finish(8000); }
    // Stores the account's password in a fresh keyring, then starts the keyring again with
    // `options`, holding what it stored.
    void storeThenRestartKeyring(const QStringList &options)
    {
        startKeyring();
        start();
        rig.settings.setUserName(User);
        rig.settings.setPassword(Password);
        rig.store.SaveSettings();
        ASSERT_TRUE(settle());
        stopKeyring();
        startKeyring(options + QStringList{QStringLiteral("--preload"), statePath()});
    }

    // The password entry as tarvio.ini holds it, and the whole file.
    PasswordEntry storedEntry()
    {
        Settings loaded;
        PasswordEntry entry = PasswordEntry::None;
        LoadSettings(rig.ini, loaded, &entry);
        return entry;
    }
    void expectNoPasswordInFile()
    {
        QFile file(rig.iniPath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        EXPECT_FALSE(text.contains(Password.toUtf8())) << text.toStdString();
        // The enciphered form, as a file that keeps the password holds it.
        clsINI other;
        QTemporaryDir scratch;
        OpenSettingsFile(other, scratch.filePath(QStringLiteral("tarvio.ini")));
        SavePasswordEntry(other, Password);
        QFile enciphered(other.INIFile());
        ASSERT_TRUE(enciphered.open(QIODevice::ReadOnly));
        const QByteArray line = enciphered.readAll().split('\n').value(1).trimmed();
        const QByteArray value = line.mid(line.indexOf('=') + 1);
        ASSERT_FALSE(value.isEmpty());
        EXPECT_FALSE(text.contains(value)) << text.toStdString();
        EXPECT_EQ(storedEntry(), PasswordEntry::Keyring);
    }
    // A user host's password through the client's HostPasswords, to its answer.
    SecretAnswer hostPassword(const std::function<void(const SecretStore::Answer &)> &call)
    {
        SecretAnswer got;
        call([&got](const SecretAnswer &answer) { got = answer; });
        EXPECT_TRUE(settle());
        return got;
    }
    static QString hostItemKey(const QString &path, const QString &host)
    {
        return KeyringSecretStore::ItemKey({{}, path, host});
    }
    void addHost(const QString &name)
    {
        UserHost host;
        host.name = name;
        host.server = QStringLiteral("members.dyn.example");
        host.user = User;
        ASSERT_TRUE(SaveUserHost(rig.ini, host).isEmpty());
    }
    QByteArray fileText() const
    {
        QFile file(rig.iniPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The password's enciphered form as a host's section would hold it.
    static QByteArray EncipheredInSection(const QString &section, const QString &password)
    {
        QTemporaryDir scratch;
        clsINI other;
        OpenSettingsFile(other, scratch.filePath(QStringLiteral("tarvio.ini")));
        SaveSectionPassword(other, section, password);
        other.setEncrypted(false);
        return other.StoredText(section, QStringLiteral("Password")).toUtf8();
    }

    // The download of the host list: the stand-in lists the hosts to the right digest only.
    bool downloads()
    {
        return rig.engine->downloadDomainList().outcome == UpdateEngine::DownloadOutcome::Replaced;
    }
    QStringList errors(int from = 0) const
    {
        QStringList found;
        const QList<StatusKind> kinds = rig.kinds(from);
        const QStringList messages = rig.messages(from);
        for (qsizetype i = 0; i < kinds.size(); ++i) {
            if (kinds.at(i) == StatusKind::Error || kinds.at(i) == StatusKind::Warning)
                found << messages.at(i);
        }
        return found;
    }

    QTemporaryDir dir;
    QProcess bus;
    QProcess keyring;
    EngineRig rig;
    std::optional<Client> client;
};

TEST_F(KeyringTest, KeepsThePasswordInTheKeyringAcrossARestart)
{
    startKeyring();
    start();
    rig.settings.setUserName(User);
    rig.settings.setPassword(Password);
    EXPECT_TRUE(rig.store.SaveSettings());
    ASSERT_TRUE(settle());
    EXPECT_EQ(keyringItems().value(itemKey()), Password);
    expectNoPasswordInFile();
    EXPECT_EQ(client->keeper.origin().source, PasswordSource::Keyring);
    // A password typed now, which the file kept only until the keyring answered, is no
    // password moved out of the file.
    EXPECT_FALSE(rig.messages().join(QLatin1Char('\n')).contains(QLatin1String("moved")));

    start();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(rig.settings.passwordPending());
    EXPECT_EQ(rig.settings.password(), Password);
    EXPECT_TRUE(downloads()) << rig.messages().join(QLatin1Char('\n')).toStdString();
    // A save of the same password leaves the keyring and the file alone.
    EXPECT_TRUE(rig.store.SaveSettings());
    EXPECT_FALSE(client->keeper.busy());
    expectNoPasswordInFile();
    EXPECT_EQ(errors(), QStringList());
}

TEST_F(KeyringTest, TheFirstSaveMovesAnEncipheredPasswordIntoTheKeyringOnce)
{
    ASSERT_TRUE(SaveAccount(rig.ini, User, Password).isEmpty());
    startKeyring();
    start();
    EXPECT_EQ(rig.settings.password(), Password); // from the file, at once
    EXPECT_EQ(client->keeper.origin().source, PasswordSource::SettingsFile);
    const int from = rig.log.count();
    EXPECT_TRUE(rig.store.SaveSettings());
    ASSERT_TRUE(settle());
    EXPECT_TRUE(rig.store.SaveSettings());
    ASSERT_TRUE(settle());
    EXPECT_EQ(rig.messages(from),
              Texts({"The password was moved from tarvio.ini into the desktop keyring."}));
    EXPECT_EQ(keyringItems().value(itemKey()), Password);
    expectNoPasswordInFile();
    EXPECT_TRUE(downloads());
}

TEST_F(KeyringTest, ALockedKeyringHoldsUpNothingAndTheDownloadGoesOnWithoutThePassword)
{
    ASSERT_NO_FATAL_FAILURE(storeThenRestartKeyring({QStringLiteral("--locked")}));

    start();
    EXPECT_TRUE(rig.settings.passwordPending());
    // The unlock prompt stays open: the read goes on behind the event loop's back.
    EXPECT_FALSE(client->keeper.Finish(500));
    EXPECT_TRUE(rig.settings.passwordPending());
    // A save meanwhile leaves the marker.
    rig.store.SaveSettings();
    EXPECT_EQ(storedEntry(), PasswordEntry::Keyring);

    rig.engine->setPasswordWait(300);
    const int from = rig.log.count();
    EXPECT_FALSE(downloads());
    EXPECT_TRUE(rig.messages(from).contains(QStringLiteral(
        "The keyring has not given the password yet; the download goes on without it.")))
        << rig.messages(from).join(QLatin1Char('\n')).toStdString();

    signalKeyring(SIGUSR2); // the user unlocks it
    ASSERT_TRUE(settle());
    EXPECT_EQ(rig.settings.password(), Password);
    EXPECT_TRUE(downloads());
    expectNoPasswordInFile();
}

TEST_F(KeyringTest, WithoutAKeyringThePasswordStaysInTheFileAndThatIsSaidOnce)
{
    struct Case
    {
        const char *name;
        bool service;
        bool frozen;
    };
    // No service on the bus at all, and one that owns the name but never answers.
    const Case cases[] = {{"no service", false, false}, {"never answers", true, true}};
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        stopKeyring();
        QFile::remove(rig.iniPath());
        if (row.service)
            startKeyring();
        if (row.frozen)
            signalKeyring(SIGSTOP);
        start();
        rig.settings.setUserName(User);
        rig.settings.setPassword(Password);
        const int from = rig.log.count();
        QElapsedTimer clock;
        clock.start();
        rig.store.SaveSettings();
        ASSERT_TRUE(settle());
        EXPECT_LT(clock.elapsed(), KeyringSecretStore::ProbeTimeoutMs + 1500);
        rig.store.SaveSettings();
        EXPECT_EQ(errors(from),
                  Texts({"The password is kept in tarvio.ini because no keyring answered."}));
        EXPECT_EQ(storedEntry(), PasswordEntry::Enciphered);
        EXPECT_EQ(client->keeper.origin().source, PasswordSource::SettingsFile);
        EXPECT_TRUE(downloads());
    }
}

TEST_F(KeyringTest, AnItemThatCannotBeReadIsSaidAndNothingIsDeleted)
{
    struct Case
    {
        const char *name;
        QStringList options;
        int signal; // sent once the item is there; 0: none
        const char *reason;
        const char *helper; // the keyring helper of the start that reads; null: the built one
    };
    const Case cases[] = {
        {"deleted behind the program's back",
         {},
         SIGUSR1,
         "the keyring holds no password for 'alice'",
         nullptr},
        {"refused", {QStringLiteral("--refuse")}, 0, "refuses to give the secret", nullptr},
        {"the keyring helper is missing", {}, 0, "did not start", "/nonexistent/tarvio-keyring"},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        stopKeyring();
        QFile::remove(statePath());
        ASSERT_NO_FATAL_FAILURE(storeThenRestartKeyring(row.options));
        if (row.signal != 0) {
            signalKeyring(row.signal);
            ASSERT_TRUE(WaitUntil([this] { return keyringItems().isEmpty(); }, 5000));
        }

        const int from = rig.log.count();
        if (row.helper != nullptr)
            start(QLatin1String(row.helper));
        else
            start();
        ASSERT_TRUE(settle());
        const QStringList said = errors(from);
        ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(said.first().startsWith(
            QStringLiteral("The password in the keyring could not be read: ")));
        EXPECT_TRUE(said.first().contains(QLatin1String(row.reason))) << said.first().toStdString();
        EXPECT_TRUE(said.first().endsWith(
            QStringLiteral("; enter it on the Settings page or with `tarvioctl login`.")));
        EXPECT_FALSE(rig.settings.passwordPending());
        EXPECT_TRUE(rig.settings.password().isEmpty());
        // Saves leave the marker: the item may come back, and nothing is deleted.
        rig.store.SaveSettings();
        EXPECT_FALSE(client->keeper.busy());
        expectNoPasswordInFile();
    }
}

TEST_F(KeyringTest, EachUserHostHasAnItemOfItsOwnBesideTheAccounts)
{
    const QString nas = QStringLiteral("nas.dyn.example");
    const QString cam = QStringLiteral("cam.dyn.example");
    const QString nasPassword = QStringLiteral("n4s-Secret");
    const QString camPassword = QStringLiteral("c4m-Secret");
    startKeyring();
    start();
    rig.settings.setUserName(User);
    rig.settings.setPassword(Password);
    rig.store.SaveSettings();
    addHost(nas);
    addHost(cam);
    const std::pair<QString, QString> logins[] = {{nas, nasPassword}, {cam, camPassword}};
    for (const std::pair<QString, QString> &login : logins) {
        EXPECT_EQ(hostPassword([&](const SecretStore::Answer &answer) {
                      client->hosts.Write(login.first, login.second, answer);
                  }).outcome,
                  SecretAnswer::Outcome::Done);
    }
    const QMap<QString, QString> items = keyringItems();
    EXPECT_EQ(items.size(), 3);
    EXPECT_EQ(items.value(itemKey()), Password);
    EXPECT_EQ(items.value(hostItemKey(rig.iniPath(), nas)), nasPassword);
    EXPECT_EQ(items.value(hostItemKey(rig.iniPath(), cam)), camPassword);
    expectNoPasswordInFile();
    const QByteArray text = fileText();
    for (const std::pair<QString, QString> &login : logins) {
        EXPECT_FALSE(text.contains(login.second.toUtf8())) << text.toStdString();
        EXPECT_FALSE(text.contains(EncipheredInSection(UserHostSection(login.first), login.second)))
            << text.toStdString();
    }

    // A new start reads them back; removing one host takes its item alone.
    start();
    EXPECT_EQ(hostPassword([&](const SecretStore::Answer &answer) {
                  client->hosts.Read(cam, answer);
              }).secret,
              camPassword);
    EXPECT_TRUE(rig.store.RemoveUserHost(nas));
    ASSERT_TRUE(settle());
    EXPECT_EQ(keyringItems().keys(), (QStringList{itemKey(), hostItemKey(rig.iniPath(), cam)}));
    EXPECT_EQ(errors(), QStringList());
}

TEST_F(KeyringTest, AKeyringThatWillNotKeepAHostsPasswordLeavesItInTheFile)
{
    const QString nas = QStringLiteral("nas.dyn.example");
    startKeyring({QStringLiteral("--refuse")});
    start();
    addHost(nas);
    EXPECT_EQ(hostPassword([&](const SecretStore::Answer &answer) {
                  client->hosts.Write(nas, Password, answer);
              }).outcome,
              SecretAnswer::Outcome::Done);
    const QStringList said = errors();
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said.first().contains(
        QLatin1String("The desktop keyring did not keep the password of the host nas.dyn.example")))
        << said.first().toStdString();
    EXPECT_TRUE(keyringItems().isEmpty());
    EXPECT_EQ(client->hosts.sourceOf(nas), PasswordSource::SettingsFile);
    EXPECT_FALSE(fileText().contains(Password.toUtf8()));
    start();
    EXPECT_EQ(hostPassword([&](const SecretStore::Answer &answer) {
                  client->hosts.Read(nas, answer);
              }).secret,
              Password);
}

} // namespace
