// SPDX-License-Identifier: MIT
#include "HttpRequest.h"

#include "CurlEventLoop.h"
#include "CurlFailure.h"
#include "PrintableExcerpt.h"

#include <QStringDecoder>

#include <utility>

namespace {

// Runs one GET as a curl transfer driven by CurlEventLoop and reports a single FetchResult.
// configure() sets up the handle, start() gives it to the loop, and curl then calls onConnected(),
// onHeader() and onBody() with this object as their argument. A callback that wants to stop only
// fills m_stoppedFor and returns an error; transferEnded() later turns that, curl's code or the
// HTTP status into the result. The timers and cancel() end the request directly. All these paths
// meet in end(), which takes the handle off the loop if it still runs and lets only the first
// outcome count.
QString seconds(int ms)
{
    return ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(ms / 1000.0, 'f', 1);
}

QString ownDescription(int reason, const HttpClient::Limits &limits)
{
    switch (reason) {
    case FetchError::InactivityTimeout:
        // Said so also when the connection was kept busy meanwhile (HTTP/2 pings, say).
        return QStringLiteral("No part of the server's answer came for %1 seconds.")
            .arg(seconds(limits.inactivityTimeoutMs));
    case FetchError::DeadlineExceeded:
        return QStringLiteral("The server did not complete its answer within %1 seconds.")
            .arg(seconds(limits.deadlineMs));
    default:
        return HttpClient::cancelledText();
    }
}

// The charset parameter of a Content-Type ("text/plain; charset=\"utf-8\""), empty when
// there is none. Read by hand: it is read once per answer.
QByteArray charsetOf(QByteArrayView contentType)
{
    qsizetype next = contentType.indexOf(';');
    while (next >= 0) {
        const qsizetype end = contentType.indexOf(';', next + 1);
        const QByteArrayView parameter =
            contentType.sliced(next + 1, (end < 0 ? contentType.size() : end) - next - 1).trimmed();
        next = end;
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.first(equals).trimmed().compare("charset", Qt::CaseInsensitive))
            continue;
        QByteArrayView value = parameter.sliced(equals + 1).trimmed();
        if (value.startsWith('"'))
            value = value.sliced(1);
        const qsizetype quote = value.indexOf('"');
        return (quote < 0 ? value : value.first(quote)).toByteArray();
    }
    return {};
}

QString schemeOf(const char *url)
{
    return url ? QUrl(QString::fromUtf8(url)).scheme() : QString();
}

} // namespace

HttpRequest::HttpRequest(CurlEventLoop &loop, const QUrl &url, const HttpClient::Options &options,
                         const HttpRequestSetup &setup, QObject *parent)
    : QObject(parent), m_loop(loop), m_easy(loop.takeTransfer()), m_limits(setup.limits),
      m_answerOfAnyStatus(options.answerOfAnyStatus)
{
    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, [this] { endWith(FetchError::DeadlineExceeded); });
    m_inactivity.setSingleShot(true);
    connect(&m_inactivity, &QTimer::timeout, this, &HttpRequest::checkActivity);
    configure(url, options, setup);
}

HttpRequest::~HttpRequest()
{
    if (m_running)
        m_loop.remove(m_easy);
    if (m_easy)
        m_loop.handBack(m_easy);
    curl_slist_free_all(m_pinned);
}

HttpRequest *HttpRequest::of(CURL *easy)
{
    void *request = nullptr;
    // Gives back the pointer configure() stored with CURLOPT_PRIVATE.
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &request);
    return static_cast<HttpRequest *>(request);
}

void HttpRequest::configure(const QUrl &url, const HttpClient::Options &options,
                            const HttpRequestSetup &setup)
{
    CURL *e = m_easy;
    curl_easy_setopt(e, CURLOPT_PRIVATE, this);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, m_errorText);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_URL, url.toEncoded(QUrl::RemoveFragment).constData());
    curl_easy_setopt(e, CURLOPT_USERAGENT, setup.userAgent.constData());
    // curl decodes what it asked for; the cap counts the decoded bytes.
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, long(m_limits.maxRedirects));
    // A proxy's answer to the tunnel request is not the server's: a redirect there is the
    // proxy refusing the tunnel (curl fails it with the proxy's status), never one to check.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (setup.trustedCertificates.isEmpty()) {
        // The system's store is looked up in its folder by the hashed names there, one
        // certificate as a handshake needs it, and not read as the whole bundle, which
        // would be parsed and kept (a megabyte) for every client.
        curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
    } else {
        curl_blob pem{const_cast<char *>(setup.trustedCertificates.constData()),
                      size_t(setup.trustedCertificates.size()), CURL_BLOB_COPY};
        curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &pem);
        curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    }
    // Look-up, connection and TLS handshake together; curl starts the other address family
    // 200 ms after the first.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(m_limits.connectTimeoutMs));
    if (options.family == HttpClient::Family::IPv4)
        curl_easy_setopt(e, CURLOPT_IPRESOLVE, long(CURL_IPRESOLVE_V4));
    else if (options.family == HttpClient::Family::IPv6)
        curl_easy_setopt(e, CURLOPT_IPRESOLVE, long(CURL_IPRESOLVE_V6));
    if (!options.user.isEmpty()) {
        // curl copies both; it keeps them from a redirect to another host by itself.
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(e, CURLOPT_USERNAME, options.user.toUtf8().constData());
        curl_easy_setopt(e, CURLOPT_PASSWORD, options.password.toUtf8().constData());
    }
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(m_limits.maxAnswerBytes));
    for (const QByteArray &pin : setup.pinnedAddresses)
        m_pinned = curl_slist_append(m_pinned, pin.constData());
    if (m_pinned)
        curl_easy_setopt(e, CURLOPT_RESOLVE, m_pinned);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpRequest::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpRequest::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &HttpRequest::onConnected);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, this);
}

void HttpRequest::start()
{
    // The deadline also covers look-up and connecting, while the inactivity timer waits for
    // onConnected(). m_running is set before add(), so an end from here on removes the handle.
    m_deadline.start(m_limits.deadlineMs);
    m_running = true;
    m_loop.add(m_easy);
}

void HttpRequest::cancel()
{
    endWith(FetchError::Cancelled);
}

int HttpRequest::onConnected(void *self, char *, char *, int, int)
{
    // From here on the server has to keep sending.
    auto *request = static_cast<HttpRequest *>(self);
    // curl calls this before it sends each request, redirect hops included, so both clocks start
    // anew.
    request->m_sinceProgress.start();
    request->m_inactivity.start(request->m_limits.inactivityTimeoutMs);
    return CURL_PREREQFUNC_OK;
}

size_t HttpRequest::onBody(char *data, size_t size, size_t count, void *self)
{
    auto *request = static_cast<HttpRequest *>(self);
    const size_t bytes = size * count;
    request->m_sinceProgress.start();
    // Checked before appending: with a cap of 100 and 90 bytes held, 10 more fit and 11 stop the
    // transfer. curl then ends it with a write error, and transferEnded() reports m_stoppedFor
    // instead.
    if (request->m_body.size() + qint64(bytes) > request->m_limits.maxAnswerBytes) {
        request->m_stoppedFor = FetchResult::failure(
            FetchError::AnswerTooLarge, AnswerTooLargeText(request->m_limits.maxAnswerBytes));
        return CURL_WRITEFUNC_ERROR;
    }
    request->m_body.append(data, qsizetype(bytes));
    return bytes;
}

size_t HttpRequest::onHeader(char *data, size_t size, size_t count, void *self)
{
    auto *request = static_cast<HttpRequest *>(self);
    const size_t bytes = size * count;
    request->m_sinceProgress.start();
    // A return value other than the byte count makes curl give up the transfer.
    return request->readHeader(QByteArrayView(data, qsizetype(bytes))) ? bytes
                                                                       : CURL_WRITEFUNC_ERROR;
}

bool HttpRequest::readHeader(QByteArrayView line)
{
    const QByteArrayView text = line.trimmed();
    if (text.startsWith("HTTP/")) {
        // "HTTP/1.1 302 Found": a new answer (a redirect's, a proxy's, an interim one).
        const qsizetype statusAt = text.indexOf(' ');
        const qsizetype reasonAt = statusAt < 0 ? -1 : text.indexOf(' ', statusAt + 1);
        const QByteArrayView status =
            statusAt < 0
                ? QByteArrayView()
                : text.sliced(statusAt + 1, (reasonAt < 0 ? text.size() : reasonAt) - statusAt - 1);
        const int code = status.toInt();
        m_reason = reasonAt < 0 ? QByteArray() : text.sliced(reasonAt + 1).toByteArray();
        m_redirect = code >= 300 && code <= 399;
        m_headComplete = false;
        return true;
    }
    if (text.isEmpty()) {
        m_headComplete = true;
        return true;
    }
    constexpr QByteArrayView location("location:");
    const bool isLocation = text.size() >= location.size() &&
                            text.first(location.size()).compare(location, Qt::CaseInsensitive) == 0;
    if (!m_redirect || !isLocation)
        return true;
    // curl follows only http and https; that an https page leads no further than https is
    // ours to check, for every hop.
    char *current = nullptr;
    curl_easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &current);
    const QUrl here(QString::fromUtf8(current));
    const QUrl next =
        here.resolved(QUrl(QString::fromUtf8(text.sliced(location.size()).trimmed())));
    if (!next.isValid() || next.host().isEmpty())
        return true; // not followable: the redirect itself is the answer
    if (!HttpClient::isWebScheme(next.scheme()))
        m_stoppedFor = HttpClient::unknownProtocol(next.scheme());
    else if (here.scheme() == QLatin1String("https") && next.scheme() == QLatin1String("http"))
        m_stoppedFor = FetchResult::failure(FetchError::InsecureRedirect, InsecureRedirectText());
    return !m_stoppedFor;
}

void HttpRequest::checkActivity()
{
    // Bytes arrive many times per answer; the timer is moved on only when it runs out.
    const qint64 quiet = m_sinceProgress.elapsed();
    // With a limit of 30000 ms and the last bytes 12000 ms ago, the timer is set for the remaining
    // 18000 ms.
    if (quiet >= m_limits.inactivityTimeoutMs)
        endWith(FetchError::InactivityTimeout);
    else
        m_inactivity.start(int(m_limits.inactivityTimeoutMs - quiet));
}

QString HttpRequest::decodedBody() const
{
    const char *contentType = nullptr;
    curl_easy_getinfo(m_easy, CURLINFO_CONTENT_TYPE, &contentType);
    const QByteArray charset = contentType ? charsetOf(QByteArrayView(contentType)) : QByteArray();
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(m_body);
    }
    return QString::fromUtf8(m_body);
}

void HttpRequest::transferEnded(CURLcode code)
{
    m_running = false;
    if (m_finished)
        return;
    if (m_stoppedFor) {
        end(*m_stoppedFor);
        return;
    }
    if (code != CURLE_OK) {
        CurlFailure failure;
        failure.code = code;
        curl_easy_getinfo(m_easy, CURLINFO_OS_ERRNO, &failure.osError);
        failure.curlText = QString::fromUtf8(m_errorText);
        char *url = nullptr;
        curl_easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &url);
        failure.lastScheme = schemeOf(url);
        curl_easy_getinfo(m_easy, CURLINFO_HTTP_CONNECTCODE, &failure.proxyStatus);
        failure.host = QUrl(QString::fromUtf8(url)).host();
        failure.connectTimeoutMs = m_limits.connectTimeoutMs;
        failure.maxRedirects = m_limits.maxRedirects;
        failure.maxAnswerBytes = m_limits.maxAnswerBytes;
        end(FetchFailureOf(failure));
        return;
    }
    // curl takes a head cut off by the end of the connection for a whole one.
    if (!m_headComplete) {
        end(FetchResult::failure(FetchError::RemoteHostClosed,
                                 QStringLiteral("The server closed the connection before its "
                                                "answer's head was complete.")));
        return;
    }
    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    if ((status < 200 || status > 299) && !m_answerOfAnyStatus) {
        QString description = QStringLiteral("HTTP ") + QString::number(status);
        // The reason phrase comes from the server: kept short and printable.
        const QString reason = PrintableExcerpt(m_reason, 80).trimmed();
        if (!reason.isEmpty())
            description += QLatin1Char(' ') + reason;
        FetchResult failure = FetchResult::failure(int(status), description);
        failure.httpStatus = int(status);
        end(std::move(failure));
        return;
    }
    FetchResult answer = FetchResult::success(decodedBody());
    answer.httpStatus = int(status);
    end(std::move(answer));
}

void HttpRequest::end(FetchResult result)
{
    if (m_finished)
        return;
    m_finished = true;
    m_deadline.stop();
    m_inactivity.stop();
    if (std::exchange(m_running, false))
        m_loop.remove(m_easy);
    // The outcome is read: the next request may use the transfer at once.
    m_loop.handBack(std::exchange(m_easy, nullptr));
    m_body.clear();
    m_result = std::move(result);
    emit finished();
}

void HttpRequest::endWith(int ownReason)
{
    end(FetchResult::failure(ownReason, ownDescription(ownReason, m_limits)));
}
