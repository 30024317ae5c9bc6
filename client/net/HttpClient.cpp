// SPDX-License-Identifier: MIT
#include "HttpClient.h"

#include "HttpConnectionPool.h"
#include "HttpFetch.h"
#include "ThreadedFetch.h"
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

// Runs a local event loop until the object says it has finished, or goes away.
template <typename Object, typename Signal> void WaitUntil(Object *object, Signal finished)
{
    QEventLoop loop;
    QObject::connect(object, finished, &loop, &QEventLoop::quit);
    QObject::connect(object, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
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
        *failure = FetchResult::failure(FetchError::InvalidUrl,
                                        QStringLiteral("The address \"%1\" is not a valid URL.")
                                            .arg(withoutQueries(urlText).left(200)));
        return {};
    }
    return url;
}

HttpFetch *HttpClient::send(const QString &urlText, FetchResult *failure)
{
    const QUrl url = checkedUrl(urlText, failure);
    if (url.isEmpty())
        return nullptr;
    auto *fetch = new HttpFetch(m_pool, url, m_userAgent, m_limits, this);
    m_running.append(fetch);
    fetch->start();
    return fetch;
}

void HttpClient::prefetch(const QString &urlText)
{
    takePrefetched(QString());
    FetchResult failure;
    const QUrl url = checkedUrl(urlText, &failure);
    if (url.isEmpty())
        return; // FetchURL reports the address when it is asked for
    m_prefetched = new ThreadedFetch(url, m_userAgent, m_limits, this);
    m_prefetchedUrl = urlText;
    m_prefetched->start();
}

std::optional<FetchResult> HttpClient::takePrefetched(const QString &urlText)
{
    if (!m_prefetched)
        return std::nullopt;
    // Not what the caller wants: nobody is left to read it.
    if (urlText != m_prefetchedUrl) {
        delete std::exchange(m_prefetched, nullptr); // cancels it and waits for its end
        return std::nullopt;
    }
    const QPointer<ThreadedFetch> fetch(m_prefetched);
    if (!fetch->isFinished())
        WaitUntil(fetch.data(), &QThread::finished);
    if (!fetch)
        return cancelled();
    // After QCoreApplication::exit() a local event loop returns at once, long before the
    // answer: the program is closing, so the request is abandoned.
    fetch->cancel();
    fetch->wait();
    FetchResult result = fetch->result();
    if (m_prefetched == fetch)
        m_prefetched = nullptr;
    delete fetch;
    return result;
}

FetchResult HttpClient::FetchURL(const QString &urlText)
{
    if (std::optional<FetchResult> prefetched = takePrefetched(urlText))
        return *std::move(prefetched);
    FetchResult failure;
    QPointer<HttpFetch> fetch(send(urlText, &failure));
    if (!fetch)
        return failure;
    QPointer<HttpClient> self(this);
    if (!fetch->isFinished())
        WaitUntil(fetch.data(), &HttpFetch::finished);
    // After QCoreApplication::exit() a local event loop returns at once, long before the
    // answer: the program is closing, so the request is abandoned.
    if (fetch)
        fetch->cancel();
    if (!self || !fetch)
        return cancelled();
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
    if (m_prefetched)
        m_prefetched->cancel();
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
