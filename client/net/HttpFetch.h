// SPDX-License-Identifier: MIT
#pragma once

#include "FetchResult.h"
#include "HttpClient.h"

#include <QObject>
#include <QTimer>
#include <QUrl>

class HttpConnectionPool;
class HttpTransfer;

// One FetchURL from the first GET to the final answer: follows redirects, watches the
// inactivity time-out and the overall deadline, and can be cancelled. Runs on its own
// from the event loop, so a prefetched request progresses while nobody waits for it.
class HttpFetch : public QObject
{
    Q_OBJECT

public:
    HttpFetch(HttpConnectionPool *pool, QUrl url, const QString &userAgent,
              const HttpClient::Limits &limits, QObject *parent = nullptr);

    void start();
    // Ends the request with FetchError::Cancelled unless it has already ended.
    void cancel();

    bool isFinished() const { return m_finished; }
    const FetchResult &result() const { return m_result; }

signals:
    void finished();

private:
    void startTransfer();
    void onTransferFinished();
    // Where a redirect leads; false when the fetch ended instead.
    bool follow(const QByteArray &location);
    void end(FetchResult result);
    void endWith(int ownReason);

    HttpConnectionPool *m_pool;
    QUrl m_url;
    QByteArray m_userAgent;
    HttpClient::Limits m_limits;
    HttpTransfer *m_transfer = nullptr;
    QTimer m_deadline;
    QTimer m_inactivity;
    int m_redirects = 0;
    bool m_finished = false;
    FetchResult m_result;
};
