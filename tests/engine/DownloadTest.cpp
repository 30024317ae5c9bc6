// SPDX-License-Identifier: MIT
#include "EngineFixture.h"

#include "EventWait.h"
#include "HashToString.h"

#include <QFile>
#include <QTimer>

class DownloadTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        server.setAccount(QStringLiteral("alice"), QStringLiteral("s3cret"));
        settings.setUserName(QStringLiteral("alice"));
        settings.setPassword(QStringLiteral("s3cret"));
        detect(); // current IP: RemoteIP
        engine->startTimer();
    }
    QString digest() const { return AccountDigest(settings.userName(), settings.password()); }
    // The user's list before the download, shown and stored.
    void addOldRows()
    {
        addListRow(QStringLiteral("old1.example"), OldIP);
        addListRow(QStringLiteral("old2.example"), OldIP, false);
        ASSERT_TRUE(store.SaveDomainList());
    }
    static QStringList oldRows() { return Texts({"old1.example", "old2.example"}); }
    QByteArray storedText() const
    {
        QFile file(iniPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void expectCleanEnd()
    {
        EXPECT_TRUE(seen->getDomainsEnabled);
        EXPECT_TRUE(engine->timerEnabled());
        EXPECT_FALSE(allLogText().contains(digest(), Qt::CaseInsensitive));
    }
};

TEST_F(DownloadTest, RightAccountFillsTheList)
{
    server.addHost(QStringLiteral("a.example"), RemoteIP);
    server.addHost(QStringLiteral("b.example"), OldIP);
    addOldRows();
    // While the answer is read, neither a second download nor a timed check can start.
    int foundWhileLocked = 0;
    QObject::connect(&log, &StatusLog::lineLogged, [&](const QString &line) {
        foundWhileLocked += line.contains(QStringLiteral("Found '")) && !engine->timerEnabled() &&
                            !seen->getDomainsEnabled;
    });

    const UpdateEngine::DownloadResult done = engine->downloadDomainList();
    EXPECT_EQ(foundWhileLocked, 2);
    EXPECT_EQ(done.outcome, UpdateEngine::DownloadOutcome::Replaced);
    EXPECT_TRUE(done.saved);

    EXPECT_EQ(newMessages(), QStringList({
                                 QStringLiteral("Downloading dynamic domain list."),
                                 QStringLiteral("alice logged in."),
                                 QStringLiteral("Found 'a.example'"),
                                 QStringLiteral("Found 'b.example'"),
                                 QStringLiteral("---"),
                             }));
    EXPECT_EQ(kinds().at(skipped), StatusKind::Down);
    ASSERT_EQ(domains.count(), 2);
    EXPECT_EQ(domains.at(0).domain, QStringLiteral("a.example"));
    EXPECT_EQ(domains.at(0).updateUrl, updateUrl(QStringLiteral("a.example")));
    EXPECT_EQ(domains.at(0).currentIp, RemoteIP);
    EXPECT_EQ(domains.at(0).status, QStringLiteral("Updated"));
    EXPECT_EQ(domains.at(1).status, QStringLiteral("Current"));
    EXPECT_TRUE(domains.at(0).enabled && domains.at(1).enabled);
    EXPECT_EQ(domains.look(), DomainList::Look::Domains);
    // Without a window, the engine stored the settings as typed and the new list.
    EXPECT_TRUE(storedText().contains("UserName=alice"));
    EXPECT_EQ(storedDomains(), Texts({"a.example", "b.example"}));

    const QList<StandinRequest> requests = requestsTo(QStringLiteral("/api/"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.at(0).target, QStringLiteral("/api/?action=getdyndns&sha=") + digest());
    // The digest lived only as long as the download.
    EXPECT_EQ(engine->requestURL(),
              server.baseUrl() + QStringLiteral("/api/?action=getdyndns&sha=%SHAUSERPASS%"));
    EXPECT_EQ(seen->buttonEvents.mid(seen->buttonEvents.size() - 2),
              Texts({"getdomains=off", "getdomains=on"}));
    expectCleanEnd();

    // A second download replaces the list.
    server.addHost(QStringLiteral("c.example"), OldIP);
    engine->downloadDomainList();
    EXPECT_EQ(domains.count(), 3);
}

// The provider's error answer says nothing about the hosts: they stay in the list, in
// view and checkable, in tarvio.ini and in the next update run, while the answer stands
// above the list until a download succeeds.
TEST_F(DownloadTest, WrongPasswordKeepsTheHostsAndShowsTheAnswer)
{
    addOldRows();
    domains.setLook(DomainList::Look::Domains);
    settings.setPassword(QStringLiteral("wrong"));
    const UpdateEngine::DownloadResult done = engine->downloadDomainList();

    EXPECT_EQ(done.outcome, UpdateEngine::DownloadOutcome::Refused);
    EXPECT_EQ(done.answer, QStringLiteral("ERROR: Invalid login"));
    EXPECT_EQ(newMessages(), QStringList({
                                 QStringLiteral("Downloading dynamic domain list."),
                                 QStringLiteral("ERROR: Invalid login"),
                                 QStringLiteral("The provider refused the domain list; the "
                                                "previous list is kept."),
                                 QStringLiteral("---"),
                             }));
    EXPECT_EQ(kinds().at(skipped + 1), StatusKind::Error);
    ASSERT_EQ(domains.count(), 2);
    EXPECT_EQ(domains.at(0).domain, QStringLiteral("old1.example"));
    EXPECT_FALSE(domains.at(1).enabled);
    EXPECT_EQ(storedDomains(), oldRows());
    expectCleanEnd();

    // What a view of the list shows: the hosts as they were, and the answer above them.
    EXPECT_EQ(domains.refusal(), QStringLiteral("ERROR: Invalid login"));
    EXPECT_EQ(domains.look(), DomainList::Look::Domains);
    ASSERT_EQ(domains.rowCount(), 2);
    EXPECT_EQ(domains.index(0, 0).data().toString(), QStringLiteral("old1.example"));
    EXPECT_TRUE(domains.flags(domains.index(1, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_EQ(domains.index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);

    // The next run updates the hosts; the row of the answer is not among them.
    resolver.setAddresses(QStringLiteral("old1.example"), {OldIP});
    const std::optional<UpdateEngine::RunResult> run = engine->updateNow();
    ASSERT_TRUE(run && run->hosts.size() == 1);
    EXPECT_EQ(run->hosts.at(0).host, QStringLiteral("old1.example"));
    EXPECT_EQ(domains.rowCount(), 2);
    EXPECT_FALSE(domains.refusal().isEmpty());

    // The right password: the account's hosts, shown.
    server.addHost(QStringLiteral("a.example"), RemoteIP);
    settings.setPassword(QStringLiteral("s3cret"));
    EXPECT_EQ(engine->downloadDomainList().outcome, UpdateEngine::DownloadOutcome::Replaced);
    EXPECT_EQ(domains.look(), DomainList::Look::Domains);
    EXPECT_TRUE(domains.refusal().isEmpty());
    ASSERT_TRUE(WaitUntil([this] { return domains.rowCount() == 1; }, 2000));
    EXPECT_EQ(domains.index(0, 0).data().toString(), QStringLiteral("a.example"));
    EXPECT_EQ(domains.index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
}

TEST_F(DownloadTest, EmptyAnswerLeavesAnEmptyGreenList)
{
    addOldRows();
    engine->downloadDomainList();
    EXPECT_EQ(newMessages(), QStringList({
                                 QStringLiteral("Downloading dynamic domain list."),
                                 QStringLiteral("alice logged in."),
                                 QStringLiteral("---"),
                             }));
    EXPECT_EQ(domains.count(), 0);
    EXPECT_EQ(domains.look(), DomainList::Look::Domains);
    EXPECT_TRUE(storedDomains().isEmpty());
    expectCleanEnd();
}

TEST_F(DownloadTest, DuplicateUpdateURLKeepsTheFirstRow)
{
    engine->oTarvio_DomainFound(QStringLiteral("a.example"), QStringLiteral("http://p/u?k=1"),
                                OldIP);
    engine->oTarvio_DomainFound(QStringLiteral("b.example"), QStringLiteral("http://p/u?k=1"),
                                RemoteIP);
    engine->oTarvio_DomainFound(QStringLiteral("c.example"), QStringLiteral("http://p/u?k=2"),
                                RemoteIP);
    ASSERT_EQ(domains.count(), 2);
    EXPECT_EQ(domains.at(0).domain, QStringLiteral("a.example"));
    EXPECT_EQ(domains.at(0).currentIp, OldIP);
    EXPECT_EQ(domains.at(1).domain, QStringLiteral("c.example"));
    const QStringList lines = newMessages();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines.at(2).startsWith(QStringLiteral("oTarvio_DomainFound Error: (")));
    EXPECT_EQ(kinds().at(skipped + 2), StatusKind::Error);
}

// A download that fails puts the user's hosts back: the empty list would otherwise be
// stored at the next close.
TEST_F(DownloadTest, FailedDownloadKeepsThePreviousList)
{
    struct Row
    {
        const char *name;
        StandinMode mode;
        int attempts;
    };
    const Row rows[] = {
        {"not found", StandinMode::NotFound, 1},
        {"hangs", StandinMode::Hang, 1},
        {"drops the connection", StandinMode::CloseMidBody, 3},
    };
    addOldRows();
    domains.setLook(DomainList::Look::Domains);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server.clearRequests();
        server.setMode(QStringLiteral("/api/"), row.mode);
        markLog();
        EXPECT_EQ(engine->downloadDomainList().outcome, UpdateEngine::DownloadOutcome::Failed);

        ASSERT_EQ(domains.count(), 2);
        EXPECT_EQ(domains.at(0).domain, QStringLiteral("old1.example"));
        EXPECT_FALSE(domains.at(1).enabled);
        EXPECT_EQ(domains.look(), DomainList::Look::Domains);
        EXPECT_EQ(storedDomains(), oldRows());
        EXPECT_EQ(requestsTo(QStringLiteral("/api/")).size(), row.attempts);
        const QStringList lines = newMessages();
        ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(lines.at(0), QStringLiteral("Downloading dynamic domain list."));
        EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("cmdGetDomains_Click Error: (")));
        EXPECT_EQ(lines.at(2),
                  QStringLiteral("The domain list was not downloaded; the previous list is "
                                 "kept."));
        expectCleanEnd();
    }
}

// A close attempt (Shutdown button, forwarded "shutdown", a signal) cancels the request
// and stores the list as it stands. During a download that must still be the user's
// list, whether the answer is awaited or being read, never an empty or partial one.
TEST_F(DownloadTest, CloseAttemptDuringTheDownloadStoresThePreviousList)
{
    addOldRows();
    for (int i = 0; i < 500; ++i)
        server.addHost(QStringLiteral("h%1.example").arg(i), OldIP);

    struct Row
    {
        const char *name;
        int latencyMs;
        bool completes;
    };
    const Row rows[] = {
        {"while the answer is awaited", 400, false},
        {"while the answer is read", 0, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server.setLatencyMs(row.latencyMs);
        bool attempted = false;
        QStringList storedAtClose;
        auto closeAttempt = [&] {
            attempted = true;
            engine->cancelRequests();
            EXPECT_TRUE(store.SaveDomainList());
            storedAtClose = storedDomains();
        };
        QMetaObject::Connection trigger;
        if (row.latencyMs > 0) {
            QTimer::singleShot(row.latencyMs / 2, closeAttempt);
        } else {
            // Once the first host is read, at the next chance events get.
            trigger = QObject::connect(&log, &StatusLog::lineLogged, [&](const QString &line) {
                if (line.contains(QLatin1String("Found '")) && !attempted) {
                    attempted = true;
                    QTimer::singleShot(0, closeAttempt);
                }
            });
        }
        engine->downloadDomainList();
        QObject::disconnect(trigger);
        ASSERT_TRUE(attempted);

        EXPECT_EQ(storedAtClose, oldRows());
        // Afterwards: the whole new list, or the previous one after the cancelled request.
        EXPECT_EQ(domains.count(), row.completes ? 500 : 2);
        EXPECT_EQ(storedDomains().size(), row.completes ? 500 : 2);
        expectCleanEnd();
    }
}
