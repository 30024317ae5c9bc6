// SPDX-License-Identifier: MIT
#include "HttpClient.h"

#include "CurlEventLoop.h"
#include "CurlFailure.h"
#include "HttpRequest.h"
#include "Version.h"
#include "Waiter.h"

#include <QHostAddress>
#include <QPointer>
#include <QUrl>

#include <utility>

// Runs GET requests on one shared CurlEventLoop and makes them look synchronous to the caller.
// FetchURL() first tries the request held by prefetch(), else send() checks the address and starts
// a new one; both ways end in waitFor(), which spins a local event loop until the request
// finishes. Because that loop dispatches other events, calls can nest, and m_running lists the
// requests being waited for so that Cancel() reaches them all. Once shutDown() has set its flag,
// checkedUrl() refuses every new request.
HttpClient::HttpClient(QObject *parent)
    : QObject(parent),
      m_loop(new CurlEventLoop(
          [](CURL *easy, CURLcode code) { HttpRequest::of(easy)->transferEnded(code); }, this)),
      m_userAgent(defaultUserAgent())
{}

HttpClient::~HttpClient()
{
    // Lets every FetchURL still waiting further up the stack return.
    Cancel();
    delete std::exchange(m_prefetched, nullptr);
    // The requests hand their transfers back to the loop, which goes with the children.
    qDeleteAll(findChildren<HttpRequest *>(Qt::FindDirectChildrenOnly));
}

QString HttpClient::defaultUserAgent()
{
    return QStringLiteral("Tarvio Update v") + QStringLiteral(TARVIO_VERSION_TEXT);
}

QString HttpClient::cancelledText()
{
    return QStringLiteral("The request was cancelled.");
}

FetchResult HttpClient::cancelled()
{
    return FetchResult::failure(FetchError::Cancelled, cancelledText());
}

bool HttpClient::isWebScheme(const QString &scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

FetchResult HttpClient::unknownProtocol(const QString &scheme)
{
    return FetchResult::failure(FetchError::UnsupportedScheme,
                                QStringLiteral("Protocol \"%1\" is unknown").arg(scheme));
}

void HttpClient::setUserAgent(const QString &userAgent)
{
    m_userAgent = userAgent.isEmpty() ? defaultUserAgent() : userAgent;
}

void HttpClient::pinAddresses(const QString &host, quint16 port, const QStringList &addresses)
{
    // An entry reads host:port:address,address. Colons separate its fields, so an IPv6 address,
    // which contains them itself, goes in brackets. Each call adds an entry and leaves the earlier
    // ones in place.
    QStringList bracketed;
    for (const QString &address : addresses)
        bracketed << (address.contains(QLatin1Char(':'))
                          ? QLatin1Char('[') + address + QLatin1Char(']')
                          : address);
    m_pinnedAddresses << QStringLiteral("%1:%2:%3")
                             .arg(host)
                             .arg(port)
                             .arg(bracketed.join(QLatin1Char(',')))
                             .toUtf8();
}

namespace {

// The address in quotes, at most 200 characters of it. Quoted before its secrets go, so
// that a blank in a password hides nothing.
QString QuotedAddress(const QString &url)
{
    const QString quoted = WithoutUrlSecrets(QLatin1Char('"') + url + QLatin1Char('"'));
    return quoted.size() <= 202 ? quoted : quoted.left(201) + QLatin1Char('"');
}

} // namespace

QUrl HttpClient::checkedUrl(const QString &urlText, FetchResult *failure) const
{
    if (m_shutDown) {
        *failure = cancelled();
        return {};
    }
    QUrl url(urlText);
    // A whole address with another scheme is named by its scheme, even without a host.
    if (url.isValid() && !url.isRelative() && !isWebScheme(url.scheme())) {
        *failure = unknownProtocol(url.scheme());
        return {};
    }
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        *failure = FetchResult::failure(
            FetchError::InvalidUrl,
            QStringLiteral("The address %1 is not a valid URL.").arg(QuotedAddress(urlText)));
        return {};
    }
    return url;
}

bool HttpClient::mayCarryPassword(const QUrl &url)
{
    if (url.scheme() == QLatin1String("https"))
        return true;
    const QHostAddress host(url.host());
    return url.scheme() == QLatin1String("http") && !host.isNull() && host.isLoopback();
}

HttpRequest *HttpClient::send(const QString &urlText, const Options &options, FetchResult *failure)
{
    const QUrl url = checkedUrl(urlText, failure);
    if (url.isEmpty())
        return nullptr;
    if (!options.user.isEmpty() && !mayCarryPassword(url)) {
        *failure = FetchResult::failure(
            FetchError::PasswordInTheClear,
            QStringLiteral("A password is sent over https only, never in the clear to %1.")
                .arg(url.host()));
        return nullptr;
    }
    const HttpRequestSetup setup{m_userAgent.toUtf8(), m_limits, m_trustedCertificates,
                                 m_pinnedAddresses};
    auto *request = new HttpRequest(*m_loop, url, options, setup, this);
    request->start();
    return request;
}

void HttpClient::prefetch(const QString &urlText, Family family)
{
    delete std::exchange(m_prefetched, nullptr);
    FetchResult failure;
    Options options;
    options.family = family;
    m_prefetched = send(urlText, options, &failure);
    // Without a request FetchURL reports the address when it is asked for.
    m_prefetchedUrl = urlText;
    m_prefetchedFamily = family;
}

HttpRequest *HttpClient::takePrefetched(const QString &urlText, const Options &options)
{
    HttpRequest *request = std::exchange(m_prefetched, nullptr);
    // A prefetch is a plain GET: a request with more to it never takes one over.
    const bool plain = options.user.isEmpty() && !options.answerOfAnyStatus;
    // Not what the caller wants: nobody is left to read it.
    if (request && (urlText != m_prefetchedUrl || options.family != m_prefetchedFamily || !plain)) {
        delete request;
        return nullptr;
    }
    return request;
}

FetchResult HttpClient::waitFor(HttpRequest *request, Waiter &wait)
{
    m_running.append(request);
    QPointer<HttpRequest> watched(request);
    QPointer<HttpClient> self(this);
    // Only the event loop ends a request, so nothing can end it between the check and
    // the wait.
    if (!request->isFinished())
        wait.waitFor(request, &HttpRequest::finished);
    // A wait that ended before the answer (the program is closing): the request is
    // abandoned.
    if (watched)
        watched->cancel();
    if (!self || !watched)
        return cancelled();
    FetchResult result = watched->result();
    m_running.removeAll(watched.data());
    watched->deleteLater();
    return result;
}

FetchResult HttpClient::FetchURL(const QString &urlText, Waiter &wait, Family family)
{
    Options options;
    options.family = family;
    return FetchURL(urlText, wait, options);
}

FetchResult HttpClient::FetchURL(const QString &urlText, Waiter &wait, const Options &options)
{
    // Nothing goes out when nobody could wait for the answer.
    if (wait.isShutDown())
        return cancelled();
    HttpRequest *request = takePrefetched(urlText, options);
    FetchResult failure;
    if (!request)
        request = send(urlText, options, &failure);
    if (!request)
        return failure;
    return waitFor(request, wait);
}

void HttpClient::Cancel()
{
    // Each waiting FetchURL returns and removes its request then.
    const QList<HttpRequest *> running = m_running;
    for (HttpRequest *request : running)
        request->cancel();
    // It stays in m_prefetched after this, until the next FetchURL() or prefetch() takes it or the
    // destructor deletes it.
    if (m_prefetched)
        m_prefetched->cancel();
}

void HttpClient::shutDown()
{
    // Set before cancelling, so that anything reacting to a cancelled request cannot send a new
    // one.
    m_shutDown = true;
    Cancel();
}

void HttpClient::ResetState()
{
    m_loop->dropConnections();
}
