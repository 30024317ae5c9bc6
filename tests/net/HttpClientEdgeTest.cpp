// SPDX-License-Identifier: MIT
// The client at the network's edge: names with addresses of both families, a first address
// that never answers, and proxies taken from the environment. Names are pinned to loopback
// addresses through the client, so no look-up leaves the machine.
#include "HttpClient.h"
#include "StandinServer.h"
#include "Waiter.h"

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// The wait of every request and lookup here.
Waiter waiter;

// Answers every request with the address it came from, on ::1 and 127.0.0.1 at one port.
class PeerEchoServer
{
public:
    PeerEchoServer()
    {
        m_v6.listen(QHostAddress::LocalHostIPv6);
        m_v4.listen(QHostAddress::LocalHost, m_v6.serverPort());
        for (QTcpServer *server : {&m_v6, &m_v4})
            QObject::connect(server, &QTcpServer::newConnection, server,
                             [server] { serve(server->nextPendingConnection()); });
    }
    bool isListening() const { return m_v6.isListening() && m_v4.isListening(); }
    quint16 port() const { return m_v6.serverPort(); }

private:
    static void serve(QTcpSocket *socket)
    {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            if (!socket->peek(4096).contains("\r\n\r\n"))
                return;
            socket->readAll();
            const QByteArray peer = socket->peerAddress().toString().toLatin1();
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(peer.size()) +
                          "\r\n\r\n" + peer);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer m_v6;
    QTcpServer m_v4;
};

TEST(HttpClientEdgeTest, IpChecksGoOverTheirOwnFamilyWhereOthersPreferIPv6)
{
    PeerEchoServer server;
    ASSERT_TRUE(server.isListening()) << "no IPv6 loopback here";
    HttpClient client;
    // Resolver order for such a name: IPv6 first.
    client.pinAddresses(QStringLiteral("dual.test"), server.port(),
                        {QStringLiteral("::1"), QStringLiteral("127.0.0.1")});
    const QString url = QStringLiteral("http://dual.test:%1/tarvio/ipcheck.asp").arg(server.port());

    FetchResult r = client.FetchURL(url, waiter);
    ASSERT_TRUE(r.ok) << r.errorDescription.toStdString();
    EXPECT_EQ(r.body, QStringLiteral("::1"));

    r = client.FetchURL(url, waiter, HttpClient::Family::IPv4);
    ASSERT_TRUE(r.ok) << r.errorDescription.toStdString();
    EXPECT_EQ(r.body, QStringLiteral("127.0.0.1"));

    // The IPv6 check, also where the IPv4 address comes first.
    client.pinAddresses(QStringLiteral("v4first.test"), server.port(),
                        {QStringLiteral("127.0.0.1"), QStringLiteral("::1")});
    r = client.FetchURL(
        QStringLiteral("http://v4first.test:%1/tarvio/ipcheck.asp").arg(server.port()), waiter,
        HttpClient::Family::IPv6);
    ASSERT_TRUE(r.ok) << r.errorDescription.toStdString();
    EXPECT_EQ(r.body, QStringLiteral("::1"));

    // The prefetched IP check keeps its family, and serves only a fetch of that family.
    client.prefetch(url, HttpClient::Family::IPv4);
    EXPECT_EQ(client.FetchURL(url, waiter, HttpClient::Family::IPv4).body,
              QStringLiteral("127.0.0.1"));
    client.prefetch(url, HttpClient::Family::IPv4);
    EXPECT_EQ(client.FetchURL(url, waiter).body, QStringLiteral("::1"));
    EXPECT_FALSE(client.isBusy());
}

// A socket that listens on the address and port but never accepts: once its one queued
// connection is taken, the kernel drops every further SYN, as a black-holed address does.
class SilentAddress
{
public:
    SilentAddress(const QHostAddress &address, quint16 port)
    {
        sockaddr_storage where{};
        socklen_t size = 0;
        if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            auto *in6 = reinterpret_cast<sockaddr_in6 *>(&where);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(port);
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
            size = sizeof *in6;
        } else {
            auto *in4 = reinterpret_cast<sockaddr_in *>(&where);
            in4->sin_family = AF_INET;
            in4->sin_port = htons(port);
            in4->sin_addr.s_addr = htonl(address.toIPv4Address());
            size = sizeof *in4;
        }
        const auto *addr = reinterpret_cast<const sockaddr *>(&where);
        m_listener = ::socket(where.ss_family, SOCK_STREAM, 0);
        m_ok = ::bind(m_listener, addr, size) == 0 && ::listen(m_listener, 0) == 0;
        m_filler = ::socket(where.ss_family, SOCK_STREAM, 0);
        m_ok = m_ok && ::connect(m_filler, addr, size) == 0;
    }
    ~SilentAddress()
    {
        ::close(m_filler);
        ::close(m_listener);
    }
    SilentAddress(const SilentAddress &) = delete;
    SilentAddress &operator=(const SilentAddress &) = delete;
    bool ok() const { return m_ok; }

private:
    int m_listener = -1;
    int m_filler = -1;
    bool m_ok = false;
};

// The stand-in's IP check, reached through names pinned to addresses of which the first
// may never answer; a connection has a second to come up.
class HttpClientFallbackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        server.setIpAnswer(QStringLiteral("203.0.113.7"));
        HttpClient::Limits limits;
        limits.connectTimeoutMs = 1000;
        client.setLimits(limits);
    }
    void pin(const QString &host, const QStringList &addresses)
    {
        client.pinAddresses(host, server.port(), addresses);
    }
    QString ipCheckAt(const QString &host, const QString &query = QString()) const
    {
        return QStringLiteral("http://%1:%2/tarvio/ipcheck.asp%3")
            .arg(host)
            .arg(server.port())
            .arg(query);
    }

    StandinServer server;
    HttpClient client;
};

// A name whose IPv6 address drops every packet (a broken IPv6 route, typically) is still
// reached over its IPv4 one; a name with only a silent address fails at the connect
// time-out.
TEST_F(HttpClientFallbackTest, AFirstAddressThatNeverAnswersGivesWayToTheNext)
{
    const SilentAddress silent(QHostAddress::LocalHostIPv6, server.port());
    ASSERT_TRUE(silent.ok());
    pin(QStringLiteral("fallback.test"), {QStringLiteral("::1"), QStringLiteral("127.0.0.1")});
    pin(QStringLiteral("silent.test"), {QStringLiteral("::1")});

    FetchResult r = client.FetchURL(ipCheckAt(QStringLiteral("fallback.test")), waiter);
    ASSERT_TRUE(r.ok) << r.errorDescription.toStdString();
    EXPECT_EQ(r.body, QStringLiteral("203.0.113.7"));

    r = client.FetchURL(ipCheckAt(QStringLiteral("silent.test"), QStringLiteral("?sha=SECRET")),
                        waiter);
    EXPECT_EQ(r.errorNumber, FetchError::ConnectTimeout);
    EXPECT_EQ(r.errorDescription, QStringLiteral("No connection to the server within 1 seconds."));
    EXPECT_EQ(server.requests().size(), 1);
}

// Two addresses of one family, the first silent: curl moves on to the second once half the
// connect time-out has passed, on a new socket that often gets the number of the one it has
// just closed.
TEST_F(HttpClientFallbackTest, ASilentFirstAddressGivesWayToTheNextOfTheSameFamily)
{
    const SilentAddress silent(QHostAddress(QStringLiteral("127.0.0.2")), server.port());
    ASSERT_TRUE(silent.ok());
    pin(QStringLiteral("two.test"), {QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.1")});
    for (const HttpClient::Family family : {HttpClient::Family::Any, HttpClient::Family::IPv4}) {
        // A fresh connection each time, so each goes through the silent address first.
        client.ResetState();
        const FetchResult r =
            client.FetchURL(ipCheckAt(QStringLiteral("two.test")), waiter, family);
        ASSERT_TRUE(r.ok) << r.errorDescription.toStdString();
        EXPECT_EQ(r.body, QStringLiteral("203.0.113.7"));
    }
}

// A forward proxy of the test's own: records each request head and answers it itself, or
// refuses a tunnel with the given answer.
class RecordingProxy
{
public:
    explicit RecordingProxy(
        QByteArray tunnelAnswer = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this, tunnelAnswer] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, tunnelAnswer] {
                if (!socket->peek(8192).contains("\r\n\r\n"))
                    return;
                const QByteArray head = socket->readAll();
                requestLines << head.left(head.indexOf("\r\n"));
                socket->write(
                    head.startsWith("CONNECT")
                        ? tunnelAnswer
                        : QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nvia proxy"));
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        });
    }
    QByteArray url() const
    {
        return "http://127.0.0.1:" + QByteArray::number(m_server.serverPort());
    }

    QList<QByteArray> requestLines;

private:
    QTcpServer m_server;
};

// Sets proxy variables for as long as it lives, and clears the others.
class ProxyEnvironment
{
public:
    explicit ProxyEnvironment(const std::vector<std::pair<const char *, QByteArray>> &values)
    {
        for (const char *name : kNames)
            qunsetenv(name);
        for (const auto &[name, value] : values)
            qputenv(name, value);
    }
    ~ProxyEnvironment()
    {
        for (const char *name : kNames)
            qunsetenv(name);
    }
    ProxyEnvironment(const ProxyEnvironment &) = delete;
    ProxyEnvironment &operator=(const ProxyEnvironment &) = delete;

private:
    static constexpr const char *kNames[] = {"http_proxy", "https_proxy", "HTTPS_PROXY",
                                             "all_proxy",  "ALL_PROXY",   "no_proxy",
                                             "NO_PROXY"};
};

TEST(HttpClientEdgeTest, RequestsGoThroughTheEnvironmentsProxyUnlessExempted)
{
    RecordingProxy proxy;
    StandinServer server;
    ASSERT_TRUE(server.start());
    server.setIpAnswer(QStringLiteral("203.0.113.7"));
    const QString direct = server.baseUrl() + QStringLiteral("/tarvio/ipcheck.asp");
    // Never looked up here: the proxy is asked for the name.
    const QString elsewhere = QStringLiteral("http://provider.test/nic/update?host=a");

    {
        const ProxyEnvironment env({{"http_proxy", proxy.url()}});
        HttpClient client;
        FetchResult r = client.FetchURL(elsewhere, waiter);
        EXPECT_EQ(r.body, QStringLiteral("via proxy")) << r.errorDescription.toStdString();
        r = client.FetchURL(direct, waiter, HttpClient::Family::IPv4);
        EXPECT_EQ(r.body, QStringLiteral("via proxy")) << r.errorDescription.toStdString();
        EXPECT_EQ(proxy.requestLines,
                  (QList<QByteArray>{"GET http://provider.test/nic/update?host=a HTTP/1.1",
                                     "GET " + direct.toLatin1() + " HTTP/1.1"}));
        EXPECT_TRUE(server.requests().isEmpty());
    }
    proxy.requestLines.clear();
    {
        // Upper-case forms count too; an exempted host is reached directly.
        const ProxyEnvironment env({{"HTTPS_PROXY", proxy.url()},
                                    {"http_proxy", proxy.url()},
                                    {"NO_PROXY", "localhost,127.0.0.1"}});
        HttpClient client;
        const FetchResult r = client.FetchURL(direct, waiter);
        EXPECT_EQ(r.body, QStringLiteral("203.0.113.7")) << r.errorDescription.toStdString();
        EXPECT_EQ(server.requests().size(), 1);
        const FetchResult tunnel =
            client.FetchURL(QStringLiteral("https://provider.test/x?key=SECRET"), waiter);
        EXPECT_FALSE(tunnel.ok);
        EXPECT_FALSE(tunnel.errorDescription.contains(QLatin1String("SECRET")));
        EXPECT_EQ(proxy.requestLines, (QList<QByteArray>{"CONNECT provider.test:443 HTTP/1.1"}));
        EXPECT_EQ(tunnel.errorNumber, FetchError::ProxyRefused)
            << tunnel.errorDescription.toStdString();
    }
}

// A proxy that answers the tunnel request with a redirect refuses the tunnel: the failure
// names the proxy, not a redirect of the server's.
TEST(HttpClientEdgeTest, AProxyThatRedirectsTheTunnelRefusesIt)
{
    RecordingProxy proxy("HTTP/1.1 302 Found\r\nLocation: http://portal.test/login\r\n"
                         "Content-Length: 0\r\n\r\n");
    const ProxyEnvironment env({{"https_proxy", proxy.url()}});
    HttpClient client;
    const FetchResult r = client.FetchURL(QStringLiteral("https://provider.test/x"), waiter);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errorNumber, FetchError::ProxyRefused) << r.errorDescription.toStdString();
    EXPECT_TRUE(r.errorDescription.contains(QLatin1String("302")))
        << r.errorDescription.toStdString();
}

} // namespace
