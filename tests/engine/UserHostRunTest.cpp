// SPDX-License-Identifier: MIT
#include "EngineFixture.h"

#include "HostPasswords.h"

#include <QTimer>
#include <QUrlQuery>

namespace {

const QString Account = QStringLiteral("acct");
const QString AccountPassword = QStringLiteral("pa:ss word");
constexpr qint64 HalfHour = qint64{30} * 60;

} // namespace

// Hosts the user added, at the stand-in's dyndns2 and custom URL paths, on a clock the
// test moves.
class UserHostRunTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        engine->setClock([this] { return now; });
        store.setHostPasswords(&passwords);
        server.setDyndnsAccount(Account, AccountPassword);
        detect(); // current IP: RemoteIP
    }

    UserHost dyndnsHost(const QString &name) const
    {
        UserHost host;
        host.name = name;
        host.protocol = UserHost::Protocol::Dyndns2;
        host.server = server.baseUrl();
        host.user = Account;
        return host;
    }
    UserHost urlHost(const QString &name, const QString &urlTemplate) const
    {
        UserHost host;
        host.name = name;
        host.protocol = UserHost::Protocol::Url;
        host.urlTemplate = urlTemplate;
        return host;
    }
    // Adds the hosts, confirmed at OldIP before, each in its section of tarvio.ini with
    // the account's password kept for those with a login.
    void addHosts(const QList<UserHost> &hosts)
    {
        QList<UserHostEntry> entries;
        for (const UserHost &host : hosts) {
            UserHostEntry entry;
            entry.host = host;
            entry.confirmedIPv4 = OldIP;
            entries << entry;
            if (host.protocol == UserHost::Protocol::Dyndns2)
                server.addDyndnsHost(host.name);
        }
        store.userHosts().reset(entries);
        for (int row = 0; row < store.userHosts().count(); ++row) {
            ASSERT_TRUE(store.SaveUserHost(row));
            if (!hosts.at(row).user.isEmpty())
                keepPassword(hosts.at(row).name, AccountPassword);
        }
    }
    void keepPassword(const QString &host, const QString &password)
    {
        std::optional<SecretAnswer> kept;
        passwords.Write(host, password, [&kept](const SecretAnswer &answer) { kept = answer; });
        ASSERT_TRUE(passwords.Finish(5000));
        ASSERT_TRUE(kept && kept->outcome == SecretAnswer::Outcome::Done);
    }
    const UserHostEntry &host(const QString &name) const
    {
        return store.userHosts().at(store.userHosts().indexOfName(name));
    }
    // The dyndns2 requests sent: their hostname lists.
    QStringList dyndnsRequests() const
    {
        QStringList lists;
        for (const StandinRequest &request : requestsTo(QStringLiteral("/nic/update"))) {
            const QUrlQuery query(request.target.section(QLatin1Char('?'), 1));
            if (query.hasQueryItem(QStringLiteral("hostname")))
                lists << query.queryItemValue(QStringLiteral("hostname"), QUrl::FullyDecoded);
        }
        return lists;
    }
    bool logged(const QString &text) const { return newMessages().contains(text); }

    QDateTime now = QDateTime(QDate(2027, 1, 3), QTime(12, 0), Qt::UTC);
    HostPasswords passwords{ini, settings, log, nullptr};
};

// Every dyndns2 answer in one request for the hosts of one login: each host takes its own
// line, a refusal stops only its host, trouble on the provider's side waits half an hour
// (911 comes with a 500), and the next check sends none of them.
TEST_F(UserHostRunTest, EachDyndns2AnswerDecidesItsOwnHost)
{
    struct Case
    {
        const char *name;
        const char *word; // nullptr: the stand-in's "good"
        int status;
        HostOutcome outcome;
        const char *entry; // the entry that tells how it ended
    };
    const Case cases[] = {
        {"good.example", nullptr, 200, HostOutcome::Updated,
         "Update of 'good.example' successful."},
        {"same.example", "nochg", 200, HostOutcome::Updated,
         "'same.example' already pointed at 203.0.113.7 (nochg)."},
        {"busy.example", "911", 500, HostOutcome::Refused,
         "'busy.example' not updated: the provider has trouble on its side (911). Tried again "
         "after %1."},
        {"dns.example", "dnserr", 200, HostOutcome::Refused,
         "'dns.example' not updated: the provider's name servers failed (dnserr). Tried again "
         "after %1."},
        {"auth.example", "badauth", 200, HostOutcome::Stopped,
         "'auth.example' stopped: the provider refused the user name or password (badauth). It "
         "is not sent again until it is changed or checked again."},
        {"donator.example", "!donator", 200, HostOutcome::Stopped, nullptr},
        {"fqdn.example", "notfqdn", 200, HostOutcome::Stopped, nullptr},
        {"nohost.example", "nohost", 200, HostOutcome::Stopped,
         "'nohost.example' stopped: the provider knows no such host in this account (nohost). "
         "It is not sent again until it is changed or checked again."},
        {"num.example", "numhost", 200, HostOutcome::Stopped, nullptr},
        {"abuse.example", "abuse", 200, HostOutcome::Stopped, nullptr},
        {"agent.example", "badagent", 200, HostOutcome::Stopped, nullptr},
        {"sys.example", "badsys", 200, HostOutcome::Stopped, nullptr},
        {"odd.example", "hello", 200, HostOutcome::Refused,
         "'odd.example' not updated: the provider's answer \"hello\" is not one of the "
         "protocol's (HTTP 500). Tried again after %1."},
    };
    QList<UserHost> hosts;
    QStringList names;
    for (const Case &c : cases) {
        hosts << dyndnsHost(QLatin1String(c.name));
        names << QLatin1String(c.name);
    }
    UserHost off = dyndnsHost(QStringLiteral("off.example"));
    off.enabled = false;
    hosts << off;
    addHosts(hosts);
    for (const Case &c : cases) {
        if (c.word)
            server.setDyndnsAnswer(QLatin1String(c.name), QLatin1String(c.word), c.status);
    }

    const UpdateEngine::RunResult run = engine->UpdateAllIPs(false);

    EXPECT_EQ(dyndnsRequests(), QStringList(names.join(QLatin1Char(','))));
    const QString later =
        now.addSecs(HalfHour).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    ASSERT_EQ(run.hosts.size(), int(std::size(cases)));
    int stopped = 0;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const UserHostEntry &entry = host(QLatin1String(c.name));
        EXPECT_EQ(entry.state.outcome, c.outcome);
        EXPECT_EQ(entry.status, HostStatusText(c.outcome));
        EXPECT_EQ(entry.state.lastAttempt, now);
        const bool updated = c.outcome == HostOutcome::Updated;
        EXPECT_EQ(entry.confirmedIPv4, updated ? RemoteIP : OldIP);
        EXPECT_EQ(entry.state.nextAttempt,
                  c.outcome == HostOutcome::Refused ? now.addSecs(HalfHour) : QDateTime());
        EXPECT_EQ(entry.state.answer.contains(QLatin1String(c.word ? c.word : "-")), !updated);
        if (c.entry) {
            const QString text = QString::fromLatin1(c.entry).replace(QLatin1String("%1"), later);
            EXPECT_TRUE(logged(text)) << newMessages().join(QLatin1Char('\n')).toStdString();
        }
        EXPECT_EQ(run.hosts.at(i).host, QLatin1String(c.name));
        EXPECT_EQ(run.hosts.at(i).outcome, updated ? UpdateEngine::UpdateOutcome::Updated
                                                   : UpdateEngine::UpdateOutcome::Refused);
        stopped += c.outcome == HostOutcome::Stopped;
    }
    EXPECT_EQ(stopped, 8);
    EXPECT_EQ(host(QStringLiteral("off.example")).state.outcome, HostOutcome::None);
    EXPECT_EQ(engine->health().hostsNotUpdated, int(std::size(cases)) - 2);
    ASSERT_EQ(seen->balloons.size(), 1);
    EXPECT_TRUE(seen->balloons.at(0).message.startsWith(
        QStringLiteral("Current IP: 203.0.113.7\r\n\r\nUpdated: good.example same.example \r\n"
                       "\r\nNot updated: busy.example dns.example auth.example")));
    EXPECT_EQ(seen->balloons.at(0).icon, UpdateEngine::BalloonIcon::Warning);

    // Ten minutes on: the updated hosts are up to date, the refused ones wait and the
    // stopped ones stay so; nothing goes out, not even in a run.
    now = now.addSecs(HalfHour / 3);
    server.clearRequests();
    markLog();
    engine->checkNow();
    EXPECT_TRUE(dyndnsRequests().isEmpty());
    engine->UpdateAllIPs(false);
    EXPECT_TRUE(dyndnsRequests().isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("No update needed for 'good.example'")));
    EXPECT_TRUE(logged(QStringLiteral("'auth.example' stays stopped: the provider refused the "
                                      "user name or password (badauth). It is sent again once "
                                      "it is changed or checked again, or by \"Update Now\".")));

    // Half an hour after the attempt the refused ones go again, the stopped ones still not.
    now = now.addSecs(HalfHour * 2 / 3);
    engine->checkNow();
    EXPECT_EQ(dyndnsRequests(),
              QStringList(QStringLiteral("busy.example,dns.example,odd.example")));

    // A stopped host checked again goes at once.
    server.clearRequests();
    server.setDyndnsAnswer(QStringLiteral("auth.example"), QString());
    const int row = store.userHosts().indexOfName(QStringLiteral("auth.example"));
    store.userHosts().setEnabled(row, false);
    store.userHosts().setEnabled(row, true);
    EXPECT_EQ(dyndnsRequests(), QStringList(QStringLiteral("auth.example")));
    EXPECT_EQ(host(QStringLiteral("auth.example")).state.outcome, HostOutcome::Updated);
    // One the user changed goes at the next check.
    server.clearRequests();
    UserHost changed = host(QStringLiteral("nohost.example")).host;
    changed.server = server.baseUrl() + QStringLiteral("/nic/update");
    store.userHosts().change(store.userHosts().indexOfName(changed.name), changed);
    engine->checkNow();
    EXPECT_EQ(dyndnsRequests(), QStringList(QStringLiteral("nohost.example")));
    // "Update Now" sends every host; the changed one's server is another text now.
    server.clearRequests();
    engine->updateNow();
    names.removeOne(QStringLiteral("nohost.example"));
    EXPECT_EQ(dyndnsRequests(),
              QStringList({names.join(QLatin1Char(',')), QStringLiteral("nohost.example")}));
}

// A "nochg" to a request that changed the address is unexpected: the second in a row
// warns, since providers block clients that keep sending what they have.
TEST_F(UserHostRunTest, AnUnexpectedNochgTwiceInARowWarns)
{
    const QString warning = QStringLiteral(
        "The provider answered \"nochg\" for 'home.example' again although the address had "
        "changed: providers take a client that keeps sending an unchanged address for an "
        "abusive one. Is another client updating this host?");
    addHosts({dyndnsHost(QStringLiteral("home.example"))});
    server.setDyndnsAnswer(QStringLiteral("home.example"), QStringLiteral("nochg"));

    engine->UpdateAllIPs(false);
    EXPECT_EQ(host(QStringLiteral("home.example")).unexpectedUnchanged, 1);
    EXPECT_FALSE(logged(warning));
    EXPECT_EQ(host(QStringLiteral("home.example")).confirmedIPv4, RemoteIP);

    server.setIpAnswer(QStringLiteral("203.0.113.8"));
    markLog();
    engine->checkNow();
    EXPECT_EQ(dyndnsRequests().size(), 2);
    EXPECT_EQ(host(QStringLiteral("home.example")).unexpectedUnchanged, 2);
    EXPECT_TRUE(logged(warning)) << newMessages().join(QLatin1Char('\n')).toStdString();

    // A "good" ends the row.
    server.setDyndnsAnswer(QStringLiteral("home.example"), QString());
    server.setIpAnswer(QStringLiteral("203.0.113.9"));
    engine->checkNow();
    EXPECT_EQ(host(QStringLiteral("home.example")).unexpectedUnchanged, 0);
}

// A wrong password gets one "badauth" with a 401 for the request: every host of that
// login stops. A host of another login goes in a request of its own; one whose password
// is not kept goes nowhere and is tried at the next check.
TEST_F(UserHostRunTest, AWrongLoginStopsEveryHostOfItsRequest)
{
    UserHost other = dyndnsHost(QStringLiteral("other.example"));
    other.user = QStringLiteral("someone");
    addHosts(
        {dyndnsHost(QStringLiteral("a.example")), dyndnsHost(QStringLiteral("b.example")), other});
    server.setDyndnsAccount(Account, QStringLiteral("another"));
    // A login without a kept password sends nothing.
    ASSERT_TRUE(store.userHosts().add(dyndnsHost(QStringLiteral("nopass.example"))));

    engine->UpdateAllIPs(false);

    EXPECT_EQ(dyndnsRequests(), Texts({"a.example,b.example", "other.example"}));
    EXPECT_EQ(host(QStringLiteral("nopass.example")).state.outcome, HostOutcome::NotReached);
    EXPECT_EQ(host(QStringLiteral("nopass.example")).state.answer,
              QStringLiteral("no password is kept for the user name acct"));
    for (const char *name : {"a.example", "b.example", "other.example"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(host(QLatin1String(name)).state.outcome, HostOutcome::Stopped);
        EXPECT_EQ(host(QLatin1String(name)).state.answer,
                  QStringLiteral("the provider refused the user name or password (badauth)"));
    }
}

// A custom update URL: the rule's words on a 2xx status confirm, a refused token stops the
// host, anything else waits its turn, and a server without an answer leaves the host to the
// next check. A rule that cannot be read sends nothing.
TEST_F(UserHostRunTest, EachCustomUrlAnswerDecidesItsHost)
{
    StandinServer silent;
    ASSERT_TRUE(silent.start());
    silent.setMode(QStringLiteral("/custom/update"), StandinMode::Hang);
    const QString path = QStringLiteral("/custom/update?token=%1&ip={address}");
    struct Case
    {
        const char *what;
        const char *token;
        const char *success;
        const char *answer;
        int status;
        HostOutcome outcome;
        const char *stored; // the state's answer
        int requests;
    };
    const Case cases[] = {
        {"default words", "t0k", "", "OK", 200, HostOutcome::Updated, "", 1},
        {"an expression", "t0k", "/^updated\\b/", "updated to 203.0.113.7", 200,
         HostOutcome::Updated, "", 1},
        {"other words", "t0k", "", "KO", 200, HostOutcome::Refused,
         "the provider's answer \"KO\" does not say success (HTTP 200)", 1},
        {"an error status", "t0k", "", "OK", 503, HostOutcome::Refused,
         "the provider's answer \"OK\" does not say success (HTTP 503)", 1},
        {"a wrong token", "wrong", "", "OK", 200, HostOutcome::Stopped,
         "the provider refused the login or token (HTTP 401)", 1},
        {"a broken rule", "t0k", "/(/", "OK", 200, HostOutcome::Stopped,
         "the success words cannot be read: ", 0},
        {"no answer", nullptr, "", "OK", 200, HostOutcome::NotReached, "", 1},
    };
    server.setCustomToken(QStringLiteral("t0k"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString base = c.token ? server.baseUrl() : silent.baseUrl();
        UserHost custom = urlHost(QStringLiteral("custom.example"),
                                  base + path.arg(QLatin1String(c.token ? c.token : "t0k")));
        custom.success = QLatin1String(c.success);
        addHosts({custom});
        server.setCustomAnswer(QLatin1String(c.answer), c.status);
        server.clearRequests();
        silent.clearRequests();

        engine->UpdateAllIPs(false);

        const UserHostEntry &entry = host(QStringLiteral("custom.example"));
        EXPECT_EQ(entry.state.outcome, c.outcome);
        EXPECT_EQ(entry.state.answer.left(qstrlen(c.stored)), QLatin1String(c.stored));
        EXPECT_EQ(entry.confirmedIPv4, c.outcome == HostOutcome::Updated ? RemoteIP : OldIP);
        const QList<StandinRequest> sent = (c.token ? server : silent).requests();
        ASSERT_EQ(sent.size(), c.requests);
        if (c.requests) {
            EXPECT_EQ(sent.at(0).target, path.arg(QLatin1String(c.token ? c.token : "t0k"))
                                             .replace(QStringLiteral("{address}"), RemoteIP));
        }
    }
    // The host without an answer goes at the next check.
    silent.setMode(QStringLiteral("/custom/update"), StandinMode::Normal);
    engine->checkNow();
    EXPECT_EQ(host(QStringLiteral("custom.example")).state.outcome, HostOutcome::Updated);
}

// A URL's token kept as the host's password: it goes into the request where "{password}"
// stands and nowhere into tarvio.ini; without it nothing is sent.
TEST_F(UserHostRunTest, AUrlTakesItsTokenFromThePasswordStore)
{
    const QString path = QStringLiteral("/custom/update?token={password}&ip={address}");
    server.setCustomToken(QStringLiteral("t0k&1"));
    addHosts({urlHost(QStringLiteral("custom.example"), server.baseUrl() + path)});

    engine->UpdateAllIPs(false);
    EXPECT_EQ(host(QStringLiteral("custom.example")).state.outcome, HostOutcome::NotReached);
    EXPECT_EQ(host(QStringLiteral("custom.example")).state.answer,
              QStringLiteral("no password is kept for the URL's {password}"));
    EXPECT_TRUE(requestsTo(QStringLiteral("/custom/update")).isEmpty());

    keepPassword(QStringLiteral("custom.example"), QStringLiteral("t0k&1"));
    engine->UpdateAllIPs(false);
    EXPECT_EQ(host(QStringLiteral("custom.example")).state.outcome, HostOutcome::Updated);
    const QList<StandinRequest> sent = requestsTo(QStringLiteral("/custom/update"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.at(0).target, QStringLiteral("/custom/update?token=t0k%261&ip=") + RemoteIP);
    QFile file(iniPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("t0k"));
}

// The confirmed address is kept in tarvio.ini after every run: a client started again on
// the same file sends a user host nothing while the address stays, even in the forced run
// of the start sequence for the provider's hosts, and sends it once the address moved.
TEST_F(UserHostRunTest, TheConfirmedAddressOutlivesARestart)
{
    addHosts({dyndnsHost(QStringLiteral("home.example"))});
    ASSERT_TRUE(store.SaveUserHost(0));
    engine->UpdateAllIPs(false);
    ASSERT_EQ(dyndnsRequests().size(), 1);
    server.clearRequests();

    // A second client on the same tarvio.ini, as after a restart.
    struct Restarted
    {
        explicit Restarted(EngineRig &rig) : engine(rig.http, rig.resolver, log, store)
        {
            ini.setINIFile(rig.iniPath());
            store.LoadUserHosts();
            store.setHostPasswords(&passwords);
            engine.setServers({rig.server.baseUrl(), rig.server.baseUrl()});
        }
        clsINI ini;
        Settings settings;
        DomainList domains;
        StatusLog log;
        ClientStore store{ini, settings, domains, log};
        HostPasswords passwords{ini, settings, log, nullptr};
        UpdateEngine engine;
    };
    {
        Restarted again(*this);
        ASSERT_EQ(again.store.userHosts().count(), 1);
        EXPECT_EQ(again.store.userHosts().at(0).confirmedIPv4, RemoteIP);
        addRow(QStringLiteral("provider.example"), OldIP);
        ASSERT_TRUE(again.domains.append(listRow(QStringLiteral("provider.example"), OldIP)));
        again.engine.DetermineIPDetectMethod();
        again.engine.checkHostsAtStart();
        EXPECT_TRUE(dyndnsRequests().isEmpty());
        EXPECT_EQ(server.hostAddress(QStringLiteral("provider.example")), RemoteIP);
    }
    server.setIpAnswer(QStringLiteral("203.0.113.8"));
    Restarted moved(*this);
    moved.engine.DetermineIPDetectMethod();
    moved.engine.checkHostsAtStart();
    EXPECT_EQ(dyndnsRequests(), Texts({"home.example"}));
    EXPECT_EQ(Restarted(*this).store.userHosts().at(0).confirmedIPv4,
              QStringLiteral("203.0.113.8"));
}

// Each family goes when its own address is known and moved: the IPv4 and IPv6 addresses in
// one myip for a host of both families, and a host for IPv6 even while IPv4 is unknown.
TEST_F(UserHostRunTest, EachFamilyGoesWithItsOwnAddress)
{
    QString localIPv6 = QStringLiteral("2001:db8::5");
    engine->setLocalIPv6Query([&localIPv6] { return localIPv6; });
    UserHost v6 = dyndnsHost(QStringLiteral("v6.example"));
    v6.family = UserHost::Family::IPv6;
    UserHost both = dyndnsHost(QStringLiteral("both.example"));
    both.family = UserHost::Family::Both;
    addHosts({dyndnsHost(QStringLiteral("v4.example")), v6, both});
    detect();
    ASSERT_EQ(engine->currentIPv6(), localIPv6);
    const auto given = [this](const char *name) {
        return server.dyndnsAddresses(QLatin1String(name)).join(QLatin1Char(' ')).trimmed();
    };

    engine->UpdateAllIPs(false);
    EXPECT_EQ(dyndnsRequests(), Texts({"v4.example", "v6.example", "both.example"}));
    EXPECT_EQ(given("v4.example"), RemoteIP);
    EXPECT_EQ(given("v6.example"), localIPv6);
    EXPECT_EQ(given("both.example"), RemoteIP + QLatin1Char(' ') + localIPv6);
    EXPECT_EQ(host(QStringLiteral("both.example")).confirmedIPv6, localIPv6);
    ASSERT_FALSE(seen->balloons.isEmpty());
    EXPECT_TRUE(seen->balloons.last().message.startsWith(
        QStringLiteral("Current IP: 203.0.113.7, 2001:db8::5\r\n")));

    // A new IPv6 address moves the hosts that carry it.
    localIPv6 = QStringLiteral("2001:db8::6");
    server.clearRequests();
    engine->checkNow();
    EXPECT_EQ(dyndnsRequests(), Texts({"v6.example", "both.example"}));

    // IPv4 lost, IPv6 moved again: the IPv4 host waits for its address; the others now
    // carry the same address and share a request.
    server.setMode(QStringLiteral("/tarvio/ipcheck.asp"), StandinMode::Garbage);
    localIPv6 = QStringLiteral("2001:db8::7");
    server.clearRequests();
    markLog();
    const std::optional<UpdateEngine::RunResult> run = engine->checkNow();
    ASSERT_TRUE(run.has_value());
    EXPECT_TRUE(run->addressUnknown);
    EXPECT_EQ(dyndnsRequests(), Texts({"v6.example,both.example"}));
    EXPECT_EQ(given("v6.example"), QStringLiteral("2001:db8::7"));
    EXPECT_EQ(given("both.example"), QStringLiteral("2001:db8::7"));
    EXPECT_TRUE(logged(
        QStringLiteral("Current IP unknown (0.0.0.0); the provider's hosts were not updated.")));
    EXPECT_TRUE(logged(QStringLiteral(
        "'v4.example' is not sent: no Internet address of its family (IPv4) is known.")));
    EXPECT_EQ(host(QStringLiteral("both.example")).confirmedIPv4, RemoteIP);
}

// A keyring that keeps the password back: the run waits for it no longer than for the
// account's, sends nothing, and the host is tried at the next check.
TEST_F(UserHostRunTest, AKeyringThatKeepsThePasswordBackSendsNothing)
{
    class SilentKeyring : public SecretStore
    {
    public:
        void Probe(std::function<void(bool)> answer) override
        {
            QTimer::singleShot(0, [answer = std::move(answer)] { answer(true); });
        }
        void Read(const SecretAccount &, Answer) override {}
        void Write(const SecretAccount &, const QString &, Answer) override {}
        void Remove(const SecretAccount &, Answer) override {}
    } keyring;
    HostPasswords fromKeyring{ini, settings, log, &keyring};
    store.setHostPasswords(&fromKeyring);
    addHosts({dyndnsHost(QStringLiteral("home.example"))});
    // The entry says the keyring holds it.
    ini.SaveKeyValue(QStringLiteral("Host home.example"), QStringLiteral("Password"),
                     QStringLiteral("\"\""));
    engine->setPasswordWait(50);
    server.clearRequests();

    engine->UpdateAllIPs(false);

    EXPECT_TRUE(dyndnsRequests().isEmpty());
    EXPECT_EQ(host(QStringLiteral("home.example")).state.outcome, HostOutcome::NotReached);
    EXPECT_TRUE(logged(QStringLiteral("'home.example' not reached: its password could not be "
                                      "read (the keyring has not given it in time); it is tried "
                                      "at the next check.")))
        << newMessages().join(QLatin1Char('\n')).toStdString();
    store.setHostPasswords(&passwords);
}

// A client that finds no IPv4 address from the start still sends a host for IPv6 that
// waits for its update, at the first check.
TEST_F(UserHostRunTest, AHostForIPv6GoesWithoutAnyIPv4Address)
{
    server.setMode(QStringLiteral("/tarvio/ipcheck.asp"), StandinMode::Garbage);
    engine->setLocalIPv6Query([] { return QStringLiteral("2001:db8::5"); });
    UserHost v6 = dyndnsHost(QStringLiteral("v6.example"));
    v6.family = UserHost::Family::IPv6;
    addHosts({v6, dyndnsHost(QStringLiteral("v4.example"))});
    EXPECT_FALSE(engine->DetermineIPDetectMethod().detected());
    server.clearRequests();

    engine->checkNow();

    EXPECT_EQ(dyndnsRequests(), Texts({"v6.example"}));
    EXPECT_EQ(host(QStringLiteral("v6.example")).confirmedIPv6, QStringLiteral("2001:db8::5"));
    EXPECT_EQ(host(QStringLiteral("v4.example")).state.outcome, HostOutcome::None);
}
