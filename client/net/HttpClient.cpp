// SPDX-License-Identifier: MIT
#include "HttpClient.h"

#include "HttpConnectionPool.h"
#include "HttpFetch.h"
#include "Version.h"

#include <QEventLoop>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

#include <utility>

namespace {

// An address we refuse may carry the account digest or a provider's update key in its
// query; these texts end up in the status log.
QString withoutQueries(QString text)
{
    static const QRegularExpression query(QStringLiteral(R"((\w+://[^\s?#"']*)[?#][^\s"']*)"));
    return text.replace(query, QStringLiteral("\\1"));
}

} // namespace

HttpClient::HttpClient(QObject *parent)
    : QObject(parent), m_pool(new HttpConnectionPool(this)), m_userAgent(defaultUserAgent())
{}

HttpClient::~HttpClient()
{
    // Lets every FetchURL still waiting further up the stack return.
    Cancel();
}

QString HttpClient::defaultUserAgent()
{
    return QStringLiteral("Tarvio Update v") + QStringLiteral(TARVIO_VERSION_TEXT);
}

QString HttpClient::cancelledText()
{
    return QStringLiteral("The request was cancelled.");
}

void HttpClient::setUserAgent(const QString &userAgent)
{
    m_userAgent = userAgent.isEmpty() ? defaultUserAgent() : userAgent;
}

HttpFetch *HttpClient::send(const QString &urlText, FetchResult *failure)
{
    if (m_shutDown) {
        *failure = FetchResult::failure(FetchError::Cancelled, cancelledText());
        return nullptr;
    }
    const QUrl url(urlText);
    // A whole address with another scheme is named by its scheme, even without a host.
    const bool web =
        url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    if (url.isValid() && !url.isRelative() && !web) {
        *failure =
            FetchResult::failure(FetchError::UnsupportedScheme,
                                 QStringLiteral("Protocol \"%1\" is unknown").arg(url.scheme()));
        return nullptr;
    }
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        *failure = FetchResult::failure(FetchError::InvalidUrl,
                                        QStringLiteral("The address \"%1\" is not a valid URL.")
                                            .arg(withoutQueries(urlText).left(200)));
        return nullptr;
    }

    auto *fetch = new HttpFetch(m_pool, url, m_userAgent, m_limits, this);
    m_running.append(fetch);
    fetch->start();
    return fetch;
}

void HttpClient::prefetch(const QString &urlText)
{
    FetchResult failure;
    HttpFetch *fetch = send(urlText, &failure);
    if (!fetch)
        return; // FetchURL reports the address when it is asked for
    takePrefetched(QString());
    m_prefetched = fetch;
    m_prefetchedUrl = urlText;
}

HttpFetch *HttpClient::takePrefetched(const QString &urlText)
{
    HttpFetch *fetch = std::exchange(m_prefetched, nullptr);
    if (!fetch)
        return nullptr;
    if (urlText == m_prefetchedUrl && m_running.contains(fetch))
        return fetch;
    // Not what the caller wants: nobody is left to read it.
    if (m_running.contains(fetch))
        discard(fetch);
    return nullptr;
}

void HttpClient::discard(HttpFetch *fetch)
{
    m_running.removeAll(fetch);
    fetch->cancel();
    fetch->deleteLater();
}

FetchResult HttpClient::FetchURL(const QString &urlText)
{
    QPointer<HttpFetch> fetch(takePrefetched(urlText));
    if (!fetch) {
        FetchResult failure;
        fetch = send(urlText, &failure);
        if (!fetch)
            return failure;
    }
    QPointer<HttpClient> self(this);
    if (!fetch->isFinished()) {
        QEventLoop loop;
        connect(fetch, &HttpFetch::finished, &loop, &QEventLoop::quit);
        connect(fetch, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // After QCoreApplication::exit() a local event loop returns at once, long before the
    // answer: the program is closing, so the request is abandoned.
    if (fetch)
        fetch->cancel();
    if (!self || !fetch)
        return FetchResult::failure(FetchError::Cancelled, cancelledText());
    FetchResult result = fetch->result();
    m_running.removeAll(fetch);
    fetch->deleteLater();
    return result;
}

void HttpClient::Cancel()
{
    // Each waiting FetchURL returns and removes its request then.
    const QList<HttpFetch *> running = m_running;
    for (HttpFetch *fetch : running)
        fetch->cancel();
}

void HttpClient::shutDown()
{
    m_shutDown = true;
    Cancel();
}

void HttpClient::ResetState()
{
    m_pool->clear();
}
