// SPDX-License-Identifier: MIT
#include "HttpClient.h"
#include "StandinServer.h"
#include "Waiter.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The wait of every request and lookup here.
Waiter waiter;

const QString kUserAgent = QStringLiteral("Tarvio Update v1.8.4");

// Reads the process's peak resident memory from the Linux status file, in KiB, or gives -1 when
// the file or its line is not there. The peak only rises, so a caller compares two readings.
qint64 peakResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The line reads like "VmHWM:   12345 kB": cutting the six characters of the label and
        // trimming leaves "12345 kB", and the first part of that is the number.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Every test gets a new server and client, so connection counts and recorded requests start from
// zero.
class HttpClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // server.
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        server.setIpAnswer(QStringLiteral("203.0.113.7"));
        // Short limits keep the failing cases quick, and their order matters: a silent server must
        // hit the 600 ms limit well before the 1500 ms deadline, or the two errors could not be
        // told apart. The cap of 256 KiB is 262,144 bytes, which still lets the 200,000 byte
        // answer of the prefetch test through.
        HttpClient::Limits limits;
        limits.inactivityTimeoutMs = 600;
        limits.deadlineMs = 1500;
        limits.maxAnswerBytes = qint64{256} * 1024;
        client.setLimits(limits);
    }

    // The argument must begin with a slash, as it is simply appended to the server's base address.
    QString url(const QString &pathAndQuery) const { return server.baseUrl() + pathAndQuery; }

    // Declared before the client, so it is destroyed after it and outlives any connection the
    // client still holds.
    StandinServer server;
    HttpClient client;
};

TEST_F(HttpClientTest, FetchesBodyWithOwnUserAgentAndNoCookiesOrRange)
{
    client.setUserAgent(QString()); // an empty text must not let Qt's default through
    for (int i = 0; i < 3; ++i) {
        const FetchResult r = client.FetchURL(url(QStringLiteral("/tarvio/ipcheck.asp")), waiter);
        ASSERT_TRUE(r.ok) << r.errorDescription.toStdString();
        EXPECT_EQ(r.body, QStringLiteral("203.0.113.7"));
        EXPECT_EQ(r.errorNumber, 0);
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    for (const StandinRequest &req : requests) {
        EXPECT_EQ(req.method, QStringLiteral("GET"));
        EXPECT_EQ(req.userAgent, kUserAgent);
        // The IP-check page hands out a session cookie every time.
        EXPECT_TRUE(req.header("cookie").isEmpty()) << req.header("cookie").toStdString();
        EXPECT_TRUE(req.header("range").isEmpty());
    }
}

TEST_F(HttpClientTest, ReusesOneConnectionUntilReset)
{
    client.setUserAgent(QStringLiteral("Tarvio Update v9.9.9"));
    const QStringList paths = {QStringLiteral("/tarvio/update.php?v=108004"),
                               QStringLiteral("/nic/update?host=a&address=1.2.3.4"),
                               QStringLiteral("/tarvio/ipcheck.asp"), QStringLiteral("/tarvio")};
    for (const QString &path : paths)
        client.FetchURL(url(path), waiter);
    EXPECT_EQ(server.connectionCount(), 1);

    client.ResetState();
    ASSERT_TRUE(client.FetchURL(url(QStringLiteral("/tarvio/ipcheck.asp")), waiter).ok);
    EXPECT_EQ(server.connectionCount(), 2);
    for (const StandinRequest &req : server.requests())
        EXPECT_EQ(req.userAgent, QStringLiteral("Tarvio Update v9.9.9"));
}

// Work already queued when a request starts (a repaint of the window, say) runs while the
// request waits, not before it goes out.
TEST_F(HttpClientTest, RequestLeavesBeforeQueuedWorkRuns)
{
    ASSERT_TRUE(client.FetchURL(url(QStringLiteral("/tarvio/ipcheck.asp")), waiter).ok);
    server.setLatencyMs(200); // the answer cannot be there before the queued work runs
    bool arrivedMeanwhile = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            // Holds the thread, as a long repaint would; the request must be out already.
            QElapsedTimer waited;
            waited.start();
            while (server.requests().size() < 2 && waited.elapsed() < 3000)
                QThread::msleep(5);
            arrivedMeanwhile = server.requests().size() == 2;
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(client.FetchURL(url(QStringLiteral("/tarvio/update.php?v=108004")), waiter).ok);
    EXPECT_TRUE(arrivedMeanwhile);
}

// The start sequence sends its IP check before the window is built; the detection step
// then takes that answer over. An answer nobody asks for next is never used later.
TEST_F(HttpClientTest, PrefetchedAnswerServesOnlyTheNextFetchOfItsUrl)
{
    const QString check = url(QStringLiteral("/tarvio/ipcheck.asp"));
    client.prefetch(check);
    QElapsedTimer clock;
    clock.start();
    while (server.requests().isEmpty() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(server.requests().size(), 1);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50); // the answer arrives unread
    FetchResult r = client.FetchURL(check, waiter);
    ASSERT_TRUE(r.ok) << r.errorDescription.toStdString();
    EXPECT_EQ(r.body, QStringLiteral("203.0.113.7"));
    EXPECT_EQ(server.requests().size(), 1) << "the prefetched answer was taken over";
    EXPECT_FALSE(client.isBusy());

    // Another address first: the prefetched request is dropped, the later check asks anew.
    client.prefetch(check);
    server.setIpAnswer(QStringLiteral("198.51.100.4"));
    r = client.FetchURL(url(QStringLiteral("/tarvio/update.php?v=108004")), waiter);
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(client.isBusy());
    r = client.FetchURL(check, waiter);
    EXPECT_EQ(r.body, QStringLiteral("198.51.100.4"));

    // A large answer that filled the read-ahead before anyone listened is still read whole.
    const QString big = url(QStringLiteral("/nic/update?host=") + QString(200, QLatin1Char('h')));
    server.addHost(QString(200, QLatin1Char('h')));
    server.setHostAnswer(QString(200, QLatin1Char('h')), QString(200000, QLatin1Char('u')));
    client.prefetch(big);
    clock.restart();
    while (clock.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    r = client.FetchURL(big, waiter);
    ASSERT_TRUE(r.ok) << r.errorDescription.toStdString();
    EXPECT_EQ(r.body.size(), 200000);
}

TEST_F(HttpClientTest, FollowsRedirectsToTheFinalBody)
{
    server.setRedirect(QStringLiteral("/old"), QStringLiteral("/moved"));
    server.setRedirect(QStringLiteral("/moved"), url(QStringLiteral("/tarvio/ipcheck.asp")));
    const FetchResult r = client.FetchURL(url(QStringLiteral("/old")), waiter);
    ASSERT_TRUE(r.ok) << r.errorDescription.toStdString();
    EXPECT_EQ(r.body, QStringLiteral("203.0.113.7"));
    // Qt's network stack may send a redirected request twice; what counts is that each
    // hop was asked for, the final one last, and every request carried the User-Agent.
    const auto requests = server.requests();
    QStringList paths;
    for (const StandinRequest &req : requests)
        paths << req.path;
    paths.removeDuplicates();
    EXPECT_EQ(paths, (QStringList{QStringLiteral("/old"), QStringLiteral("/moved"),
                                  QStringLiteral("/tarvio/ipcheck.asp")}));
    for (const StandinRequest &req : requests)
        EXPECT_EQ(req.userAgent, kUserAgent);
}

// One kind of misbehaviour and the failure it must lead to. The error number is the HTTP status
// when the server sent a complete error answer, and one of the client's own numbers otherwise.
// Only the start of the text is compared, so the rest may carry details.
struct HostileCase
{
    StandinMode mode;
    int errorNumber;
    const char *descriptionStart;
};

// Every way a server can misbehave ends in a failure with a number and a text, within
// the deadline, and the text never shows the URL's query (it may hold the account digest).
TEST_F(HttpClientTest, HostileServersFailCleanly)
{
    server.setTrickleIntervalMs(100); // steady enough to dodge the inactivity time-out
    const HostileCase cases[] = {
        {StandinMode::Hang, FetchError::InactivityTimeout,
         "No part of the server's answer came for 0.6"},
        {StandinMode::Trickle, FetchError::DeadlineExceeded, "The server did not complete"},
        {StandinMode::Endless, FetchError::AnswerTooLarge, "The server's answer is larger"},
        {StandinMode::HugeLength, FetchError::AnswerTooLarge, "The server's answer is larger"},
        {StandinMode::RedirectLoop, FetchError::TooManyRedirects, ""},
        {StandinMode::NotFound, 404, "HTTP 404 Not Found"},
        {StandinMode::ServerError, 500, "HTTP 500 Internal Server Error"},
        {StandinMode::Garbage, FetchError::RemoteHostClosed, ""},
        {StandinMode::CloseMidBody, FetchError::RemoteHostClosed, ""},
    };
    int n = 0;
    for (const HostileCase &c : cases) {
        const QString path = QStringLiteral("/hostile%1").arg(++n);
        server.setMode(path, c.mode);
        QElapsedTimer timer;
        timer.start();
        const FetchResult r =
            client.FetchURL(url(path + QStringLiteral("?sha=SECRETDIGEST")), waiter);
        const qint64 elapsed = timer.elapsed();
        SCOPED_TRACE(path.toStdString() + " " + r.errorDescription.toStdString());
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.body.isEmpty());
        EXPECT_EQ(r.errorNumber, c.errorNumber);
        EXPECT_TRUE(r.errorDescription.startsWith(QLatin1String(c.descriptionStart)));
        EXPECT_FALSE(r.errorDescription.isEmpty());
        EXPECT_FALSE(r.errorDescription.contains(QLatin1String("SECRETDIGEST")));
        EXPECT_LT(elapsed, 1500 + 1000);
    }
}

// The user name and password go to the URL's own host, and only where nobody on the way
// can read them.
TEST_F(HttpClientTest, BasicAuthenticationGoesOnlyToTheUrlsHostOverASafeWay)
{
    HttpClient::Options options;
    options.user = QStringLiteral("alice");
    options.password = QStringLiteral("s3cret:\u00e9");
    const FetchResult r =
        client.FetchURL(url(QStringLiteral("/tarvio/ipcheck.asp")), waiter, options);
    ASSERT_TRUE(r.ok) << r.errorDescription.toStdString();
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().constFirst().header("authorization"),
              "Basic " + QByteArray("alice:s3cret:\xc3\xa9").toBase64());

    // A redirect to another host: it gets the request, not the password.
    client.pinAddresses(QStringLiteral("other.test"), server.port(), {QStringLiteral("127.0.0.1")});
    server.setRedirect(
        QStringLiteral("/away"),
        QStringLiteral("http://other.test:%1/tarvio/ipcheck.asp").arg(server.port()));
    server.clearRequests();
    ASSERT_TRUE(client.FetchURL(url(QStringLiteral("/away")), waiter, options).ok);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_FALSE(requests.at(0).header("authorization").isEmpty());
    EXPECT_TRUE(requests.at(1).header("authorization").isEmpty());

    // Plain http to another machine: refused before anything goes out.
    const FetchResult clear =
        client.FetchURL(QStringLiteral("http://192.0.2.1/nic/update?token=T"), waiter, options);
    EXPECT_EQ(clear.errorNumber, FetchError::PasswordInTheClear);
    EXPECT_EQ(
        clear.errorDescription,
        QStringLiteral("A password is sent over https only, never in the clear to 192.0.2.1."));
}

// Some protocols give their verdict in the body of an error page ("911" with a 500).
TEST_F(HttpClientTest, AnAnswerOfAnyStatusIsHandedOverWhenAsked)
{
    server.setMode(QStringLiteral("/busy"), StandinMode::ServerError);
    HttpClient::Options options;
    options.answerOfAnyStatus = true;
    FetchResult r = client.FetchURL(url(QStringLiteral("/busy")), waiter, options);
    ASSERT_TRUE(r.ok) << r.errorDescription.toStdString();
    EXPECT_EQ(r.httpStatus, 500);
    EXPECT_TRUE(r.body.contains(QLatin1String("500 Internal Server Error")));

    r = client.FetchURL(url(QStringLiteral("/tarvio/ipcheck.asp")), waiter, options);
    EXPECT_EQ(r.httpStatus, 200);
    EXPECT_EQ(r.body, QStringLiteral("203.0.113.7"));
    // Without the option the error page stays a failure.
    r = client.FetchURL(url(QStringLiteral("/busy")), waiter);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.httpStatus, 500);
}

TEST_F(HttpClientTest, EndlessBodyStopsAtTheCapWithMemoryBounded)
{
    client.setLimits(HttpClient::Limits{}); // the real defaults: 2 MiB cap
    server.setMode(QStringLiteral("/big"), StandinMode::Endless);
    const qint64 before = peakResidentKb();
    const FetchResult r = client.FetchURL(url(QStringLiteral("/big")), waiter);
    EXPECT_EQ(r.errorNumber, FetchError::AnswerTooLarge);
    const qint64 grown = peakResidentKb() - before;
    EXPECT_LT(grown, 64 * 1024) << "peak memory grew by " << grown << " KiB";
}

TEST_F(HttpClientTest, UnreachableServerAndBadUrlsFail)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();

    const struct
    {
        QString url;
        int errorNumber;
    } cases[] = {
        {QStringLiteral("http://127.0.0.1:%1/tarvio/ipcheck.asp").arg(closedPort),
         FetchError::ConnectionRefused},
        {QStringLiteral("file:///etc/passwd"), FetchError::UnsupportedScheme},
        {QStringLiteral("ftp://127.0.0.1/x"), FetchError::UnsupportedScheme},
        {QStringLiteral("no url at all"), FetchError::InvalidUrl},
        {QString(), FetchError::InvalidUrl},
        // Quoted in the failure: without its password, however broken the address.
        {QStringLiteral("http://user:Secret1@/update?key=Secret2"), FetchError::InvalidUrl},
        {QStringLiteral("http://user:Sec ret1@:80"), FetchError::InvalidUrl},
    };
    for (const auto &c : cases) {
        const FetchResult r = client.FetchURL(c.url, waiter);
        SCOPED_TRACE(c.url.toStdString() + " -> " + r.errorDescription.toStdString());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.errorNumber, c.errorNumber);
        EXPECT_FALSE(r.errorDescription.isEmpty());
        EXPECT_FALSE(r.errorDescription.contains(QLatin1String("Secret")) ||
                     r.errorDescription.contains(QLatin1String("ret1")));
    }
}

TEST_F(HttpClientTest, CancelAbandonsTheWaitingRequest)
{
    server.setMode(QStringLiteral("/hang"), StandinMode::Hang);
    client.Cancel(); // nothing running: nothing happens
    EXPECT_FALSE(client.isBusy());
    QTimer::singleShot(100, &client, [this] {
        EXPECT_TRUE(client.isBusy());
        client.Cancel();
    });
    QElapsedTimer timer;
    timer.start();
    const FetchResult r = client.FetchURL(url(QStringLiteral("/hang")), waiter);
    EXPECT_LT(timer.elapsed(), 550);
    EXPECT_EQ(r.errorNumber, FetchError::Cancelled);
    EXPECT_EQ(r.errorDescription, QStringLiteral("The request was cancelled."));
    EXPECT_FALSE(client.isBusy());
    // The client is usable again afterwards.
    EXPECT_TRUE(client.FetchURL(url(QStringLiteral("/tarvio/ipcheck.asp")), waiter).ok);
}

TEST_F(HttpClientTest, TimersKeepTickingWhileWaiting)
{
    server.setLatencyMs(500);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(50);
    EXPECT_TRUE(client.FetchURL(url(QStringLiteral("/tarvio/ipcheck.asp")), waiter).ok);
    EXPECT_GE(ticks, 5);
}

TEST_F(HttpClientTest, ProgramClosingWhileWaitingAbandonsTheRequest)
{
    server.setMode(QStringLiteral("/hang"), StandinMode::Hang);
    QTimer::singleShot(100, qApp, [] { QCoreApplication::exit(0); });
    const FetchResult r = client.FetchURL(url(QStringLiteral("/hang")), waiter);
    EXPECT_EQ(r.errorNumber, FetchError::Cancelled);
    // Once exit() was called every later local loop returns at once, so a fetch made now
    // fails at once instead of hanging.
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(client.FetchURL(url(QStringLiteral("/hang")), waiter).errorNumber,
              FetchError::Cancelled);
    EXPECT_LT(timer.elapsed(), 500);

    // Leave the application usable for the tests that follow in this process.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

TEST(FetchResultTest, TransientFailures)
{
    // Transient are a lost connection and the gateway answers 502, 503 and 504. A plain 500, a
    // refused connection, a cancelled request and the client's own limits are not.
    const struct
    {
        int number;
        bool transient;
    } cases[] = {
        {FetchError::RemoteHostClosed, true},
        {FetchError::NetworkErrorBase + 7, true},
        {502, true},
        {503, true},
        {504, true},
        {404, false},
        {500, false},
        {FetchError::ConnectionRefused, false},
        {FetchError::InactivityTimeout, false},
        {FetchError::DeadlineExceeded, false},
        {FetchError::AnswerTooLarge, false},
        {FetchError::Cancelled, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FetchResult::failure(c.number, QStringLiteral("x")).isTransient(), c.transient)
            << c.number;
    // The body looks like a transient status, but a success is judged by its outcome and not by
    // its text.
    EXPECT_FALSE(FetchResult::success(QStringLiteral("503")).isTransient());
}

} // namespace

namespace {

// The stand-in's provider side, which the engine's and provider's tests build on.
TEST_F(HttpClientTest, StandinServesAccountListAndHostUpdates)
{
    server.setAccount(QStringLiteral("alice"), QStringLiteral("secret"));
    server.addHost(QStringLiteral("home.example"), QStringLiteral("192.0.2.1"));
    server.addHost(QStringLiteral("locked.example"));
    server.setHostAnswer(QStringLiteral("locked.example"), QStringLiteral("ERROR: host locked"));
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash("alice|secret", QCryptographicHash::Sha1).toHex().toUpper());

    const FetchResult list =
        client.FetchURL(url(QStringLiteral("/api/?action=getdyndns&sha=") + digest), waiter);
    ASSERT_TRUE(list.ok);
    const QString updateBase = server.baseUrl() + QStringLiteral("/nic/update?host=");
    EXPECT_EQ(list.body, QStringLiteral("home.example|192.0.2.1|%1home.example\n"
                                        "locked.example|0.0.0.0|%1locked.example\n")
                             .arg(updateBase));
    EXPECT_EQ(
        client
            .FetchURL(url(QStringLiteral("/api/?action=getdyndns&sha=") + digest.toLower()), waiter)
            .body,
        QStringLiteral("ERROR: Invalid login"));

    EXPECT_EQ(
        client.FetchURL(updateBase + QStringLiteral("home.example&address=203.0.113.7"), waiter)
            .body,
        QStringLiteral("Updated home.example to 203.0.113.7"));
    EXPECT_EQ(server.hostAddress(QStringLiteral("home.example")), QStringLiteral("203.0.113.7"));
    EXPECT_EQ(
        client.FetchURL(updateBase + QStringLiteral("locked.example&address=203.0.113.7"), waiter)
            .body,
        QStringLiteral("ERROR: host locked"));
    EXPECT_EQ(client.FetchURL(url(QStringLiteral("/tarvio/update.php?v=108004")), waiter).body,
              QStringLiteral("108004"));
}

} // namespace
