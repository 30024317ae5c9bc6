// SPDX-License-Identifier: MIT
#include "HttpTransfer.h"

#include "FetchResult.h"
#include "HttpConnectionPool.h"

#include <QSslError>
#include <QSslSocket>
#include <QStringList>

#include <utility>

namespace {

// The socket reads no further ahead than this, so memory stays bounded however fast a
// server streams.
constexpr qint64 kReadAhead = qint64{64} * 1024;

// A header value we send: control characters would end the line early.
QByteArray headerSafe(QByteArray value)
{
    value.replace('\r', ' ').replace('\n', ' ');
    return value;
}

int parserFailureNumber(HttpAnswerParser::Failure failure)
{
    // A malformed or cut-off answer is dropped with its connection: to the caller, the
    // server closed the connection before answering.
    return failure == HttpAnswerParser::Failure::TooLarge ? FetchError::AnswerTooLarge
                                                          : FetchError::RemoteHostClosed;
}

} // namespace

// url has been moved from by the time the key and the request are built, so they read m_url; this
// needs m_url declared before both in the class.
HttpTransfer::HttpTransfer(HttpConnectionPool *pool, QUrl url, const QByteArray &userAgent,
                           qint64 maxAnswerBytes, QObject *parent)
    : QObject(parent), m_pool(pool), m_url(std::move(url)),
      m_poolKey(HttpConnectionPool::keyOf(m_url)), m_request(requestFor(m_url, userAgent)),
      m_parser(maxAnswerBytes)
{}

HttpTransfer::~HttpTransfer()
{
    release();
}

QByteArray HttpTransfer::requestFor(const QUrl &url, const QByteArray &userAgent)
{
    // A path "/a?b=1#c" asks for "/a?b=1". A URL without a path but with a query leaves "?b=1",
    // which becomes "/?b=1" below.
    QByteArray target =
        url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    // What is left is "//host:port", the port only if the URL names one; user name and password
    // are not sent.
    const QByteArray authority =
        url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveUserInfo | QUrl::RemovePath |
                      QUrl::RemoveQuery | QUrl::RemoveFragment)
            .sliced(2); // past "//"
    return "GET " + target + " HTTP/1.1\r\nHost: " + authority +
           "\r\nUser-Agent: " + headerSafe(userAgent) +
           "\r\nAccept: */*\r\nConnection: keep-alive\r\n\r\n";
}

void HttpTransfer::start()
{
    // A pooled socket is already connected and will emit no connected signal, so the request goes
    // out at once. m_reused has to be set before, as sendRequest() reads it.
    if (QTcpSocket *socket = m_pool->take(m_poolKey)) {
        m_reused = true;
        attach(socket);
        sendRequest();
        return;
    }
    connectAfresh();
}

void HttpTransfer::abort()
{
    // Ends without finished(): the slots return as soon as they see m_done.
    m_done = true;
    release();
}

void HttpTransfer::connectAfresh()
{
    m_reused = false;
    const quint16 port = HttpConnectionPool::portOf(m_url);
    if (m_url.scheme() == QLatin1String("https")) {
        auto *tls = new QSslSocket(this);
        attach(tls);
        tls->setPeerVerifyMode(QSslSocket::VerifyPeer);
        // The errors are not ignored, so the handshake fails; their texts are kept for onError(),
        // which comes afterwards.
        connect(tls, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
            QStringList texts;
            for (const QSslError &error : errors)
                texts << error.errorString();
            m_tlsErrors = texts.join(QStringLiteral("; "));
        });
        // Not connected(), which comes before the handshake is done.
        connect(tls, &QSslSocket::encrypted, this, &HttpTransfer::sendRequest);
        tls->connectToHostEncrypted(m_url.host(), port);
        return;
    }
    auto *plain = new QTcpSocket(this);
    attach(plain);
    connect(plain, &QTcpSocket::connected, this, &HttpTransfer::sendRequest);
    plain->connectToHost(m_url.host(), port);
}

void HttpTransfer::attach(QTcpSocket *socket)
{
    m_socket = socket;
    socket->setParent(this);
    socket->setReadBufferSize(kReadAhead);
    connect(socket, &QTcpSocket::readyRead, this, &HttpTransfer::readAnswer);
    connect(socket, &QTcpSocket::disconnected, this, &HttpTransfer::onClosed);
    connect(socket, &QTcpSocket::errorOccurred, this, &HttpTransfer::onError);
}

void HttpTransfer::release()
{
    // m_socket is emptied and the slots are cut off before abort(), whose signals would otherwise
    // come back into this object. deleteLater() because this may run inside one of the socket's
    // own signals.
    QTcpSocket *socket = std::exchange(m_socket, nullptr);
    if (!socket)
        return;
    disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();
}

void HttpTransfer::sendRequest()
{
    if (m_done || !m_socket)
        return;
    // Reaching the server counts as progress on a new connection; a pooled socket was set up when
    // it was first connected.
    if (!m_reused) {
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        emit progress();
    }
    m_socket->write(m_request);
    // Out now, not when the event loop next looks at the socket: a repaint already
    // queued would otherwise run first and hold the request back.
    m_socket->flush();
}

void HttpTransfer::readAnswer()
{
    if (m_done || !m_socket)
        return;
    const QByteArray data = m_socket->readAll();
    if (data.isEmpty())
        return;
    m_parser.feed(data);
    emit progress();
    if (m_parser.state() == HttpAnswerParser::State::Complete)
        finishAnswer();
    else if (m_parser.state() == HttpAnswerParser::State::Failed)
        fail(parserFailureNumber(m_parser.failure()), m_parser.failureText());
}

void HttpTransfer::onClosed()
{
    if (m_done || !m_socket)
        return;
    readAnswer(); // what arrived with the close
    // A retry has already put a new socket in place, so this close no longer concerns the answer.
    if (m_done || retryOnFreshConnection())
        return;
    // An answer without a stated length may end with the connection, so the parser decides whether
    // the close completes it or cuts it off.
    m_parser.endOfInput();
    if (m_parser.state() == HttpAnswerParser::State::Complete)
        finishAnswer();
    else
        fail(parserFailureNumber(m_parser.failure()), m_parser.failureText());
}

void HttpTransfer::onError(QAbstractSocket::SocketError error)
{
    if (m_done || !m_socket)
        return;
    // A close by the peer arrives as an error and as disconnected(); whichever comes second finds
    // its socket cut off or m_done set.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        onClosed();
        return;
    }
    if (retryOnFreshConnection())
        return;
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        fail(FetchError::ConnectionRefused, QStringLiteral("Connection refused"));
        return;
    case QAbstractSocket::HostNotFoundError:
        fail(FetchError::HostNotFound, QStringLiteral("Host %1 not found").arg(m_url.host()));
        return;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        fail(FetchError::TlsFailure,
             QStringLiteral("SSL handshake failed: ") +
                 (m_tlsErrors.isEmpty() ? m_socket->errorString() : m_tlsErrors));
        return;
    default:
        fail(FetchError::UnknownNetworkError, m_socket->errorString());
        return;
    }
}

bool HttpTransfer::retryOnFreshConnection()
{
    // A pooled connection may have been closed by the server just as the request went out. With no
    // byte of an answer seen, the GET is sent once more; the unused parser needs no reset.
    if (!m_reused || m_retried || m_parser.bytesSeen() > 0)
        return false;
    m_retried = true;
    release();
    connectAfresh();
    return true;
}

void HttpTransfer::finishAnswer()
{
    m_done = true;
    if (m_parser.keepAlive() && m_socket->state() == QAbstractSocket::ConnectedState) {
        // Our slots go before put() adds the pool's own to the same socket. The socket is back in
        // the pool before finished(), so a redirect to the same server can take it.
        QTcpSocket *socket = std::exchange(m_socket, nullptr);
        disconnect(socket, nullptr, this, nullptr);
        m_pool->put(m_poolKey, socket);
    } else {
        release();
    }
    emit finished();
}

void HttpTransfer::fail(int errorNumber, QString text)
{
    m_done = true;
    m_errorNumber = errorNumber;
    m_errorText = std::move(text);
    release();
    emit finished();
}
