// SPDX-License-Identifier: MIT
// The client against servers that answer from a script, byte for byte: framings, broken
// answers, compression and character sets, kept-alive connections the server closed,
// redirects and TLS.
#include "HttpClient.h"
#include "Waiter.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The wait of every request and lookup here.
Waiter waiter;

// Answers the requests, counted over all its connections, in the order of its script; an
// empty answer closes the connection without a byte. Runs in the test's thread: the
// client's wait runs its events.
class ScriptedServer
{
public:
    struct Step
    {
        QByteArray answer;
        bool closeAfter = false;
    };

    explicit ScriptedServer(QTcpServer *server = new QTcpServer) : m_server(server)
    {
        const auto accept = [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection())
                serve(socket);
        };
        QObject::connect(m_server.get(), &QTcpServer::newConnection, accept);
        QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, accept);
        m_server->listen(QHostAddress::LocalHost);
    }

    QString url(const char *scheme, const QString &path) const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3")
            .arg(QLatin1String(scheme))
            .arg(m_server->serverPort())
            .arg(path);
    }

    QList<Step> script;
    QList<QByteArray> requestLines; // "GET /path HTTP/1.1" of each request
    QList<QByteArray> requestHeads; // each request's whole head, lines and all
    QList<int> requestConnections;  // the connection each came on, counted from 1
    int connections = 0;

private:
    void serve(QTcpSocket *socket)
    {
        const int id = ++connections;
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, id] {
            *buffer += socket->readAll();
            qsizetype end = 0;
            while ((end = buffer->indexOf("\r\n\r\n")) >= 0) {
                requestLines << buffer->left(buffer->indexOf("\r\n"));
                requestHeads << buffer->left(end);
                requestConnections << id;
                buffer->remove(0, end + 4);
                const Step step = script.value(requestLines.size() - 1);
                if (step.answer.isEmpty()) {
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(step.answer);
                if (step.closeAfter) {
                    socket->disconnectFromHost();
                    return;
                }
            }
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    std::unique_ptr<QTcpServer> m_server;
};

QByteArray answerOf(const QByteArray &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
           body;
}

QByteArray redirectTo(const QByteArray &location)
{
    return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
}

class HttpClientWireTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HttpClient::Limits limits;
        limits.inactivityTimeoutMs = 2000;
        limits.deadlineMs = 4000;
        limits.maxAnswerBytes = qint64{256} * 1024;
        client.setLimits(limits);
    }

    FetchResult fetch(const QString &path)
    {
        return client.FetchURL(server.url("http", path), waiter);
    }

    ScriptedServer server;
    HttpClient client;
};

// The server closed the kept-alive connection while it was idle: the GET goes out once
// more on a new connection, and only once.
TEST_F(HttpClientWireTest, StaleKeptAliveConnectionIsRetriedOnceOnAFreshOne)
{
    server.script = {{answerOf("one")}, {}, {answerOf("two")}, {answerOf("three")}, {}, {}};
    EXPECT_EQ(fetch(QStringLiteral("/a")).body, QStringLiteral("one"));
    const FetchResult second = fetch(QStringLiteral("/b"));
    ASSERT_TRUE(second.ok) << second.errorDescription.toStdString();
    EXPECT_EQ(second.body, QStringLiteral("two"));
    EXPECT_EQ(server.requestConnections, (QList<int>{1, 1, 2}));

    // A retry that fails too is reported, without a third attempt.
    EXPECT_EQ(fetch(QStringLiteral("/c")).body, QStringLiteral("three"));
    const FetchResult fourth = fetch(QStringLiteral("/d"));
    EXPECT_EQ(fourth.errorNumber, FetchError::RemoteHostClosed);
    EXPECT_EQ(fourth.errorDescription,
              QStringLiteral("The server closed the connection without answering."));
    EXPECT_EQ(server.requestLines.size(), 6);

    // A new connection that closes without answering is not retried.
    const FetchResult fifth = fetch(QStringLiteral("/e"));
    EXPECT_EQ(fifth.errorNumber, FetchError::RemoteHostClosed);
    EXPECT_EQ(server.requestLines.size(), 7);
}

TEST_F(HttpClientWireTest, ChunkedAndCloseDelimitedAnswers)
{
    server.script = {
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
         "4;ext=1\r\n203.\r\nA\r\n0.113.7 is\r\n0\r\nX-Trailer: x\r\n\r\n"},
        {answerOf("same connection")},
        {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nup to the close", true},
        {answerOf("new connection")},
    };
    const QString paths[] = {QStringLiteral("/chunked"), QStringLiteral("/next"),
                             QStringLiteral("/close"), QStringLiteral("/after")};
    const QString bodies[] = {QStringLiteral("203.0.113.7 is"), QStringLiteral("same connection"),
                              QStringLiteral("up to the close"), QStringLiteral("new connection")};
    for (int i = 0; i < 4; ++i) {
        const FetchResult r = fetch(paths[i]);
        ASSERT_TRUE(r.ok) << paths[i].toStdString() << ": " << r.errorDescription.toStdString();
        EXPECT_EQ(r.body, bodies[i]);
    }
    EXPECT_EQ(server.requestConnections, (QList<int>{1, 1, 1, 2}));
}

TEST_F(HttpClientWireTest, RelativeRedirectsAreResolvedAgainstTheRequest)
{
    server.script = {{redirectTo("../b/c?x=1#frag")},
                     {redirectTo("d")},
                     {answerOf("there")},
                     {redirectTo("ftp://127.0.0.1/file")}};
    FetchResult r = fetch(QStringLiteral("/a/z/start?secret=1"));
    ASSERT_TRUE(r.ok) << r.errorDescription.toStdString();
    EXPECT_EQ(r.body, QStringLiteral("there"));
    EXPECT_EQ(server.requestLines,
              (QList<QByteArray>{"GET /a/z/start?secret=1 HTTP/1.1", "GET /a/b/c?x=1 HTTP/1.1",
                                 "GET /a/b/d HTTP/1.1"}));

    // Only http and https, also through a redirect.
    r = fetch(QStringLiteral("/to-ftp"));
    EXPECT_EQ(r.errorNumber, FetchError::UnsupportedScheme);
    EXPECT_EQ(r.errorDescription, QStringLiteral("Protocol \"ftp\" is unknown"));
}

// However a server breaks its answer, the request fails as a connection the server closed
// (or, past the cap, as too large), with a text that names what went wrong and keeps the
// address's query out.
TEST_F(HttpClientWireTest, BrokenAnswersFailWithAClearText)
{
    QByteArray chunks = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 40; ++i)
        chunks += "8000\r\n" + QByteArray(0x8000, 'x') + "\r\n";
    const struct
    {
        QByteArray answer;
        int errorNumber;
        const char *textStart;
    } cases[] = {
        {chunks, FetchError::AnswerTooLarge, "The server's answer is larger than 262144 bytes."},
        {"HTTP/1.1 200 OK\r\nX-Long: " + QByteArray(qsizetype{400} * 1024, 'h') + "\r\n\r\n",
         FetchError::RemoteHostClosed, "The server"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nnope\r\n",
         FetchError::RemoteHostClosed, "The connection to the server failed"},
        {"HTTP/1.1 200 OK\r\nContent-Le", FetchError::RemoteHostClosed,
         "The server closed the connection before its answer's head was complete."},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", FetchError::RemoteHostClosed,
         "The server closed the connection before its answer was complete."},
        {"\x16\x03\x01 not http at all\r\n\r\n", FetchError::RemoteHostClosed, "The server"},
        {"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 9\r\n\r\nnot gzip!",
         FetchError::RemoteHostClosed, "The server's compressed answer is damaged"},
    };
    for (const auto &c : cases) {
        server.script = {{c.answer, true}};
        server.requestLines.clear();
        const FetchResult r = fetch(QStringLiteral("/broken?key=SECRET"));
        SCOPED_TRACE(c.answer.left(60).toStdString() + " -> " + r.errorDescription.toStdString());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.errorNumber, c.errorNumber);
        EXPECT_TRUE(r.errorDescription.startsWith(QLatin1String(c.textStart)));
        EXPECT_FALSE(r.errorDescription.contains(QLatin1String("SECRET")));
        EXPECT_TRUE(r.body.isEmpty());
    }
}

// gzip and deflate are asked for and decoded; the cap counts the decoded bytes, so a small
// compressed answer cannot grow past it; a named charset decodes the body.
TEST_F(HttpClientWireTest, CompressedAnswersAndCharsetsAreDecoded)
{
    const QByteArray text = "203.0.113.7 is your address";
    // HTTP's deflate is a zlib stream: qCompress's output without its length prefix.
    const QByteArray deflated = qCompress(text).mid(4);
    const QByteArray bomb = qCompress(QByteArray(qsizetype{1024} * 1024, '0')).mid(4);
    const auto encoded = [](const QByteArray &coding, const QByteArray &body) -> QByteArray {
        return "HTTP/1.1 200 OK\r\nContent-Encoding: " + coding +
               "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    server.script = {
        {encoded("deflate", deflated)},
        {encoded("deflate", bomb)},
        {"HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n"
         "Content-Length: 5\r\n\r\nd\xe9j\xe0!"},
        {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
         "7\r\n\r\nd\xc3\xa9j\xc3\xa0!"},
        {"HTTP/1.1 200 OK\r\nContent-Type: text/plain; format=flowed; Charset = \"ISO-8859-1\"\r\n"
         "Content-Length: 5\r\n\r\nd\xe9j\xe0!"},
    };
    FetchResult r = fetch(QStringLiteral("/deflate"));
    ASSERT_TRUE(r.ok) << r.errorDescription.toStdString();
    EXPECT_EQ(r.body, QString::fromLatin1(text));
    const QByteArray head = server.requestHeads.value(0).toLower();
    EXPECT_TRUE(head.contains("accept-encoding: gzip, deflate")) << head.toStdString();

    r = fetch(QStringLiteral("/bomb"));
    EXPECT_EQ(r.errorNumber, FetchError::AnswerTooLarge) << r.errorDescription.toStdString();

    EXPECT_EQ(fetch(QStringLiteral("/latin1")).body, QStringLiteral("d\u00e9j\u00e0!"));
    EXPECT_EQ(fetch(QStringLiteral("/utf8")).body, QStringLiteral("d\u00e9j\u00e0!"));
    EXPECT_EQ(fetch(QStringLiteral("/quoted")).body, QStringLiteral("d\u00e9j\u00e0!"));
}

QSslCertificate testCertificate()
{
    QFile file(QStringLiteral(TARVIO_TEST_TLS_DIR "/test-only-127.0.0.1.crt"));
    return file.open(QIODevice::ReadOnly) ? QSslCertificate(file.readAll()) : QSslCertificate();
}

QSslServer *tlsServer()
{
    QFile keyFile(QStringLiteral(TARVIO_TEST_TLS_DIR "/test-only-127.0.0.1.key"));
    keyFile.open(QIODevice::ReadOnly);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(testCertificate());
    config.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
    auto *server = new QSslServer;
    server->setSslConfiguration(config);
    return server;
}

TEST_F(HttpClientWireTest, TlsCertificateAndHostNameAreCheckedAndHttpsNeverFallsToHttp)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    ASSERT_FALSE(testCertificate().isNull());
    ScriptedServer secure(tlsServer());
    secure.script = {{answerOf("secret page")},
                     {redirectTo(server.url("http", QStringLiteral("/plain")).toUtf8())}};

    // A self-signed certificate nobody trusts is refused before a request goes out.
    FetchResult r = client.FetchURL(secure.url("https", QStringLiteral("/x?sha=SECRET")), waiter);
    EXPECT_EQ(r.errorNumber, FetchError::TlsFailure);
    EXPECT_TRUE(r.errorDescription.startsWith(QLatin1String("SSL handshake failed")))
        << r.errorDescription.toStdString();
    EXPECT_FALSE(r.errorDescription.contains(QLatin1String("SECRET")));
    EXPECT_TRUE(secure.requestLines.isEmpty());

    client.setTrustedCertificates(testCertificate().toPem());
    r = client.FetchURL(secure.url("https", QStringLiteral("/page")), waiter);
    ASSERT_TRUE(r.ok) << r.errorDescription.toStdString();
    EXPECT_EQ(r.body, QStringLiteral("secret page"));

    // Trusted, but issued to 127.0.0.1 and not to the name asked for.
    const QString byName = secure.url("https", QStringLiteral("/page"))
                               .replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    EXPECT_EQ(client.FetchURL(byName, waiter).errorNumber, FetchError::TlsFailure);

    r = client.FetchURL(secure.url("https", QStringLiteral("/downgrade")), waiter);
    EXPECT_EQ(r.errorNumber, FetchError::InsecureRedirect);
    EXPECT_TRUE(server.requestLines.isEmpty()) << "nothing went out over plain http";
    EXPECT_EQ(secure.requestLines.size(), 2);
}

// A server that keeps the connection busy with HTTP/2 pings and never answers: the
// inactivity time-out counts the answer, not the connection's traffic, and says so.
TEST_F(HttpClientWireTest, PingsInPlaceOfAnAnswerEndInTheInactivityTimeOut)
{
    QProcess pinger;
    pinger.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(TARVIO_TEST_SOURCE_DIR "/h2_ping_server.py"),
                  QStringLiteral(TARVIO_TEST_TLS_DIR "/test-only-127.0.0.1.crt"),
                  QStringLiteral(TARVIO_TEST_TLS_DIR "/test-only-127.0.0.1.key")});
    ASSERT_TRUE(pinger.waitForStarted(5000));
    ASSERT_TRUE(pinger.waitForReadyRead(5000)) << pinger.readAllStandardError().toStdString();
    const QByteArray port = pinger.readLine().trimmed();
    ASSERT_FALSE(port.isEmpty()) << pinger.readAllStandardError().toStdString();

    HttpClient::Limits limits;
    limits.inactivityTimeoutMs = 600;
    client.setLimits(limits);
    client.setTrustedCertificates(testCertificate().toPem());
    const FetchResult r = client.FetchURL(QStringLiteral("https://127.0.0.1:") +
                                              QString::fromLatin1(port) + QStringLiteral("/x"),
                                          waiter);
    EXPECT_EQ(r.errorNumber, FetchError::InactivityTimeout) << r.errorDescription.toStdString();
    EXPECT_EQ(r.errorDescription, QStringLiteral("No part of the server's answer came for 0.6 "
                                                 "seconds."));
    pinger.kill();
    pinger.waitForFinished(5000);
}

} // namespace
