// SPDX-License-Identifier: MIT
#pragma once

#include "FetchResult.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class HttpConnectionPool;
class HttpFetch;
class QUrl;
class ThreadedFetch;

// The program's one HTTP client. FetchURL makes a plain GET and waits for the answer in a
// local event loop, so the window, its timers and forwarded commands keep running while a
// request is under way (callers guard their own re-entrancy).
//
// Every request: the User-Agent set here (never a library's default), no cookies sent or
// kept, no cache, no Range header, no Accept-Encoding (answers come uncompressed),
// redirects (301, 302, 303, 307, 308) followed except from https to http, TLS with the
// system's certificate checks and the host name checked. Connections to a host are kept
// alive between requests, so an update run pays the provider's latency once per request
// and not a new handshake. The client speaks HTTP/1.1 itself on sockets of the calling
// thread: an answer is read as soon as it arrives, with no thread in between.
//
// Limits, chosen so that a broken or hostile server cannot stall the periodic check or
// exhaust memory (all settable, tests shorten them):
//   - inactivity time-out 20 s: no byte at all for that long fails the request
//     (a server that accepts the connection and never answers);
//   - overall deadline 30 s: the request fails when the whole answer has not arrived by
//     then, however steadily it trickles in;
//   - answer cap 2 MiB: a longer answer (announced or streamed) fails the request; every
//     answer the program reads is a line or a short list;
//   - at most 20 redirects per request (a redirect loop fails with TooManyRedirects).
//
// A final answer with an HTTP status outside 200..299 is a failed fetch whose number is
// the status (see FetchResult.h): callers read no status, and a 500 page must never be
// taken for an address or a domain list.
class HttpClient : public QObject
{
    Q_OBJECT

public:
    struct Limits
    {
        int inactivityTimeoutMs = 20000;
        int deadlineMs = 30000;
        qint64 maxAnswerBytes = qint64{2} * 1024 * 1024;
        int maxRedirects = 20;
    };

    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    // "Tarvio Update v" and the program version.
    static QString defaultUserAgent();

    // An empty text restores the default, so no request ever goes out without one.
    void setUserAgent(const QString &userAgent);
    QString userAgent() const { return m_userAgent; }

    void setLimits(const Limits &limits) { m_limits = limits; }
    Limits limits() const { return m_limits; }

    // GETs the URL and waits for the whole answer. Only absolute http and https URLs are
    // fetched. Texts of failures never contain the URL's query, which may carry the
    // account digest or a provider's update key.
    FetchResult FetchURL(const QString &url);

    // Sends the GET of the URL now, without waiting: the next FetchURL takes its answer
    // over when it asks for the same URL, and abandons it otherwise, so an answer is never
    // older than the request that uses it. Lets the program's first request go out while
    // its window is still being built: the request runs on a thread of its own (and a
    // connection of its own), since the building thread runs no event loop meanwhile.
    void prefetch(const QString &url);

    // Abandons every request still running; each of them fails with FetchError::Cancelled.
    // With none running nothing happens.
    void Cancel();

    // The program is ending: cancels every running request like Cancel() and fails every
    // later FetchURL at once with FetchError::Cancelled, so nothing more goes out.
    void shutDown();
    bool isShutDown() const { return m_shutDown; }

    // Drops idle kept-alive connections so that the next request starts afresh.
    // Connections in use by a running request are left alone.
    void ResetState();

    bool isBusy() const { return !m_running.isEmpty() || m_prefetched; }

    // The description of FetchError::Cancelled.
    static QString cancelledText();
    // The failure of a request that Cancel() or the program's end abandoned.
    static FetchResult cancelled();
    // Whether the client fetches URLs of the scheme: http and https.
    static bool isWebScheme(const QString &scheme);
    // The failure for a URL of another scheme.
    static FetchResult unknownProtocol(const QString &scheme);

private:
    // The URL when it may be fetched (a valid http or https URL, the client not shut
    // down); an empty one with the failure otherwise.
    QUrl checkedUrl(const QString &urlText, FetchResult *failure) const;
    // The request for the URL, already sent; nullptr with the failure otherwise.
    HttpFetch *send(const QString &urlText, FetchResult *failure);
    // Waits for the prefetched request when it is the one for the URL, abandons it
    // otherwise; nothing when there is none for the URL.
    std::optional<FetchResult> takePrefetched(const QString &urlText);

    HttpConnectionPool *m_pool;
    QString m_userAgent;
    Limits m_limits;
    QList<HttpFetch *> m_running;
    bool m_shutDown = false;
    ThreadedFetch *m_prefetched = nullptr;
    QString m_prefetchedUrl;
};
