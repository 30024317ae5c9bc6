// SPDX-License-Identifier: MIT
#include "EngineFixture.h"

TEST_F(EngineTest, RemoteDetectionWhenTheAddressesDiffer)
{
    // Before the first detection the last check must not pass for a successful one.
    EXPECT_FALSE(engine->lastCheck().detected());
    const UpdateEngine::CheckResult found = engine->DetermineIPDetectMethod();
    EXPECT_EQ(found.outcome, UpdateEngine::DetectOutcome::Detected);
    EXPECT_EQ(found.address, RemoteIP);
    // The returned result is also kept as the last check.
    EXPECT_EQ(engine->lastCheck().address, RemoteIP);

    EXPECT_EQ(messages(), QStringList({
                              QStringLiteral("Determining IP Detection method."),
                              QStringLiteral("Local IP Detected as 192.168.1.10"),
                              QStringLiteral("Remote IP Detected as 203.0.113.7"),
                              QStringLiteral("Using Remote IP Detection."),
                              QStringLiteral("IP detected (203.0.113.7)."),
                              QStringLiteral("Checking for new version."),
                              QStringLiteral("Your copy is up to date."),
                              QStringLiteral("---"),
                          }));
    EXPECT_EQ(engine->ipDetectMethod(), 1);
    EXPECT_EQ(engine->currentIP(), RemoteIP);
    // Method 1 found by detection allows an interval of 1; the firewall box raises the minimum to
    // 5.
    EXPECT_EQ(seen->intervalMinimum, 1);
    EXPECT_TRUE(seen->opened.isEmpty());
    // last() needs an entry, so an empty list has to end the test here.
    ASSERT_FALSE(seen->captions.isEmpty());
    EXPECT_TRUE(
        seen->captions.last().startsWith(QStringLiteral("Current IP: 203.0.113.7   Last Check: ")));
    EXPECT_EQ(seen->tips.last(), QStringLiteral("Current IP: 203.0.113.7"));
    // The address of the version check stays in the request field without the number.
    EXPECT_EQ(engine->requestURL(), server.baseUrl() + QStringLiteral("/tarvio/update.php?v="));

    const QList<StandinRequest> requests = server.requests();
    // One detection costs two requests, the address first and the version after it.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(0).target, QStringLiteral("/tarvio/ipcheck.asp"));
    EXPECT_EQ(requests.at(1).target, QStringLiteral("/tarvio/update.php?v=108004"));
    for (const StandinRequest &request : requests)
        EXPECT_EQ(request.userAgent, QStringLiteral("Tarvio Update v1.8.4"));
}

TEST_F(EngineTest, LocalDetectionWhenTheAddressesAgree)
{
    // A machine connected directly to the Internet.
    const QString ownIP = QStringLiteral("198.51.100.20");
    resolver.setAddresses(QString(), {ownIP});
    // The blanks must be trimmed before the comparison; otherwise the two addresses would seem to
    // differ and method 1 would be chosen.
    server.setIpAnswer(QStringLiteral("  ") + ownIP + QStringLiteral(" "));
    engine->DetermineIPDetectMethod();
    EXPECT_EQ(engine->ipDetectMethod(), 0);
    EXPECT_EQ(engine->currentIP(), ownIP);
    EXPECT_TRUE(messages().contains(QStringLiteral("Using Local IP Detection.")));

    // Method 0 then takes the machine's own address without asking the page.
    server.clearRequests();
    EXPECT_EQ(engine->GetIP(0), ownIP);
    // Method 2 gives an empty string, and as the next check shows it asks no page either.
    EXPECT_EQ(engine->GetIP(2), QString());
    EXPECT_TRUE(server.requests().isEmpty());
}

// The answer of the IP-check page reaches the update URLs, so only an address counts.
TEST_F(EngineTest, UnusableIPCheckAnswersFailTheDetection)
{
    struct Row
    {
        const char *name;
        std::function<void(StandinServer &)> arrange;
        const char *errorEntry; // nullptr: no GetIP error entry
        // NotUsable means that the page answered with something other than an Internet address;
        // Failed means no answer or a blank one.
        UpdateEngine::DetectOutcome outcome;
    };
    using Outcome = UpdateEngine::DetectOutcome;
    const Row rows[] = {
        {"captive portal page",
         [](StandinServer &s) {
             s.setIpAnswer(QStringLiteral("<html><body>Please log in</body></html>"));
         },
         "GetIP Error: (13) The IP-check answer is not an IPv4 address.", Outcome::NotUsable},
        {"query injection",
         [](StandinServer &s) { s.setIpAnswer(QStringLiteral("1.2.3.4&hostname=evil")); },
         "GetIP Error: (13) The IP-check answer is not an IPv4 address.", Outcome::NotUsable},
        {"page missing",
         [](StandinServer &s) {
             s.setMode(QStringLiteral("/tarvio/ipcheck.asp"), StandinMode::NotFound);
         },
         "GetIP Error: (404) HTTP 404 Not Found", Outcome::Failed},
        {"blank answer", [](StandinServer &s) { s.setIpAnswer(QStringLiteral("   ")); }, nullptr,
         Outcome::Failed},
        {"this network", [](StandinServer &s) { s.setIpAnswer(QStringLiteral("0.0.0.0")); },
         "GetIP Error: (13) The IP-check answer 0.0.0.0 is a \"this network\" address "
         "(0.0.0.0/8), not this machine's Internet address.",
         Outcome::NotUsable},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A server for each row keeps a mode such as NotFound from reaching the next row and makes
        // the request list the row's own.
        StandinServer rowServer;
        ASSERT_TRUE(rowServer.start());
        row.arrange(rowServer);
        StatusLog rowLog;
        ClientStore rowStore(ini, settings, domains, rowLog);
        UpdateEngine rowEngine(http, resolver, rowLog, rowStore);
        const EngineRecorder rowSeen(rowEngine);
        // The same server stands for both addresses, so a version check would show up among its
        // requests.
        rowEngine.setServers({rowServer.baseUrl(), rowServer.baseUrl()});
        const UpdateEngine::CheckResult found = rowEngine.DetermineIPDetectMethod();
        EXPECT_EQ(found.outcome, row.outcome);
        EXPECT_EQ(found.address, UnknownAddress);

        QStringList lines;
        for (int i = 0; i < rowLog.count(); ++i)
            lines << LoggedMessage(rowLog.at(i).line);
        // The interface's address is found in each row, but it is private and so cannot replace
        // the page's answer.
        QStringList expected = {QStringLiteral("Determining IP Detection method."),
                                QStringLiteral("Local IP Detected as 192.168.1.10")};
        // The blank answer adds no error entry: its log goes straight on to "<Unavailable>".
        if (row.errorEntry)
            expected << QString::fromLatin1(row.errorEntry);
        expected << QStringLiteral("Remote IP Detected as <Unavailable>")
                 << QStringLiteral("IP detection method could not be determined.")
                 << QStringLiteral("Are you connected to the internet?");
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(rowEngine.ipDetectMethod(), -1);
        EXPECT_EQ(rowEngine.currentIP(), QStringLiteral("0.0.0.0"));
        ASSERT_FALSE(rowSeen.captions.isEmpty());
        EXPECT_TRUE(rowSeen.captions.last().startsWith(
            QStringLiteral("Current IP: 0.0.0.0   Last Check: ")));
        // No version check without the maker's server.
        for (const StandinRequest &request : rowServer.requests())
            EXPECT_NE(request.path, QStringLiteral("/tarvio/update.php"));
    }
}

// Addresses the machine cannot be seen under from the Internet: the detection fails and
// nothing is sent, whichever range the page's answer lies in.
TEST_F(EngineTest, IPCheckAnswersOutsideTheInternetFailTheDetection)
{
    // Three private ranges, then shared carrier space, loopback, link-local, multicast, reserved
    // and broadcast addresses.
    const char *const answers[] = {"10.1.2.3",   "192.168.1.50", "172.16.0.9",
                                   "100.64.0.1", "127.0.0.1",    "169.254.1.1",
                                   "224.0.0.1",  "240.0.0.1",    "255.255.255.255"};
    // A host whose address is out of date gives the update run something to send; without it the
    // empty request list at the end would prove nothing.
    addRow(QStringLiteral("a.example"), OldIP);
    resolver.setAddresses(QStringLiteral("a.example"), {OldIP});
    for (const char *answer : answers) {
        SCOPED_TRACE(answer);
        const QString address = QString::fromLatin1(answer);
        server.setIpAnswer(address);
        markLog();
        engine->DetermineIPDetectMethod();
        const QStringList lines = newMessages();
        // The entry at index 2 follows the "Determining" line and the local address.
        ASSERT_GE(lines.size(), 3);
        // Start and end are compared separately because the name of the range between them changes
        // with the answer.
        EXPECT_TRUE(
            lines.at(2).startsWith(QStringLiteral("GetIP Error: (13) The IP-check answer ") +
                                   address + QStringLiteral(" is ")))
            << lines.at(2).toStdString();
        EXPECT_TRUE(lines.at(2).endsWith(QStringLiteral(", not this machine's Internet address.")));
        EXPECT_TRUE(lines.contains(QStringLiteral("Remote IP Detected as <Unavailable>")));
        EXPECT_EQ(engine->ipDetectMethod(), -1);
        EXPECT_EQ(engine->currentIP(), QStringLiteral("0.0.0.0"));
        // Starts an update run directly, without a check before it: with the address unknown even
        // this must send nothing.
        engine->UpdateAllIPs(true);
    }
    // The requests are not cleared in the loop, so one look covers the runs of all the answers.
    EXPECT_TRUE(requestsTo(QStringLiteral("/nic/update")).isEmpty());
}

TEST_F(EngineTest, VersionAnswers)
{
    struct Row
    {
        const char *answer;
        // The lines expected between "Checking for new version." and the closing "---".
        QStringList entries;
        bool opensDownloadPage;
    };
    const QString upToDate = QStringLiteral("Your copy is up to date.");
    const QString failed = QStringLiteral("Couldn't connect to update server.");
    const QString download =
        QStringLiteral("You can download it at ") + server.baseUrl() + QStringLiteral("/tarvio");
    // Only a number above 108004 counts as new: 107999 and 108004 are up to date, 108005 is not.
    // Blanks around the number are ignored. 99999999999 is beyond a 32-bit integer, whose limit is
    // 2147483647, and is reported as an overflow.
    const Row rows[] = {
        {"108004", {upToDate}, false},
        {"107999", {upToDate}, false},
        {" 108004 ", {upToDate}, false},
        {"108005",
         {QStringLiteral("An new version of Tarvio Update is available!"), download},
         true},
        {"200000",
         {QStringLiteral("An new version of Tarvio Update is available!"), download},
         true},
        {"<html>Not here</html>",
         {QStringLiteral("UpToDate Error: (13) Type mismatch"), failed},
         false},
        {"", {QStringLiteral("UpToDate Error: (13) Type mismatch"), failed}, false},
        {"99999999999", {QStringLiteral("UpToDate Error: (6) Overflow"), failed}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.answer);
        server.setNewestVersion(QString::fromLatin1(row.answer));
        // The recorder is shared by the rows; a page opened for 200000 would otherwise be counted
        // against the row after it.
        seen->opened.clear();
        markLog();
        engine->DetermineIPDetectMethod();
        const QStringList lines = newMessages();
        // indexOf gives -1 if the line is missing, and the slice below would then start at the top
        // of the log.
        const qsizetype at = lines.indexOf(QStringLiteral("Checking for new version."));
        ASSERT_GE(at, 0);
        // Takes everything to the end of the log, so an extra line fails as well as a missing one.
        EXPECT_EQ(lines.mid(at + 1), row.entries + QStringList{QStringLiteral("---")});
        EXPECT_EQ(seen->opened, row.opensDownloadPage
                                    ? QStringList{server.baseUrl() + QStringLiteral("/tarvio")}
                                    : QStringList());
    }
    // The kinds the user sees: notes for a new version, an error for a broken answer.
    server.setNewestVersion(QStringLiteral("108005"));
    markLog();
    engine->DetermineIPDetectMethod();
    // Six entries come first, from "Determining IP Detection method." to "Checking for new
    // version."; the two at offsets 6 and 7 are the notice and its download address.
    EXPECT_EQ(kinds().mid(skipped + 6, 2), QList<StatusKind>({StatusKind::Note, StatusKind::Note}));
}

TEST_F(EngineTest, VersionServerDown)
{
    // Only the version page fails; the IP-check page goes on answering.
    server.setMode(QStringLiteral("/tarvio/update.php"), StandinMode::ServerError);
    engine->DetermineIPDetectMethod();
    const QStringList lines = messages();
    EXPECT_TRUE(
        lines.contains(QStringLiteral("UpToDate Error: (500) HTTP 500 Internal Server Error")))
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Couldn't connect to update server.")));
    // The failed version check does not undo the detection that came before it.
    EXPECT_EQ(engine->ipDetectMethod(), 1);
}

TEST_F(EngineTest, FirewallBox)
{
    // Ticking the box selects method 1 at once, without a detection run.
    engine->setBehindFirewall(true);
    EXPECT_EQ(engine->ipDetectMethod(), 1);
    EXPECT_EQ(seen->intervalMinimum, 5);
    // Set while the box is still ticked, to show that unticking it keeps the method and just
    // lowers the minimum interval to 1.
    engine->setIPDetectMethod(0);
    engine->setBehindFirewall(false);
    EXPECT_EQ(engine->ipDetectMethod(), 0);
    EXPECT_EQ(seen->intervalMinimum, 1);
}

// The IP-check page gives nothing, but the interface holds an Internet address: the
// detection uses it and says so, a check updates the hosts with it, and every check asks
// the page again. A private interface address is never used so.
TEST_F(EngineTest, InterfaceAddressServesWhileThePageGivesNothing)
{
    const QString ownIP = QStringLiteral("198.51.100.20");
    resolver.setAddresses(QString(), {ownIP});
    // With the page gone, the interface's address is the only one left to the detection.
    server.setMode(QStringLiteral("/tarvio/ipcheck.asp"), StandinMode::NotFound);
    const UpdateEngine::CheckResult found = engine->DetermineIPDetectMethod();
    EXPECT_TRUE(found.detected());
    EXPECT_EQ(engine->currentIP(), ownIP);
    EXPECT_TRUE(messages().contains(
        QStringLiteral("The IP-check page gave no address; using the interface's Internet "
                       "address (198.51.100.20) and asking the page again at the next check.")));
    EXPECT_FALSE(messages().contains(QStringLiteral("IP detection method could not be "
                                                    "determined.")));
    EXPECT_EQ(seen->tips.last(), QStringLiteral("Current IP: 198.51.100.20"));

    addRow(QStringLiteral("a.example"), OldIP);
    // The counts below are then those of the one check.
    server.clearRequests();
    engine->checkNow();
    // Method 0 would not ask the page at all; this request shows that the interface's address is
    // used only for the time being.
    EXPECT_EQ(requestsTo(QStringLiteral("/tarvio/ipcheck.asp")).size(), 1);
    const QList<StandinRequest> updates = requestsTo(QStringLiteral("/nic/update"));
    ASSERT_EQ(updates.size(), 1);
    EXPECT_TRUE(updates.at(0).target.endsWith(QStringLiteral("&address=198.51.100.20")));
    // The row records the address that was sent, as after any successful update.
    EXPECT_EQ(domains.at(0).currentIp, ownIP);

    // The page is back: its answer counts again.
    server.setMode(QStringLiteral("/tarvio/ipcheck.asp"), StandinMode::Normal);
    engine->checkNow();
    // The page reports RemoteIP, which differs from the interface's address, so the remote method
    // is chosen.
    EXPECT_EQ(engine->ipDetectMethod(), 1);
    EXPECT_EQ(engine->currentIP(), RemoteIP);

    // Behind a router the interface's address is private: nothing is used.
    resolver.setAddresses(QString(), {LocalIP});
    server.setMode(QStringLiteral("/tarvio/ipcheck.asp"), StandinMode::NotFound);
    EXPECT_FALSE(engine->DetermineIPDetectMethod().detected());
    // The RemoteIP found a moment ago is given up too, so that no old address is taken for the
    // current one.
    EXPECT_EQ(engine->currentIP(), UnknownAddress);
}
