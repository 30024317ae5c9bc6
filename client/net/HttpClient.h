// SPDX-License-Identifier: MIT
#pragma once

#include "FetchResult.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class CurlEventLoop;
class HttpRequest;
class QUrl;
class Waiter;

// The program's one HTTP client, on libcurl. FetchURL makes a plain GET and waits for the
// answer through the caller's Waiter, so the window, its timers and forwarded commands keep
// running while a request is under way (callers guard their own re-entrancy). curl's multi
// interface runs on that same event loop: no thread, and one connection cache for every
// request, so an update run pays the provider's latency once per request and not a new
// handshake.
//
// Every request: the User-Agent set here (never a library's default), no cookies sent or
// kept, no cache, no Range header, gzip and deflate asked for and decoded, the body decoded
// by the charset the server names (UTF-8 when it names none), redirects followed (only to
// http and https, never from https to http), TLS with the system's certificate checks and
// the host name checked, proxies from the environment (http_proxy, https_proxy, all_proxy,
// no_proxy and their upper-case forms, except HTTP_PROXY: where programs run as CGI, a
// request's Proxy header arrives under that name). A name with addresses of both families is
// tried over the first one's family, and 200 ms later over the other's alongside it ("happy
// eyeballs"), so an address that drops every packet gives way to the other family.
//
// Limits, chosen so that a broken or hostile server cannot stall the periodic check or
// exhaust memory (all settable, tests shorten them):
//   - connect time-out 20 s: look-up, connection and TLS handshake together;
//   - inactivity time-out 20 s: once connected, no byte at all for that long fails the
//     request (a server that accepts the connection and never answers);
//   - overall deadline 30 s: the request fails when the whole answer has not arrived by
//     then, however steadily it trickles in;
//   - answer cap 2 MiB: a longer answer (announced or streamed, counted after decoding)
//     fails the request; every answer the program reads is a line or a short list;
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
        int connectTimeoutMs = 20000;
        int inactivityTimeoutMs = 20000;
        int deadlineMs = 30000;
        qint64 maxAnswerBytes = qint64{2} * 1024 * 1024;
        int maxRedirects = 20;
    };

    // The address families a request may use. The IP checks ask over one family only: the
    // page answers the address the request came from, and each check wants its own.
    enum class Family
    {
        Any,
        IPv4,
        IPv6,
    };

    // What a request carries beyond the plain GET.
    struct Options
    {
        Family family = Family::Any;
        // HTTP basic authentication when the user is not empty. curl sends it to the URL's
        // own host only, never after a redirect to another one; and only over https, or
        // over http to a loopback address (a stand-in on this machine), so that the
        // password never crosses a network in the clear.
        QString user;
        QString password;
        // An answer with a final status outside 200..299 is handed over as an answer (with
        // its status in FetchResult::httpStatus) instead of failing: for protocols whose
        // servers put their verdict in the body of an error page.
        bool answerOfAnyStatus = false;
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

    // Trusts these certificates (PEM) in place of the system's store; empty: the system's.
    void setTrustedCertificates(const QByteArray &pem) { m_trustedCertificates = pem; }
    // Answers look-ups of the host at the port with these addresses (in this order)
    // without asking the system's resolver.
    void pinAddresses(const QString &host, quint16 port, const QStringList &addresses);

    // GETs the URL and waits for the whole answer. Only absolute http and https URLs are
    // fetched. Texts of failures never contain the URL's query, which may carry the
    // account digest or a provider's update key. A wait that the waiter ends before the
    // answer (the program is ending) abandons the request: it fails as cancelled.
    FetchResult FetchURL(const QString &url, Waiter &wait, Family family = Family::Any);
    FetchResult FetchURL(const QString &url, Waiter &wait, const Options &options);

    // Sends the GET of the URL now, without waiting: the next FetchURL takes its answer
    // over when it asks for the same URL and family, and abandons it otherwise, so an
    // answer is never older than the request that uses it. Lets the program's first
    // request go out while its window is still being built.
    void prefetch(const QString &url, Family family = Family::Any);

    // Abandons every request still running; each of them fails with FetchError::Cancelled.
    // With none running nothing happens.
    void Cancel();

    // The program is ending: cancels every running request like Cancel() and fails every
    // later FetchURL at once with FetchError::Cancelled, so nothing more goes out.
    void shutDown();
    bool isShutDown() const { return m_shutDown; }

    // Drops the kept-alive connections so that the next request starts afresh (when
    // requests are running, once they have ended).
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
    // Whether a password may go to the URL: over https, or over http to a loopback address.
    static bool mayCarryPassword(const QUrl &url);

private:
    // The URL when it may be fetched (a valid http or https URL, the client not shut
    // down); an empty one with the failure otherwise.
    QUrl checkedUrl(const QString &urlText, FetchResult *failure) const;
    // The request for the URL, already sent; nullptr with the failure otherwise.
    HttpRequest *send(const QString &urlText, const Options &options, FetchResult *failure);
    // Waits for the request and hands its outcome back.
    FetchResult waitFor(HttpRequest *request, Waiter &wait);
    // The prefetched request when it is the one asked for; abandons it otherwise and
    // gives nullptr, as when there is none.
    HttpRequest *takePrefetched(const QString &urlText, const Options &options);

    CurlEventLoop *m_loop;
    QString m_userAgent;
    Limits m_limits;
    QByteArray m_trustedCertificates;
    QList<QByteArray> m_pinnedAddresses;
    QList<HttpRequest *> m_running;
    bool m_shutDown = false;
    HttpRequest *m_prefetched = nullptr;
    QString m_prefetchedUrl;
    Family m_prefetchedFamily = Family::Any;
};
