// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// A stand-in for the outside servers the client talks to, serving HTTP/1.1 on 127.0.0.1
// from a thread of its own (a client waiting in a local event loop is served even while
// the thread that started the server blocks). Connections are kept alive.
//
//   /tarvio/ipcheck.asp                 the configured address (default: the requester's,
//                                       IPv4 or IPv6)
//   /tarvio/update.php?v=N              the configured newest version number
//   /tarvio                             a small download page
//   /api/?action=getdyndns&sha=HEX      the account's lines "name|address|updateurl\n"
//                                       when HEX is the upper-case SHA-1 of "user|password",
//                                       else "ERROR: Invalid login"
//   /nic/update?host=NAME&address=IP    "Updated NAME to IP", or the host's configured answer
//   /nic/update?hostname=N1,N2&myip=A[,A6]
//                                       dyndns2 with basic authentication: per host "good
//                                       A[,A6]" ("nochg ..." when unchanged), "nohost", or
//                                       its configured word; "badauth" (401) for a wrong login
//   /custom/update?token=T&...          a plain GET API: the configured answer ("OK"), or
//                                       "badtoken" (401) when T is not the configured token
//
// Any path can be switched to a hostile behaviour (StandinMode) or to a redirect. Every
// request is recorded. All members may be called from any thread.
enum class StandinMode
{
    Normal,
    Hang,         // reads the request, never answers
    Trickle,      // sends the head, then the body one byte per trickle interval
    Endless,      // 200 with a 1 GiB body, no length announced, streamed as fast as read
    HugeLength,   // 200 announcing and streaming a 1 GiB body
    RedirectLoop, // 302 to the same address, forever
    NotFound,     // 404 with an HTML page
    ServerError,  // 500 with an HTML page
    Garbage,      // binary bytes instead of an HTTP answer, then close
    CloseMidBody, // announces 1000 bytes, sends 100, closes
};

struct StandinRequest
{
    QString method;
    QString target; // path and query as sent
    QString path;   // decoded path without the query
    QString userAgent;
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
    int connectionId = 0;

    QByteArray header(const QByteArray &lowerCaseName) const;
};

class StandinServer
{
public:
    StandinServer();
    ~StandinServer();
    StandinServer(const StandinServer &) = delete;
    StandinServer &operator=(const StandinServer &) = delete;

    // Listens on 127.0.0.1, or on the address given (a test's network namespace: Any
    // there serves IPv4 and IPv6); port 0 picks a free one. False with errorString() on
    // failure.
    bool start(quint16 port = 0,
               const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));
    void stop();
    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:<port>", or the address listened on
    QString errorString() const;

    void setIpAnswer(const QString &text); // empty: the requester's address
    void setNewestVersion(const QString &text);
    void setAccount(const QString &user, const QString &password);
    // A host of the account, listed by getdyndns with its address and update URL.
    void addHost(const QString &name, const QString &address = QStringLiteral("0.0.0.0"));
    // What the host's update URL answers instead of "Updated NAME to IP".
    void setHostAnswer(const QString &name, const QString &answer);
    QString hostAddress(const QString &name) const;

    // The dyndns2 account and its hosts.
    void setDyndnsAccount(const QString &user, const QString &password);
    void addDyndnsHost(const QString &name);
    // What the host answers in place of "good": a word of the protocol ("911", "abuse",
    // ...) with the request's HTTP status (the highest of the request's hosts); an empty
    // word restores "good".
    void setDyndnsAnswer(const QString &name, const QString &word, int status = 200);
    // The IPv4 and IPv6 address the host was last given (empty texts before).
    QStringList dyndnsAddresses(const QString &name) const;
    // The token the custom update path checks (empty: none), and its answer.
    void setCustomToken(const QString &token);
    void setCustomAnswer(const QString &text, int status = 200);

    void setLatencyMs(int ms);
    void setTrickleIntervalMs(int ms);
    void setMode(const QString &path, StandinMode mode);
    void setRedirect(const QString &path, const QString &location);

    QList<StandinRequest> requests() const;
    void clearRequests();
    int connectionCount() const; // connections accepted since the server was created

    // Called on the server's thread for every request, after it is recorded.
    void setRequestObserver(std::function<void(const StandinRequest &)> observer);
    // Called on the server's thread right after an answer of known length (not one of the
    // streaming or silent modes) has been handed to the socket, with its request.
    void setAnswerObserver(std::function<void(const StandinRequest &)> observer);

    static bool modeFromName(const QString &name, StandinMode *mode);
    static QStringList modeNames();

    struct State;
    class Worker;

private:
    std::shared_ptr<State> m_state;
    Worker *m_worker = nullptr;
    class QThread *m_thread = nullptr;
    quint16 m_port = 0;
    QHostAddress m_address;
    QString m_error;
};
