// SPDX-License-Identifier: MIT
#include "ThreadedFetch.h"

#include "HttpConnectionPool.h"
#include "HttpFetch.h"

#include <QMutexLocker>
#include <utility>

// Runs one HttpFetch on a thread of its own. run() creates the request there, publishes it in
// m_fetch for cancel() and stores the outcome; m_mutex guards the pointer, the cancel flag and the
// result.
ThreadedFetch::ThreadedFetch(QUrl url, const QString &userAgent, const HttpClient::Limits &limits,
                             QObject *parent)
    : QThread(parent), m_url(std::move(url)), m_userAgent(userAgent), m_limits(limits)
{}

ThreadedFetch::~ThreadedFetch()
{
    cancel();
    wait();
}

void ThreadedFetch::cancel()
{
    const QMutexLocker lock(&m_mutex);
    m_cancelled = true;
    // Carried out on the request's own thread; dropped if the request has ended by then.
    if (m_fetch)
        QMetaObject::invokeMethod(m_fetch, &HttpFetch::cancel, Qt::QueuedConnection);
}

FetchResult ThreadedFetch::result() const
{
    const QMutexLocker lock(&m_mutex);
    return m_result;
}

void ThreadedFetch::run()
{
    HttpConnectionPool pool;
    HttpFetch fetch(&pool, m_url, m_userAgent, m_limits);
    connect(&fetch, &HttpFetch::finished, &fetch, [this] { quit(); });
    {
        const QMutexLocker lock(&m_mutex);
        // A cancel() that came before m_fetch was set left only the flag. Testing and publishing
        // under one lock lets no cancel slip between them.
        if (m_cancelled) {
            m_result = HttpClient::cancelled();
            return;
        }
        m_fetch = &fetch;
    }
    fetch.start();
    if (!fetch.isFinished())
        exec();
    const QMutexLocker lock(&m_mutex);
    // Cleared before the local fetch is destroyed, so cancel() cannot post to a dead object.
    m_fetch = nullptr;
    m_result = fetch.result();
}
