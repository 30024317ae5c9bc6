// SPDX-License-Identifier: MIT
#include "EngineFixture.h"

#include "UserHostList.h"

namespace {

UserHost Host(const QString &name, UserHost::Family family, bool enabled = true)
{
    UserHost host;
    host.name = name;
    host.server = QStringLiteral("dyn.example");
    host.user = QStringLiteral("me");
    host.family = family;
    host.enabled = enabled;
    return host;
}
} // namespace

// The engine with a user host that wants IPv6 and interfaces of the test's choosing.
class IPv6DetectionTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_TRUE(
            store.userHosts().add(Host(QStringLiteral("v6.example"), UserHost::Family::IPv6)));
        engine->setLocalIPv6Query([this] { return localIPv6; });
    }

    QString localIPv6;
};

TEST_F(IPv6DetectionTest, AStableInterfaceAddressIsTakenWhileThePageHasNoIPv6)
{
    localIPv6 = QStringLiteral("2001:DB8:0:0::5");
    const UpdateEngine::CheckResult found = engine->DetermineIPDetectMethod();

    // The IPv4 side is as it always was; the stand-in on 127.0.0.1 cannot answer over IPv6.
    EXPECT_EQ(found.address, RemoteIP);
    EXPECT_EQ(engine->currentIPv6(), QStringLiteral("2001:db8::5"));
    EXPECT_EQ(engine->ipv6DetectMethod(), 0);
    const QStringList lines = messages();
    const int from = static_cast<int>(lines.indexOf(QStringLiteral("IP detected (203.0.113.7).")));
    ASSERT_GE(from, 0) << lines.join(QLatin1Char('\n')).toStdString();
    QStringList ipv6Lines = lines.mid(from + 1, 6);
    ASSERT_EQ(ipv6Lines.size(), 6);
    EXPECT_TRUE(ipv6Lines.at(2).startsWith(QStringLiteral("GetIPv6 Error: ")));
    ipv6Lines[2] = QStringLiteral("GetIPv6 Error");
    EXPECT_EQ(ipv6Lines, QStringList({
                             QStringLiteral("Determining IPv6 detection method."),
                             QStringLiteral("Local IPv6 Detected as 2001:db8::5"),
                             QStringLiteral("GetIPv6 Error"),
                             QStringLiteral("Remote IPv6 Detected as <Unavailable>"),
                             QStringLiteral("Using Local IPv6 Detection."),
                             QStringLiteral("IPv6 detected (2001:db8::5)."),
                         }));
    EXPECT_EQ(seen->ipv6Shown, QStringList({QStringLiteral("2001:db8::5")}));
    // Only the IPv4 check reached the page.
    EXPECT_EQ(requestsTo(QStringLiteral("/tarvio/ipcheck.asp")).size(), 1);
}

TEST_F(IPv6DetectionTest, NothingIsAskedWhileNoEnabledHostWantsIPv6)
{
    store.userHosts().setEnabled(0, false);
    ASSERT_TRUE(store.userHosts().add(Host(QStringLiteral("v4.example"), UserHost::Family::IPv4)));
    int queries = 0;
    engine->setLocalIPv6Query([&queries] {
        ++queries;
        return QStringLiteral("2001:db8::5");
    });
    detect();
    engine->checkNow();
    EXPECT_EQ(queries, 0);
    EXPECT_TRUE(engine->currentIPv6().isEmpty());
    EXPECT_TRUE(seen->ipv6Shown.isEmpty());
    for (const QString &line : messages())
        EXPECT_FALSE(line.contains(QStringLiteral("IPv6"))) << line.toStdString();

    // Checked again, the host gets its address at the next check; unchecked, the header
    // goes back to IPv4 alone.
    store.userHosts().setEnabled(0, true);
    engine->checkNow();
    EXPECT_EQ(engine->currentIPv6(), QStringLiteral("2001:db8::5"));
    store.userHosts().setEnabled(0, false);
    engine->checkNow();
    EXPECT_TRUE(engine->currentIPv6().isEmpty());
    EXPECT_EQ(seen->ipv6Shown, QStringList({QStringLiteral("2001:db8::5"), QStringLiteral("off")}));
}

// The page asked over IPv6 only, from a stand-in on ::1: which address is taken, and
// which answers are refused. The IPv4 check cannot reach that stand-in, and fails alone.
TEST_F(IPv6DetectionTest, ThePageOverIPv6AndWhatItsAnswersCount)
{
    struct Row
    {
        const char *name;
        const char *local;  // the interfaces' address ("" none)
        const char *answer; // the page's answer ("" the requester's own: ::1)
        bool firewall;
        const char *expected; // "" not usable
        int method;
        const char *errorEntry; // nullptr: none
    };
    const Row rows[] = {
        {"no interface address", "", "2001:db8:7::1", false, "2001:db8:7::1", 1, nullptr},
        {"a temporary address of the same link", "2001:db8::5", "2001:db8::9f3c:1", false,
         "2001:db8::5", 0, nullptr},
        {"a translated prefix", "2001:db8::5", "2001:db8:7::5", false, "2001:db8:7::5", 1, nullptr},
        {"behind the firewall the page counts", "2001:db8::5", "2001:db8::9f3c:1", true,
         "2001:db8::9f3c:1", 1, nullptr},
        {"loopback: the requester's own address", "", "", false, "", -1,
         "GetIPv6 Error: (13) The IP-check answer ::1 is a loopback address, not this "
         "machine's Internet address."},
        {"unique local", "", "fd00::2", false, "", -1,
         "GetIPv6 Error: (13) The IP-check answer fd00::2 is a unique local address "
         "(fc00::/7), not this machine's Internet address."},
        {"an IPv4 answer", "", "203.0.113.7", false, "", -1,
         "GetIPv6 Error: (13) The IP-check answer over IPv6 is not an IPv6 address."},
        {"a page", "", "<html>2001:db8::1</html>", false, "", -1,
         "GetIPv6 Error: (13) The IP-check answer over IPv6 is not an IPv6 address."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StandinServer rowServer;
        ASSERT_TRUE(rowServer.start(0, QHostAddress(QHostAddress::LocalHostIPv6)));
        rowServer.setIpAnswer(QString::fromLatin1(row.answer));
        settings.setFirewall(row.firewall ? 1 : 0);
        StatusLog rowLog;
        ClientStore rowStore(ini, settings, domains, rowLog);
        ASSERT_TRUE(
            rowStore.userHosts().add(Host(QStringLiteral("v6.example"), UserHost::Family::Both)));
        UpdateEngine rowEngine(http, resolver, rowLog, rowStore);
        rowEngine.setServers({rowServer.baseUrl(), rowServer.baseUrl()});
        const QString local = QString::fromLatin1(row.local);
        rowEngine.setLocalIPv6Query([local] { return local; });

        const UpdateEngine::CheckResult found = rowEngine.DetermineIPDetectMethod();
        EXPECT_FALSE(found.detected());
        EXPECT_EQ(rowEngine.currentIP(), UnknownAddress);
        EXPECT_EQ(rowEngine.currentIPv6(), QString::fromLatin1(row.expected));
        EXPECT_EQ(rowEngine.ipv6DetectMethod(), row.method);
        QStringList lines;
        for (int i = 0; i < rowLog.count(); ++i)
            lines << LoggedMessage(rowLog.at(i).line);
        EXPECT_TRUE(lines.contains(QStringLiteral("IP detection method could not be determined.")));
        if (row.errorEntry) {
            EXPECT_TRUE(lines.contains(QString::fromLatin1(row.errorEntry)))
                << lines.join(QLatin1Char('\n')).toStdString();
        }
        if (row.method == -1) {
            EXPECT_EQ(lines.last(),
                      QStringLiteral("IPv6 detection method could not be determined."));
        }
        // The IPv6 request went over IPv6 to the page.
        bool asked = false;
        for (const StandinRequest &request : rowServer.requests())
            asked = asked || request.path == QStringLiteral("/tarvio/ipcheck.asp");
        EXPECT_TRUE(asked);
    }
}

// Each family is checked on its own: a change of either starts the run, a failure of
// either leaves the other as it is.
TEST_F(IPv6DetectionTest, EachFamilyChangesAndFailsOnItsOwn)
{
    // The host at the stand-in, confirmed at the first address: no run until it moves.
    UserHost host = store.userHosts().at(0).host;
    host.server = server.baseUrl();
    host.user.clear();
    store.userHosts().change(0, host);
    UserHostEntry confirmed = store.userHosts().at(0);
    confirmed.confirmedIPv6 = QStringLiteral("2001:db8::5");
    confirmed.state.record(HostOutcome::Updated, engine->now());
    store.userHosts().setProgress(0, confirmed);
    localIPv6 = QStringLiteral("2001:db8::5");
    detect();

    markLog();
    engine->checkNow();
    EXPECT_EQ(newMessages(), QStringList({
                                 QStringLiteral("Checking for IP Change."),
                                 QStringLiteral("No change detected (203.0.113.7)."),
                                 QStringLiteral("Checking for IPv6 change."),
                                 QStringLiteral("No IPv6 change detected (2001:db8::5)."),
                                 QStringLiteral("---"),
                             }));

    // A new IPv6 address alone starts the update run.
    localIPv6 = QStringLiteral("2001:db8::6");
    markLog();
    engine->checkNow();
    QStringList lines = newMessages();
    EXPECT_EQ(lines.mid(0, 5), QStringList({
                                   QStringLiteral("Checking for IP Change."),
                                   QStringLiteral("No change detected (203.0.113.7)."),
                                   QStringLiteral("Checking for IPv6 change."),
                                   QStringLiteral("New IPv6 address detected (2001:db8::6)."),
                                   QStringLiteral("Updating dynamic domains."),
                               }));
    // The run's own balloon follows the new address's.
    ASSERT_GE(seen->balloons.size(), 2);
    const EngineRecorder::Balloon &news = seen->balloons.at(seen->balloons.size() - 2);
    EXPECT_EQ(news.message, QStringLiteral("New IPv6 address detected (2001:db8::6)."));
    EXPECT_EQ(news.title, QStringLiteral("New IP"));

    // The interfaces lose it: the page is tried, IPv6 is unknown, IPv4 goes on unharmed.
    localIPv6.clear();
    markLog();
    engine->checkNow();
    lines = newMessages();
    EXPECT_TRUE(lines.contains(QStringLiteral("No change detected (203.0.113.7).")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Error detecting IPv6 address.")));
    EXPECT_FALSE(lines.contains(QStringLiteral("Updating dynamic domains.")));
    EXPECT_EQ(engine->currentIP(), RemoteIP);
    EXPECT_TRUE(engine->currentIPv6().isEmpty());
    EXPECT_EQ(seen->ipv6Shown.last(), QString());

    // IPv4 fails while IPv6 comes back: the run still starts for the IPv6 hosts.
    server.setIpAnswer(QStringLiteral("garbage"));
    localIPv6 = QStringLiteral("2001:db8::6");
    markLog();
    engine->checkNow();
    lines = newMessages();
    EXPECT_TRUE(lines.contains(QStringLiteral("Error detecting IP.")));
    EXPECT_TRUE(lines.contains(QStringLiteral("New IPv6 address detected (2001:db8::6).")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Updating dynamic domains.")));
    EXPECT_EQ(engine->currentIP(), UnknownAddress);
    EXPECT_EQ(engine->currentIPv6(), QStringLiteral("2001:db8::6"));
}

// A host that wants IPv6, added while none did: "Update Now" finds the address and sends
// it at once instead of waiting for the next check.
TEST_F(IPv6DetectionTest, UpdateNowFindsTheAddressOfAHostAddedMeanwhile)
{
    store.userHosts().setEnabled(0, false);
    localIPv6 = QStringLiteral("2001:db8::5");
    detect();
    ASSERT_TRUE(engine->currentIPv6().isEmpty());

    UserHost host = store.userHosts().at(0).host;
    host.server = server.baseUrl();
    host.user.clear();
    host.enabled = true;
    store.userHosts().change(0, host);
    engine->updateNow();
    EXPECT_EQ(engine->currentIPv6(), QStringLiteral("2001:db8::5"));
    const QList<StandinRequest> sent = requestsTo(QStringLiteral("/nic/update"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent.first().target.contains(QStringLiteral("myip=2001:db8::5")))
        << sent.first().target.toStdString();
}

// An address the interfaces give is held to the Internet rule as the page's is.
TEST_F(IPv6DetectionTest, OnlyAnInternetAddressComesFromTheInterfaces)
{
    for (const char *address : {"fd00::2", "fe80::1", "::1", "2002:c000:204::1", "nonsense"}) {
        localIPv6 = QString::fromLatin1(address);
        EXPECT_EQ(engine->GetIPv6(0), QString()) << address;
    }
    localIPv6 = QStringLiteral("2001:DB8::1");
    EXPECT_EQ(engine->GetIPv6(0), QStringLiteral("2001:db8::1"));
}
