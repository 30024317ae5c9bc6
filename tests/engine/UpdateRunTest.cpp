// SPDX-License-Identifier: MIT
#include "EngineFixture.h"

#include <QTimer>

// One run over rows of every kind, with the log, the rows, the requests and the balloon.
TEST_F(EngineTest, UpdateRunOverEveryKindOfRow)
{
    detect(); // current IP: RemoteIP
    // A disabled row leaves no trace in the run: no log entry, no lookup, no request and no
    // result, and its address and status stay as they were.
    addRow(QStringLiteral("off.example"), OldIP, false);
    // Enabled and at the old address, yet passed over without even a log entry. error.example
    // below, in lower case, is updated like other hosts, so the two rows together pin down that
    // case matters here.
    addRow(QStringLiteral("ERROR.example"), OldIP);
    addRow(QStringLiteral("same.example"), RemoteIP);
    addRow(QStringLiteral("multi.example"), OldIP);
    addRow(QStringLiteral("moved.example"), OldIP);
    addRow(QStringLiteral("refused.example"), OldIP);
    addRow(QStringLiteral("error.example"), OldIP);
    addRow(QStringLiteral("nowhere.example"), OldIP);
    // One match among several addresses is enough. The current address stands second here, and the
    // host still counts as up to date and gets no request.
    resolver.setAddresses(QStringLiteral("multi.example"), {OldIP, RemoteIP, LocalIP});
    resolver.setAddresses(QStringLiteral("moved.example"), {OldIP});
    resolver.setAddresses(QStringLiteral("refused.example"), {OldIP});
    // Neither the row's address nor the current one. What decides is that the current address is
    // missing from the answer, so the host is sent.
    resolver.setAddresses(QStringLiteral("error.example"), {QStringLiteral("198.51.100.2")});
    // nowhere.example does not resolve.
    server.setHostAnswer(QStringLiteral("refused.example"),
                         QStringLiteral("ERROR: host is locked\r\nsee the account page"));

    // Without force, a row's stored address is compared first. same.example already holds the
    // current address and ends there, before any lookup.
    const UpdateEngine::RunResult run = engine->UpdateAllIPs(false);

    // Rows appear in list order, and a host that gets past the stored address has two entries, its
    // start and its end. Of the two-line refusal only the first line reaches the log.
    EXPECT_EQ(newMessages(), QStringList({
                                 QStringLiteral("Updating all dynamic domains."),
                                 QStringLiteral("No update needed for 'same.example'"),
                                 QStringLiteral("Updating 'multi.example'"),
                                 QStringLiteral("Already up to date."),
                                 QStringLiteral("Updating 'moved.example'"),
                                 QStringLiteral("Update successful."),
                                 QStringLiteral("Updating 'refused.example'"),
                                 QStringLiteral("Not updated; the provider answered: ERROR: "
                                                "host is locked"),
                                 QStringLiteral("Updating 'error.example'"),
                                 QStringLiteral("Update successful."),
                                 QStringLiteral("Updating 'nowhere.example'"),
                                 QStringLiteral("Update successful."),
                                 QStringLiteral("---"),
                             }));
    // Dropping the first entries by the same offset lines the kinds up with the messages above.
    // Index 3, a Warning, belongs to "Already up to date."; index 7, also a Warning, to the
    // refusal; the Checks at 5, 9 and 11 to the successful updates.
    EXPECT_EQ(kinds().mid(skipped),
              QList<StatusKind>({StatusKind::Info, StatusKind::Info, StatusKind::Info,
                                 StatusKind::Warning, StatusKind::Info, StatusKind::Check,
                                 StatusKind::Info, StatusKind::Warning, StatusKind::Info,
                                 StatusKind::Check, StatusKind::Info, StatusKind::Check,
                                 StatusKind::Blank}));

    struct Expected
    {
        const char *address;
        const char *status;
    };
    // In the order the rows were added. multi.example takes over the current address though
    // nothing was sent for it, while refused.example keeps the old one and so still differs from
    // the current address in a later run.
    const Expected rows[] = {
        {"198.51.100.1", ""},           {"198.51.100.1", ""},       {"203.0.113.7", ""},
        {"203.0.113.7", "Not Changed"}, {"203.0.113.7", "Updated"}, {"198.51.100.1", "Refused"},
        {"203.0.113.7", "Updated"},     {"203.0.113.7", "Updated"},
    };
    // The bound is the list, not the table, so a row added above needs its entry at the same
    // position in the table: eight rows, eight entries.
    for (int row = 0; row < domains.count(); ++row) {
        EXPECT_EQ(domains.at(row).currentIp, QString::fromLatin1(rows[row].address)) << row;
        EXPECT_EQ(domains.at(row).status, QString::fromLatin1(rows[row].status)) << row;
    }

    QStringList targets;
    for (const StandinRequest &request : requestsTo(QStringLiteral("/nic/update"))) {
        targets << request.target;
        EXPECT_EQ(request.userAgent, QStringLiteral("Tarvio Update v1.8.4"));
    }
    // Four of the eight rows reach the provider, one request each and in row order. The address
    // sent is the detected one, not what the row or the lookup held.
    EXPECT_EQ(targets, Texts({
                           "/nic/update?host=moved.example&address=203.0.113.7",
                           "/nic/update?host=refused.example&address=203.0.113.7",
                           "/nic/update?host=error.example&address=203.0.113.7",
                           "/nic/update?host=nowhere.example&address=203.0.113.7",
                       }));

    // An assertion rather than an expectation, because the lines below read the first balloon.
    ASSERT_EQ(seen->balloons.size(), 1);
    // Hosts are grouped by outcome, not by row order, and each name is followed by a space, the
    // last one included. Rows that were skipped before their lookup are not named.
    EXPECT_EQ(seen->balloons.at(0).message,
              QStringLiteral("Current IP: 203.0.113.7\r\n\r\n"
                             "Updated: moved.example error.example nowhere.example \r\n\r\n"
                             "Not Changed: multi.example \r\n\r\n"
                             "Not updated: refused.example "));
    // A single refused host is enough to turn the icon into a warning, even with three successful
    // updates beside it.
    EXPECT_EQ(seen->balloons.at(0).icon, UpdateEngine::BalloonIcon::Warning);
    EXPECT_EQ(seen->balloons.at(0).title, QStringLiteral("IP Update Status"));
    EXPECT_TRUE(seen->updateEnabled);
    // The names were asked for together before the first host.
    EXPECT_EQ(resolver.prefetchedCount(), 5);

    // The same run as a value, for callers that report it.
    using Outcome = UpdateEngine::UpdateOutcome;
    QStringList outcomes;
    // Host and outcome are joined into one text, so that a single comparison covers the order, the
    // names and the outcomes. The expected texts use the same cast, so the enum's numeric values
    // do not matter.
    for (const UpdateEngine::HostResult &host : run.hosts)
        outcomes << host.host + QLatin1Char('=') + QString::number(int(host.outcome));
    // Only hosts that got as far as a lookup have a result. The disabled row, ERROR.example and
    // same.example are absent.
    EXPECT_EQ(outcomes,
              QStringList({QStringLiteral("multi.example=%1").arg(int(Outcome::NotChanged)),
                           QStringLiteral("moved.example=%1").arg(int(Outcome::Updated)),
                           QStringLiteral("refused.example=%1").arg(int(Outcome::Refused)),
                           QStringLiteral("error.example=%1").arg(int(Outcome::Updated)),
                           QStringLiteral("nowhere.example=%1").arg(int(Outcome::Updated))}));
    ASSERT_EQ(run.hostsWith(Outcome::Refused).size(), 1);
    EXPECT_EQ(run.hostsWith(Outcome::Refused).at(0).answer,
              QStringLiteral("ERROR: host is locked"));
    EXPECT_FALSE(run.addressUnknown);
}

// With force, the stored address no longer ends a row's turn: the lookup decides. Both rows hold
// the current address, and a run without force would log "No update needed" for each.
TEST_F(EngineTest, ForcedRunLooksUpEvenRowsThatMatch)
{
    detect();
    addRow(QStringLiteral("here.example"), RemoteIP);
    addRow(QStringLiteral("there.example"), RemoteIP);
    resolver.setAddresses(QStringLiteral("here.example"), {RemoteIP});
    // The row claims the current address but the name still points at the old one, which only a
    // lookup can show.
    resolver.setAddresses(QStringLiteral("there.example"), {OldIP});

    engine->updateNow();
    EXPECT_EQ(newMessages(), QStringList({
                                 QStringLiteral("Updating all dynamic domains."),
                                 QStringLiteral("Updating 'here.example'"),
                                 QStringLiteral("Already up to date."),
                                 QStringLiteral("Updating 'there.example'"),
                                 QStringLiteral("Update successful."),
                                 QStringLiteral("---"),
                             }));
    // here.example resolves to the current address, so even a forced run sends nothing for it.
    ASSERT_EQ(requestsTo(QStringLiteral("/nic/update")).size(), 1);
    EXPECT_EQ(domains.at(0).status, QStringLiteral("Not Changed"));
    EXPECT_EQ(domains.at(1).status, QStringLiteral("Updated"));
}

// When no host gets past its stored address there is no outcome to report, so the log has its
// entries but the user is not disturbed.
TEST_F(EngineTest, RunWithNothingToDoShowsNoBalloon)
{
    detect();
    addRow(QStringLiteral("same.example"), RemoteIP);
    engine->UpdateAllIPs(false);
    EXPECT_EQ(newMessages(), QStringList({
                                 QStringLiteral("Updating all dynamic domains."),
                                 QStringLiteral("No update needed for 'same.example'"),
                                 QStringLiteral("---"),
                             }));
    EXPECT_TRUE(seen->balloons.isEmpty());
}

// Hosts of one account usually share their old address. Each of them needs its own
// request. A run after a change of address takes the same host, still resolving to the
// address it was updated from, as done, and says so; "Update Now" sends all the same.
TEST_F(EngineTest, ConfirmedUpdateStandsOnlyForItsOwnHostAndNotForUpdateNow)
{
    detect();
    addRow(QStringLiteral("a.example"), OldIP);
    addRow(QStringLiteral("b.example"), OldIP);
    resolver.setAddresses(QStringLiteral("a.example"), {OldIP});
    resolver.setAddresses(QStringLiteral("b.example"), {OldIP});

    engine->UpdateAllIPs(true);
    // Both hosts moved from the same old address. If a confirmation were kept by address alone,
    // the first update would hold back the second and only one request would go out.
    EXPECT_EQ(requestsTo(QStringLiteral("/nic/update")).size(), 2);

    // The names still resolve to the old address (the provider's records take a while).
    server.clearRequests();
    markLog();
    const std::optional<UpdateEngine::RunResult> forced = engine->updateNow();
    // The rows hold the new address since the first run and the names still resolve to the old
    // one. The forced run looks them up, finds the difference and sends both in spite of the
    // confirmations.
    EXPECT_EQ(requestsTo(QStringLiteral("/nic/update")).size(), 2);
    EXPECT_EQ(newMessages().count(QStringLiteral("Update successful.")), 2);
    ASSERT_TRUE(forced);
    EXPECT_EQ(forced->hostsWith(UpdateEngine::UpdateOutcome::Updated).size(), 2);

    // A run without force, for a row that holds the old address again (a download
    // brought the provider's older record): not sent, and the entry says why.
    server.clearRequests();
    // With the old address back, the row gets past the first comparison and reaches the lookup.
    // b.example keeps the new address and ends at "No update needed". The status is emptied so
    // that the one checked below must come from this run.
    domains.setAddressAndStatus(0, OldIP, QString());
    markLog();
    engine->UpdateAllIPs(false);
    EXPECT_TRUE(requestsTo(QStringLiteral("/nic/update")).isEmpty());
    EXPECT_EQ(newMessages(), QStringList({
                                 QStringLiteral("Updating all dynamic domains."),
                                 QStringLiteral("Updating 'a.example'"),
                                 QStringLiteral("Not sent again: the provider confirmed "
                                                "203.0.113.7 before; the name still resolves to "
                                                "198.51.100.1."),
                                 QStringLiteral("No update needed for 'b.example'"),
                                 QStringLiteral("---"),
                             }));
    // The earlier confirmation counts as the result, although this run sent nothing.
    EXPECT_EQ(domains.at(0).status, QStringLiteral("Updated"));

    // A name that does not resolve is always sent.
    resolver.setError(QStringLiteral("a.example"), 11001);
    // The old address is put in again so that the stored address cannot end the row's turn before
    // the failing lookup.
    domains.setAddressAndStatus(0, OldIP, QString());
    engine->UpdateAllIPs(false);
    // The requests were last cleared before the previous run, which sent none, so this one belongs
    // to a.example in the run just made.
    EXPECT_EQ(requestsTo(QStringLiteral("/nic/update")).size(), 1);
}

// A failed detection leaves the address at 0.0.0.0. The run must stop before its first host then,
// or that value would be sent to the provider as the host's new address.
TEST_F(EngineTest, UnknownAddressIsNeverSent)
{
    // This has to come before detect(), which is what asks this path.
    server.setMode(QStringLiteral("/tarvio/ipcheck.asp"), StandinMode::NotFound);
    detect();
    ASSERT_EQ(engine->currentIP(), QStringLiteral("0.0.0.0"));
    addRow(QStringLiteral("a.example"), OldIP);
    resolver.setAddresses(QStringLiteral("a.example"), {OldIP});

    // The check still says that an update is needed, so what holds the requests back is the run
    // itself.
    EXPECT_TRUE(engine->CheckAllIPs());
    engine->updateNow();
    // One entry stands for the whole run: no host is named, not even in a forced one.
    EXPECT_EQ(newMessages(), QStringList({
                                 QStringLiteral("Updating all dynamic domains."),
                                 QStringLiteral("Current IP unknown (0.0.0.0); no domain was "
                                                "updated."),
                                 QStringLiteral("---"),
                             }));
    EXPECT_TRUE(requestsTo(QStringLiteral("/nic/update")).isEmpty());
    // The row keeps its last known address instead of taking over 0.0.0.0.
    EXPECT_EQ(domains.at(0).currentIp, OldIP);
    EXPECT_TRUE(seen->updateEnabled);
}

// The check answers whether a host needs an update, going by lookups. It sends nothing, logs
// nothing and leaves the rows alone.
TEST_F(EngineTest, CheckAllIPs)
{
    detect();
    EXPECT_FALSE(engine->CheckAllIPs()); // empty list
    addRow(QStringLiteral("here.example"), OldIP);
    addRow(QStringLiteral("off.example"), OldIP, false);
    resolver.setAddresses(QStringLiteral("here.example"), {RemoteIP, OldIP});
    // The row's stored address is old, but the name resolves to the current one among others, and
    // that counts. The disabled row has no addresses set at all and does not count.
    EXPECT_FALSE(engine->CheckAllIPs());
    // The opposite case: the stored address matches but the name does not resolve. That is enough
    // for a yes here, whereas a run without force would skip the row by its stored address.
    addRow(QStringLiteral("nowhere.example"), RemoteIP);
    EXPECT_TRUE(engine->CheckAllIPs());
    EXPECT_TRUE(newMessages().isEmpty());
    EXPECT_EQ(domains.at(0).status, QString());
    EXPECT_TRUE(seen->updateEnabled);
    EXPECT_TRUE(server.requests().size() == 2); // the detection's two only
}

// A request that got no answer is a failure, not "Already up to date": the row keeps its
// old address, and the next check catches it up although the address did not change.
TEST_F(EngineTest, FailedRequestIsCaughtUpAtTheNextCheck)
{
    detect();
    addRow(QStringLiteral("a.example"), OldIP);
    addRow(QStringLiteral("b.example"), OldIP);
    resolver.setAddresses(QStringLiteral("a.example"), {OldIP});
    resolver.setAddresses(QStringLiteral("b.example"), {OldIP});
    // Only the update path fails. The address detected before stays known, so the run does go as
    // far as sending.
    server.setMode(QStringLiteral("/nic/update"), StandinMode::ServerError);

    engine->UpdateAllIPs(true);
    EXPECT_EQ(newMessages(),
              QStringList({
                  QStringLiteral("Updating all dynamic domains."),
                  QStringLiteral("Updating 'a.example'"),
                  QStringLiteral("UpdateDomain Error: (500) HTTP 500 Internal Server Error"),
                  QStringLiteral("Updating 'b.example'"),
                  QStringLiteral("UpdateDomain Error: (500) HTTP 500 Internal Server Error"),
                  QStringLiteral("---"),
              }));
    // The third entry of the run: index 0 opens the run, 1 starts a.example and 2 is its failure.
    EXPECT_EQ(kinds().at(skipped + 2), StatusKind::Error);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(domains.at(row).currentIp, OldIP);
        // A status of its own, apart from "Refused", which stands for an answer from the provider.
        // The balloon below puts both under "Not updated".
        EXPECT_EQ(domains.at(row).status, QStringLiteral("Not reached"));
    }
    ASSERT_EQ(seen->balloons.size(), 1);
    EXPECT_EQ(seen->balloons.at(0).message,
              QStringLiteral("Current IP: 203.0.113.7\r\n\r\nNot updated: a.example b.example "));

    server.setMode(QStringLiteral("/nic/update"), StandinMode::Normal);
    markLog();
    engine->checkNow();
    // The check finds the address unchanged and starts a run all the same, because the rows are
    // behind. The run is nested in the check, hence two closing lines: the first ends the run, the
    // second the check.
    EXPECT_EQ(newMessages(), QStringList({
                                 QStringLiteral("Checking for IP Change."),
                                 QStringLiteral("No change detected (203.0.113.7)."),
                                 QStringLiteral("Updating dynamic domains."),
                                 QStringLiteral("Updating all dynamic domains."),
                                 QStringLiteral("Updating 'a.example'"),
                                 QStringLiteral("Update successful."),
                                 QStringLiteral("Updating 'b.example'"),
                                 QStringLiteral("Update successful."),
                                 QStringLiteral("---"),
                                 QStringLiteral("---"),
                             }));
    EXPECT_EQ(domains.at(1).currentIp, RemoteIP);
}

// Requests wait in local event loops: a download started meanwhile empties and refills
// the list under the running update. The run must write only rows it still finds.
TEST_F(EngineTest, DownloadDuringAnUpdateRun)
{
    detect();
    server.setAccount(QStringLiteral("alice"), QStringLiteral("pw"));
    settings.setUserName(QStringLiteral("alice"));
    settings.setPassword(QStringLiteral("pw"));
    addRow(QStringLiteral("a.example"), OldIP);
    // Unlike a.example, this host and the next are only in the client's list, so the download
    // takes their rows away.
    addListRow(QStringLiteral("b.example"), OldIP); // gone from the account
    addListRow(QStringLiteral("c.example"), OldIP);
    for (const char *host : {"a.example", "b.example", "c.example"})
        resolver.setAddresses(QString::fromLatin1(host), {OldIP});
    // Longer than the timer's 20 ms below, so the download starts while the run is still waiting
    // for an answer.
    server.setLatencyMs(60);
    bool downloaded = false;
    // The timer needs an event loop to fire, and the one it gets is the loop in which the run
    // waits. The flag is captured by reference and must outlive the call, which holds as the run
    // returns later.
    QTimer::singleShot(20, [&] {
        engine->downloadDomainList(); // the account now holds a.example only
        downloaded = true;
    });
    engine->UpdateAllIPs(true);
    // Without this the test could pass with no download having happened during the run.
    ASSERT_TRUE(downloaded);
    // The run went on after the list was refilled and did not bring back the rows that were gone.
    ASSERT_EQ(domains.count(), 1);
    EXPECT_EQ(domains.at(0).domain, QStringLiteral("a.example"));
    // Two pieces of work overlapped, and each has its own control to enable again at the end.
    EXPECT_TRUE(seen->updateEnabled);
    EXPECT_TRUE(seen->getDomainsEnabled);
}

// No window, no tray: the engine runs its work, and a downloaded list reaches tarvio.ini
// through the client's store.
TEST(EngineWithoutWindow, SavesTheDownloadedList)
{
    EngineRig rig;
    ASSERT_TRUE(rig.ready()) << rig.errorString().toStdString();
    rig.server.setIpAnswer(QStringLiteral("203.0.113.7"));
    rig.server.setAccount(QStringLiteral("alice"), QStringLiteral("pw"));
    rig.server.addHost(QStringLiteral("a.example"), QStringLiteral("203.0.113.7"));
    rig.server.addHost(QStringLiteral("b.example"), QStringLiteral("198.51.100.1"));
    rig.settings.setUserName(QStringLiteral("alice"));
    rig.settings.setPassword(QStringLiteral("pw"));
    // Detection comes first, as it finds the way by which the check then gets the address.
    rig.engine->DetermineIPDetectMethod();
    rig.engine->checkNow();
    EXPECT_EQ(rig.engine->currentIP(), QStringLiteral("203.0.113.7"));

    rig.engine->downloadDomainList();
    EXPECT_EQ(rig.storedDomains(), Texts({"a.example", "b.example"}));
    // Busy from the start to the end of each piece of work, nested work included.
    EXPECT_FALSE(rig.engine->isBusy());
    // Three calls, three pairs: detection, check and download. Work nested inside a call adds no
    // pair of its own.
    EXPECT_EQ(rig.seen->busyChanges, QList<bool>({true, false, true, false, true, false}));
}
