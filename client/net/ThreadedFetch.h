// SPDX-License-Identifier: MIT
#pragma once

#include "FetchResult.h"
#include "HttpClient.h"

#include <QMutex>
#include <QThread>
#include <QUrl>

class HttpFetch;

// One request on a thread of its own, with a connection of its own: it goes out and its
// answer comes in while the calling thread is busy elsewhere and runs no event loop (the
// program's first request, sent while the window is being built). finished() (QThread's)
// tells that result() holds the outcome.
class ThreadedFetch : public QThread
{
    Q_OBJECT

public:
    ThreadedFetch(QUrl url, const QString &userAgent, const HttpClient::Limits &limits,
                  QObject *parent = nullptr);
    // Cancels the request and waits for the thread to end.
    ~ThreadedFetch() override;

    // From any thread: the request ends with FetchError::Cancelled unless it has ended.
    void cancel();
    // The outcome, once the thread has finished.
    FetchResult result() const;

protected:
    void run() override;

private:
    const QUrl m_url;
    const QString m_userAgent;
    const HttpClient::Limits m_limits;
    mutable QMutex m_mutex;
    HttpFetch *m_fetch = nullptr; // while the request runs
    bool m_cancelled = false;
    FetchResult m_result;
};
