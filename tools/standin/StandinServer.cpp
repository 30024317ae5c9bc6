// SPDX-License-Identifier: MIT
#include "StandinServer.h"

#include <QFile>

#include "PreciseDelay.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Runs an HTTP server on a thread of its own and answers with stored or computed texts, or with a
// misbehaviour chosen per path. The caller's thread and the server's thread share one state behind
// a mutex, and that state survives a stop and a new start. A request is collected, parsed and
// logged in processNext, delayed if a latency is set, then given to answer, which tries a redirect
// first, then the path's mode, then the normal routes. Answers that go through sendSimple end in
// finishAnswer, which closes the connection or takes up the next buffered request.
constexpr qint64 kHugeBody = qint64(1) << 30;
constexpr qint64 kChunk = qint64{64} * 1024;
// Keeps a streaming answer from piling up in the socket's buffer when the client reads
// slowly or not at all.
constexpr qint64 kMaxPending = qint64{256} * 1024;
// Applies only while no blank line has arrived: a buffer of 65536 bytes still waits for more, one
// byte above it drops the connection.
constexpr qsizetype kMaxHeaderBytes = qsizetype{64} * 1024;

// The one list behind both modeFromName and modeNames, so a name that is listed can also be looked
// up. Its order is the order in which modeNames returns them.
const QList<QPair<StandinMode, QString>> &modeTable()
{
    static const QList<QPair<StandinMode, QString>> table = {
        {StandinMode::Normal, QStringLiteral("normal")},
        {StandinMode::Hang, QStringLiteral("hang")},
        {StandinMode::Trickle, QStringLiteral("trickle")},
        {StandinMode::Endless, QStringLiteral("endless")},
        {StandinMode::HugeLength, QStringLiteral("huge")},
        {StandinMode::RedirectLoop, QStringLiteral("redirect-loop")},
        {StandinMode::NotFound, QStringLiteral("404")},
        {StandinMode::ServerError, QStringLiteral("500")},
        {StandinMode::Garbage, QStringLiteral("garbage")},
        {StandinMode::CloseMidBody, QStringLiteral("close-mid-body")},
    };
    return table;
}

// The phrase is only decoration after the number, so a status set by a test that is not listed
// here still gives a well-formed line, such as "403 Unknown".
QByteArray statusText(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Unknown";
    }
}

// Both texts are escaped because a redirect page shows the location, which may hold "&" or "<".
// The two-argument arg() replaces both places in one pass, so a "%2" inside the title stays as it
// is.
QByteArray htmlPage(const QString &title, const QString &text)
{
    return QStringLiteral("<!DOCTYPE html>\n<html><head><title>%1</title></head>"
                          "<body><h1>%1</h1><p>%2</p></body></html>\n")
        .arg(title.toHtmlEscaped(), text.toHtmlEscaped())
        .toUtf8();
}

} // namespace

// Names are stored in lower case by processNext, so the argument must be lower case too. The first
// of several equal headers wins; a missing one gives an empty array, which reads as 0 when taken
// as a content length.
QByteArray StandinRequest::header(const QByteArray &lowerCaseName) const
{
    for (const auto &h : headers) {
        if (h.first == lowerCaseName)
            return h.second;
    }
    return {};
}

// Everything both threads touch, guarded by the one mutex. It is held by a shared pointer in the
// server and in the worker, so hosts, modes, the request log and the connection count carry over
// from one start to the next.
struct StandinServer::State
{
    // Not recursive: code that holds it must let go before it calls an observer or sendSimple,
    // which locks it again.
    mutable QMutex mutex;
    QString ipAnswer;
    QString newestVersion = QStringLiteral("108004");
    QString user;
    QString password;
    // Set by setAccount; until then domainList refuses every login, whatever hash is sent.
    bool hasAccount = false;
    // The hash below has no order of its own; this list keeps the order of addHost for the domain
    // list.
    QStringList hostOrder;
    QHash<QString, QString> hostAddress;
    QHash<QString, QString> hostAnswer;
    int latencyMs = 0;
    int trickleIntervalMs = 1000;
    QString dyndnsUser;
    QString dyndnsPassword;
    QHash<QString, QStringList> dyndnsAddresses;       // per host: its IPv4 and IPv6 address
    QHash<QString, QPair<QString, int>> dyndnsAnswers; // per host: a word and a status
    QString customToken;
    QString customAnswer = QStringLiteral("OK");
    int customStatus = 200;
    QHash<QString, StandinMode> modes;
    QHash<QString, QString> redirects;
    QList<StandinRequest> requests;
    int connections = 0;
    quint16 port = 0;
    // Both observers are copied under the lock but called after it is released, on the server's
    // thread.
    std::function<void(const StandinRequest &)> observer;
    std::function<void(const StandinRequest &)> answerObserver;
};

// Lives on the server's thread; every socket and timer belongs to it.
class StandinServer::Worker : public QObject
{
public:
    explicit Worker(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    // Must run on the server's thread, since the QTcpServer made here belongs to the thread that
    // creates it. With port 0 the system picks a free one, so the real port is read back and
    // stored for domainList and start.
    bool listen(const QHostAddress &address, quint16 port, QString *error)
    {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, &Worker::accept);
        if (!m_server->listen(address, port)) {
            *error = m_server->errorString();
            return false;
        }
        QMutexLocker lock(&m_state->mutex);
        m_state->port = m_server->serverPort();
        return true;
    }

    // Runs on the server's thread while its event loop still turns. The listener closes first so
    // that no connection comes in while the open ones are dropped.
    void shutdown()
    {
        if (m_server)
            m_server->close();
        // Direct children only: the server's own pending sockets go with the server.
        const auto sockets = findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly);
        for (QTcpSocket *socket : sockets)
            socket->abort();
        // Deleting a socket takes its trickle timer and any waiting latency notifier with it, as
        // they are its children, so no delayed answer can run later. It also cancels the
        // deleteLater that abort() set off through the disconnected signal.
        qDeleteAll(findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly));
        delete m_server;
        m_server = nullptr;
    }

private:
    struct Connection
    {
        int id = 0;
        QByteArray buffer;
        bool busy = false; // an answer is being produced; later requests wait
    };

    void accept()
    {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            // A pending socket starts as a child of the QTcpServer. Under the worker it is found
            // by shutdown and does not depend on the listener's life.
            socket->setParent(this);
            // Shared by the readyRead handler and by delayed answers; it goes when the last of
            // them lets go.
            auto conn = std::make_shared<Connection>();
            {
                QMutexLocker lock(&m_state->mutex);
                conn->id = ++m_state->connections;
            }
            // Bytes are collected even while an answer is under way, so requests sent ahead wait
            // in the buffer in their order.
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, conn] {
                conn->buffer += socket->readAll();
                processNext(socket, conn);
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    // Takes at most one request off the buffer and starts its answer. It is called when bytes
    // arrive and again by finishAnswer, and does nothing while an earlier answer is unfinished,
    // which keeps answers in the order of the requests.
    void processNext(QTcpSocket *socket, const std::shared_ptr<Connection> &conn)
    {
        if (conn->busy)
            return;
        // The latency counts from here: reading and logging the request are part of it.
        const timespec arrived = MonotonicNow();
        // The head ends at a blank line, with bare line feeds accepted as well. For "GET /
        // HTTP/1.1" followed by two CRLF pairs, end is 14 and 18 bytes leave the buffer.
        qsizetype end = conn->buffer.indexOf("\r\n\r\n");
        qsizetype sepLength = 4;
        if (end < 0) {
            end = conn->buffer.indexOf("\n\n");
            sepLength = 2;
        }
        if (end < 0) {
            if (conn->buffer.size() > kMaxHeaderBytes)
                socket->abort();
            return;
        }
        const QByteArray head = conn->buffer.left(end);
        conn->buffer.remove(0, end + sepLength);

        StandinRequest request;
        request.connectionId = conn->id;
        const QList<QByteArray> lines = head.split('\n');
        // value() gives an empty array for a missing part, so a request line of a single word
        // leaves target and version empty instead of reading past the list. trimmed() takes off
        // the carriage return left by the split.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = QString::fromLatin1(requestLine.value(0));
        request.target = QString::fromLatin1(requestLine.value(1));
        const QByteArray version = requestLine.value(2);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.append(
                    {lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed()});
        }
        request.userAgent = QString::fromLatin1(request.header("user-agent"));
        const QUrl url(request.target);
        // Without the query, so a mode or redirect set for "/nic/update" also applies to
        // "/nic/update?host=a".
        request.path = url.path();
        // A request body is never expected; skip it so the next request parses cleanly.
        const qint64 bodyLength = request.header("content-length").toLongLong();
        conn->buffer.remove(0, qMin<qint64>(bodyLength, conn->buffer.size()));

        const QByteArray connection = request.header("connection").toLower();
        // HTTP/1.0 closes unless the client asks to stay connected; with any other version the
        // connection stays open unless the client says "close".
        const bool keepAlive =
            version == "HTTP/1.0" ? connection == "keep-alive" : connection != "close";

        std::function<void(const StandinRequest &)> observer;
        int latency = 0;
        {
            QMutexLocker lock(&m_state->mutex);
            // Logged before the observer and the answer, so a request that is left hanging is
            // still found in requests().
            m_state->requests.append(request);
            observer = m_state->observer;
            latency = m_state->latencyMs;
        }
        // The lock is free here, so the observer may call the server's setters. A mode or redirect
        // it sets already counts for this request, since answer reads them later; the latency has
        // been taken above and no longer changes.
        if (observer)
            observer(request);

        // Set before the answer is started: with a latency, more bytes may arrive in the meantime
        // and must not start a second answer.
        conn->busy = true;
        QPointer<QTcpSocket> guard(socket);
        // The request and the URL are captured by value because a delayed answer runs after this
        // method has returned. The guarded pointer turns null if the socket is gone by then.
        auto respond = [this, guard, conn, request, url, keepAlive] {
            if (guard)
                answer(guard, conn, request, url, keepAlive);
        };
        // Without a latency the answer is given inside this call, and finishAnswer may enter
        // processNext again for the next buffered request. Nothing may therefore follow that
        // relies on the buffer as it was.
        if (latency > 0)
            RunAtPrecisely(arrived, latency, socket, respond);
        else
            respond();
    }

    // Clearing busy comes first, or processNext would return at once. Requests already in the
    // buffer must be taken up here, as readyRead announces only new bytes and would not fire for
    // them. On a close, disconnectFromHost still sends what has been written.
    void finishAnswer(QTcpSocket *socket, const std::shared_ptr<Connection> &conn, bool keepAlive)
    {
        conn->busy = false;
        if (!keepAlive) {
            socket->disconnectFromHost();
            return;
        }
        if (!conn->buffer.isEmpty())
            processNext(socket, conn);
    }

    // Sends a complete answer in one write. Content-Length counts the bytes of the encoded body,
    // not characters: an "é" in UTF-8 counts as 2. The extra headers come without their line ends,
    // which are added here.
    void sendSimple(QTcpSocket *socket, const std::shared_ptr<Connection> &conn,
                    const StandinRequest &request, int status, const QByteArray &contentType,
                    const QByteArray &body, bool keepAlive,
                    const QList<QByteArray> &extraHeaders = {})
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + statusText(status) +
                         "\r\nContent-Type: " + contentType +
                         "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
        for (const QByteArray &h : extraHeaders)
            out += h + "\r\n";
        out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
        out += "\r\n" + body;
        socket->write(out);
        // Offers the bytes to the system now instead of at the next turn of the event loop, so
        // that the observer below is called after that attempt.
        socket->flush();
        std::function<void(const StandinRequest &)> observer;
        {
            QMutexLocker lock(&m_state->mutex);
            observer = m_state->answerObserver;
        }
        if (observer)
            observer(request);
        // Last, because it may close the socket or answer the next request before it returns; the
        // observer would otherwise see the answers out of order.
        finishAnswer(socket, conn, keepAlive);
    }

    // Sends the head and then `total` filler bytes, 64 KiB at a time, and closes. It does not call
    // finishAnswer, so the connection stays busy and no later request on it is answered.
    void stream(QTcpSocket *socket, const QByteArray &head, qint64 total)
    {
        socket->write(head);
        // The connected copy of pump and the one called directly must share one count, hence the
        // shared pointer.
        auto sent = std::make_shared<qint64>(0);
        auto pump = [socket, sent, total] {
            // Stops filling at 256 KiB pending and goes on when bytesWritten reports that some
            // have left. As the limit is tested before each write, up to 64 KiB more can be
            // waiting.
            while (*sent < total && socket->bytesToWrite() < kMaxPending) {
                // A client that gave up closes the socket, and writes then fail.
                if (socket->state() != QAbstractSocket::ConnectedState)
                    return;
                const qint64 n = qMin(kChunk, total - *sent);
                if (socket->write(QByteArray(n, 'x')) != n)
                    return;
                *sent += n;
            }
            if (*sent >= total)
                socket->disconnectFromHost();
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        pump();
    }

    // Chooses what the client gets. Only redirects, error pages and normal routes pass through
    // sendSimple; hanging, trickled, streamed, garbage and cut-off answers do not reach the answer
    // observer and leave the connection busy.
    void answer(QTcpSocket *socket, const std::shared_ptr<Connection> &conn,
                const StandinRequest &request, const QUrl &url, bool keepAlive)
    {
        StandinMode mode = StandinMode::Normal;
        QString redirect;
        int trickleMs = 1000;
        {
            // Read when the answer is due, not when the request came in, so a change made during
            // the latency still counts.
            QMutexLocker lock(&m_state->mutex);
            mode = m_state->modes.value(request.path, StandinMode::Normal);
            redirect = m_state->redirects.value(request.path);
            trickleMs = m_state->trickleIntervalMs;
        }
        // A redirect outranks the path's mode; an empty location counts as none.
        if (!redirect.isEmpty()) {
            sendSimple(socket, conn, request, 302, "text/html",
                       htmlPage(QStringLiteral("Found"), redirect), keepAlive,
                       {"Location: " + redirect.toUtf8()});
            return;
        }

        switch (mode) {
        case StandinMode::Normal:
            break;
        case StandinMode::Hang:
            return; // the connection stays busy and silent
        case StandinMode::Trickle: {
            // The head at once, then the body byte by byte: a client sees steady progress
            // and only an overall deadline stops it.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                          "Content-Length: 100000\r\n\r\n");
            const QByteArray text(100000, '7');
            // Counts the bytes sent so far. At the default of 1000 ms a byte, the whole body would
            // take 100000 seconds, more than a day. The tick after the last byte closes the
            // connection.
            auto offset = std::make_shared<qsizetype>(0);
            // As a child of the socket the timer ends with it, so a client that hangs up stops the
            // trickle.
            auto *timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [socket, timer, text, offset] {
                if (*offset >= text.size()) {
                    timer->stop();
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(text.mid((*offset)++, 1));
            });
            timer->start(trickleMs);
            return;
        }
        // No length is announced, so the client cannot tell from the head how much will come. The
        // filler does end, after 1 GiB in 16384 chunks.
        case StandinMode::Endless:
            stream(socket,
                   "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                   "Connection: close\r\n\r\n",
                   kHugeBody);
            return;
        // Sends the same filler, but the head announces its 1073741824 bytes, so a client can
        // refuse before it reads the body.
        case StandinMode::HugeLength:
            stream(socket,
                   "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                   "Content-Length: " +
                       QByteArray::number(kHugeBody) + "\r\n\r\n",
                   kHugeBody);
            return;
        // Sends the client back to the very target it asked for, query included. Each round is a
        // request of its own in the log.
        case StandinMode::RedirectLoop:
            sendSimple(socket, conn, request, 302, "text/html",
                       htmlPage(QStringLiteral("Found"), request.target), keepAlive,
                       {"Location: " + request.target.toUtf8()});
            return;
        case StandinMode::NotFound:
            sendSimple(socket, conn, request, 404, "text/html",
                       htmlPage(QStringLiteral("404 Not Found"),
                                QStringLiteral("The page was not found on this server.")),
                       keepAlive);
            return;
        case StandinMode::ServerError:
            sendSimple(socket, conn, request, 500, "text/html",
                       htmlPage(QStringLiteral("500 Internal Server Error"),
                                QStringLiteral("The server could not answer.")),
                       keepAlive);
            return;
        case StandinMode::Garbage: {
            QByteArray junk(4096, Qt::Uninitialized);
            // The fixed seed gives the same bytes on every run, so a failure can be repeated.
            QRandomGenerator rng(0x7a11);
            for (char &c : junk)
                c = static_cast<char>(rng.bounded(256));
            // A zero byte in front makes sure that the junk cannot begin like an HTTP status line.
            junk[0] = '\0';
            socket->write(junk);
            socket->disconnectFromHost();
            return;
        }
        // Announces 1000 bytes but sends 100, then closes: the client must notice the 900 that are
        // missing.
        case StandinMode::CloseMidBody:
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                          "Content-Length: 1000\r\n\r\n" +
                          QByteArray(100, '1'));
            socket->disconnectFromHost();
            return;
        }

        routeNormal(socket, conn, request, url, keepAlive);
    }

    // Answers by the exact path; anything unlisted gets a 404. The helpers that compute a text
    // take and release the lock themselves before anything is sent.
    void routeNormal(QTcpSocket *socket, const std::shared_ptr<Connection> &conn,
                     const StandinRequest &request, const QUrl &url, bool keepAlive)
    {
        const QUrlQuery query(url);
        const QString path = request.path;
        // Always status 200: the "ERROR:" texts of domainList and hostUpdate are told apart by
        // their wording alone.
        auto text = [&](const QString &body, const QList<QByteArray> &extra = {}) {
            sendSimple(socket, conn, request, 200, "text/plain; charset=utf-8", body.toUtf8(),
                       keepAlive, extra);
        };

        if (path == QLatin1String("/tarvio/ipcheck.asp")) {
            QString ip;
            {
                QMutexLocker lock(&m_state->mutex);
                ip = m_state->ipAnswer;
            }
            // "@file": the address written there now (a test moves it while running).
            if (ip.startsWith(QLatin1Char('@'))) {
                QFile file(ip.mid(1));
                // Opened anew for each request and read up to 64 bytes. If it cannot be opened the
                // text is empty, and the peer's address is given below.
                ip = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.read(64)).trimmed()
                                                    : QString();
            }
            if (ip.isEmpty()) {
                // A dual-stack socket sees an IPv4 peer as ::ffff:a.b.c.d.
                const QHostAddress peer = socket->peerAddress();
                bool isIPv4 = false;
                const quint32 ipv4 = peer.toIPv4Address(&isIPv4);
                ip = isIPv4 ? QHostAddress(ipv4).toString() : peer.toString();
            }
            // IP-check pages of this kind hand out a session cookie; the client must not
            // send it back.
            text(ip,
                 {"Set-Cookie: ASPSESSIONID=standin" + QByteArray::number(conn->id) + "; path=/"});
            return;
        }
        if (path == QLatin1String("/tarvio/update.php")) {
            QMutexLocker lock(&m_state->mutex);
            const QString version = m_state->newestVersion;
            // text() leads to sendSimple, which locks the same mutex; still holding it here would
            // block the server's thread for good.
            lock.unlock();
            text(version);
            return;
        }
        if (path == QLatin1String("/tarvio") || path == QLatin1String("/tarvio/")) {
            sendSimple(socket, conn, request, 200, "text/html; charset=utf-8",
                       htmlPage(QStringLiteral("Tarvio Update download"),
                                QStringLiteral("The newest version of Tarvio Update.")),
                       keepAlive);
            return;
        }
        if (path == QLatin1String("/api/") || path == QLatin1String("/api")) {
            text(domainList(query));
            return;
        }
        // Two kinds of update share this path. The "hostname" item marks the dyndns2 one, so it
        // has to be tested before the plain route below, which would accept any query.
        if (path == QLatin1String("/nic/update") &&
            query.hasQueryItem(QStringLiteral("hostname"))) {
            const QPair<int, QString> answer = dyndnsUpdate(query, request);
            sendSimple(socket, conn, request, answer.first, "text/plain; charset=utf-8",
                       answer.second.toUtf8(), keepAlive);
            return;
        }
        if (path == QLatin1String("/nic/update")) {
            text(hostUpdate(query));
            return;
        }
        if (path == QLatin1String("/custom/update")) {
            QMutexLocker lock(&m_state->mutex);
            // An empty token switches the check off. The query's value is decoded first, so a
            // token "a&b" matches when sent as "a%26b".
            const bool refused = !m_state->customToken.isEmpty() &&
                                 query.queryItemValue(QStringLiteral("token"),
                                                      QUrl::FullyDecoded) != m_state->customToken;
            const int status = refused ? 401 : m_state->customStatus;
            const QByteArray body = refused ? "badtoken" : m_state->customAnswer.toUtf8();
            // Released before sending for the same reason as above, after status and body have
            // been copied.
            lock.unlock();
            sendSimple(socket, conn, request, status, "text/plain; charset=utf-8", body, keepAlive);
            return;
        }
        sendSimple(socket, conn, request, 404, "text/html",
                   htmlPage(QStringLiteral("404 Not Found"),
                            QStringLiteral("The page was not found on this server.")),
                   keepAlive);
    }

    QString domainList(const QUrlQuery &query)
    {
        if (query.queryItemValue(QStringLiteral("action")) != QLatin1String("getdyndns"))
            return QStringLiteral("ERROR: Unknown action");
        QMutexLocker lock(&m_state->mutex);
        // The SHA-1 of "user|password" as 40 upper-case hex digits. The comparison is exact, so
        // the same hash in lower case is refused.
        const QByteArray expected =
            QCryptographicHash::hash(
                (m_state->user + QLatin1Char('|') + m_state->password).toUtf8(),
                QCryptographicHash::Sha1)
                .toHex()
                .toUpper();
        if (!m_state->hasAccount ||
            query.queryItemValue(QStringLiteral("sha")).toLatin1() != expected)
            return QStringLiteral("ERROR: Invalid login");
        QString out;
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(m_state->port);
        for (const QString &name : m_state->hostOrder) {
            out += name + QLatin1Char('|') + m_state->hostAddress.value(name) + QLatin1Char('|') +
                   base + QStringLiteral("/nic/update?host=") +
                   QString::fromLatin1(QUrl::toPercentEncoding(name)) + QLatin1Char('\n');
        }
        return out;
    }

    // The dyndns2 update: one line per host in the request's order, or one "badauth" for
    // the whole request; the status is the highest one a host's answer is given with.
    QPair<int, QString> dyndnsUpdate(const QUrlQuery &query, const StandinRequest &request)
    {
        QMutexLocker lock(&m_state->mutex);
        // The header must match as a whole: user "a" with password "b" has to arrive as "Basic
        // YTpi". Without a user set, every request is refused.
        const QByteArray expected =
            "Basic " +
            (m_state->dyndnsUser + QLatin1Char(':') + m_state->dyndnsPassword).toUtf8().toBase64();
        if (m_state->dyndnsUser.isEmpty() || request.header("authorization") != expected)
            return {401, QStringLiteral("badauth\n")};
        // Empty entries are kept, so that "a,,b" still gets three lines and each answer can be
        // matched to its place in the request.
        const QStringList hosts =
            query.queryItemValue(QStringLiteral("hostname"), QUrl::FullyDecoded)
                .split(QLatin1Char(','));
        const QStringList myip = query.queryItemValue(QStringLiteral("myip"), QUrl::FullyDecoded)
                                     .split(QLatin1Char(','), Qt::SkipEmptyParts);
        // Slot 0 is for IPv4 and slot 1 for IPv6, told apart by the colon. Of two addresses of one
        // family the later wins. A family left out stays empty and, once stored, clears the host's
        // earlier address of that family.
        QStringList addresses(2);
        for (const QString &address : myip)
            addresses[address.contains(QLatin1Char(':')) ? 1 : 0] = address;
        int status = 200;
        QString out;
        for (const QString &host : hosts) {
            if (!m_state->dyndnsAddresses.contains(host)) {
                out += QStringLiteral("nohost\n");
                continue;
            }
            // A configured answer replaces the update: the stored addresses stay as they are. With
            // answers of 500 and 403 for two hosts, the whole reply has status 500.
            const auto configured = m_state->dyndnsAnswers.constFind(host);
            if (configured != m_state->dyndnsAnswers.constEnd()) {
                out += configured->first + QLatin1Char('\n');
                status = qMax(status, configured->second);
                continue;
            }
            // Compared before the insert below, or every update would count as unchanged. A newly
            // added host has two empty slots, so its first address gives "good" and a repeat gives
            // "nochg".
            const bool same = m_state->dyndnsAddresses.value(host) == addresses;
            m_state->dyndnsAddresses.insert(host, addresses);
            out += (same ? QStringLiteral("nochg ") : QStringLiteral("good ")) +
                   myip.join(QLatin1Char(',')) + QLatin1Char('\n');
        }
        return {status, out};
    }

    // The host must be registered even if it has a configured answer. That answer comes before the
    // insert, so hostAddress() still shows the old address after it.
    QString hostUpdate(const QUrlQuery &query)
    {
        const QString host = query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
        const QString address = query.queryItemValue(QStringLiteral("address"), QUrl::FullyDecoded);
        QMutexLocker lock(&m_state->mutex);
        if (!m_state->hostAddress.contains(host))
            return QStringLiteral("ERROR: Unknown host");
        if (m_state->hostAnswer.contains(host))
            return m_state->hostAnswer.value(host);
        m_state->hostAddress.insert(host, address);
        return QStringLiteral("Updated %1 to %2").arg(host, address);
    }

    std::shared_ptr<State> m_state;
    QTcpServer *m_server = nullptr;
};

// The state exists before any thread does, so hosts, modes and observers can be set up ahead of
// start.
StandinServer::StandinServer() : m_state(std::make_shared<State>()) {}

StandinServer::~StandinServer()
{
    stop();
}

// May be called on a running server, which is stopped first; the settings and the log stay.
// Returns false with errorString() set if the address or port cannot be bound, and the thread is
// gone again by then.
bool StandinServer::start(quint16 port, const QHostAddress &address)
{
    m_address = address;
    stop();
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("standin"));
    // Made without a parent, because Qt does not move an object that has one to another thread.
    m_worker = new Worker(m_state);
    m_worker->moveToThread(m_thread);
    m_thread->start();
    bool ok = false;
    QString error;
    // Waits until listen has run on the server's thread, which is why it can use this function's
    // locals by reference.
    QMetaObject::invokeMethod(
        m_worker, [&] { ok = m_worker->listen(address, port, &error); },
        Qt::BlockingQueuedConnection);
    if (!ok) {
        m_error = error;
        stop();
        return false;
    }
    QMutexLocker lock(&m_state->mutex);
    m_port = m_state->port;
    return true;
}

// Does nothing when no server is running, so the destructor and a failed start can call it freely.
// It must not be called from an observer: that runs on the server's thread, which would then wait
// for itself.
void StandinServer::stop()
{
    if (!m_thread)
        return;
    // Must come before quit(), as the call needs a running event loop, and the sockets have to be
    // deleted on their own thread.
    QMetaObject::invokeMethod(
        m_worker, [this] { m_worker->shutdown(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    // Only after wait() has returned is it certain that no handler of the worker is still running.
    delete m_worker;
    delete m_thread;
    m_worker = nullptr;
    m_thread = nullptr;
}

quint16 StandinServer::port() const
{
    return m_port;
}

QString StandinServer::baseUrl() const
{
    const bool anywhere = m_address == QHostAddress(QHostAddress::Any) ||
                          m_address == QHostAddress(QHostAddress::AnyIPv4) ||
                          m_address == QHostAddress(QHostAddress::LocalHost);
    if (anywhere)
        return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
    const QString host = m_address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + m_address.toString() + QLatin1Char(']')
                             : m_address.toString();
    return QStringLiteral("http://%1:%2").arg(host).arg(m_port);
}

QString StandinServer::errorString() const
{
    return m_error;
}

// A text starting with "@" names a file to read the address from; an empty one makes the server
// report the client's own address.
void StandinServer::setIpAnswer(const QString &text)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->ipAnswer = text;
}

void StandinServer::setNewestVersion(const QString &text)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->newestVersion = text;
}

void StandinServer::setAccount(const QString &user, const QString &password)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->user = user;
    m_state->password = password;
    m_state->hasAccount = true;
}

// A second call for the same name changes the address but keeps the host's place, so the list has
// no duplicates.
void StandinServer::addHost(const QString &name, const QString &address)
{
    QMutexLocker lock(&m_state->mutex);
    if (!m_state->hostAddress.contains(name))
        m_state->hostOrder.append(name);
    m_state->hostAddress.insert(name, address);
}

void StandinServer::setHostAnswer(const QString &name, const QString &answer)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->hostAnswer.insert(name, answer);
}

QString StandinServer::hostAddress(const QString &name) const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->hostAddress.value(name);
}

void StandinServer::setDyndnsAccount(const QString &user, const QString &password)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->dyndnsUser = user;
    m_state->dyndnsPassword = password;
}

// Adding a host again empties both of its addresses, so its next update with an address is
// answered "good".
void StandinServer::addDyndnsHost(const QString &name)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->dyndnsAddresses.insert(name, QStringList(2));
}

// An empty word removes the configured answer and brings back the computed "good" or "nochg".
void StandinServer::setDyndnsAnswer(const QString &name, const QString &word, int status)
{
    QMutexLocker lock(&m_state->mutex);
    if (word.isEmpty())
        m_state->dyndnsAnswers.remove(name);
    else
        m_state->dyndnsAnswers.insert(name, {word, status});
}

// Two entries, IPv4 then IPv6, either of which may be empty; an unknown host gives an empty list.
QStringList StandinServer::dyndnsAddresses(const QString &name) const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->dyndnsAddresses.value(name);
}

void StandinServer::setCustomToken(const QString &token)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->customToken = token;
}

// Used only for requests that pass the token check; a wrong token gets 401 whatever is set here.
void StandinServer::setCustomAnswer(const QString &text, int status)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->customAnswer = text;
    m_state->customStatus = status;
}

// Counts for requests read from now on; zero or less means an answer without delay.
void StandinServer::setLatencyMs(int ms)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->latencyMs = ms;
}

void StandinServer::setTrickleIntervalMs(int ms)
{
    QMutexLocker lock(&m_state->mutex);
    // At least 1, because a QTimer at 0 fires on every turn of the event loop. A trickle already
    // running keeps its interval.
    m_state->trickleIntervalMs = qMax(1, ms);
}

// The path is compared exactly and without its query; Normal brings back the usual answer.
void StandinServer::setMode(const QString &path, StandinMode mode)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->modes.insert(path, mode);
}

// An empty location switches the redirect off, and the path's mode applies again.
void StandinServer::setRedirect(const QString &path, const QString &location)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->redirects.insert(path, location);
}

// A copy, so the caller can go through it while the server logs further requests.
QList<StandinRequest> StandinServer::requests() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->requests;
}

// Leaves the connection count alone, which goes on rising.
void StandinServer::clearRequests()
{
    QMutexLocker lock(&m_state->mutex);
    m_state->requests.clear();
}

int StandinServer::connectionCount() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->connections;
}

// Called on the server's thread, so whatever it shares with the test needs its own protection. An
// empty function switches it off.
void StandinServer::setRequestObserver(std::function<void(const StandinRequest &)> observer)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->observer = std::move(observer);
}

void StandinServer::setAnswerObserver(std::function<void(const StandinRequest &)> observer)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->answerObserver = std::move(observer);
}

// The name must match exactly, case included. If it does not, *mode keeps its value.
bool StandinServer::modeFromName(const QString &name, StandinMode *mode)
{
    for (const auto &entry : modeTable()) {
        if (entry.second == name) {
            *mode = entry.first;
            return true;
        }
    }
    return false;
}

QStringList StandinServer::modeNames()
{
    QStringList names;
    for (const auto &entry : modeTable())
        names << entry.second;
    return names;
}
