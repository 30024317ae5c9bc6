// SPDX-License-Identifier: MIT
#pragma once

#include "FetchResult.h"
#include "HttpClient.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <curl/curl.h>

#include <optional>

class CurlEventLoop;

// What every request of a client shares.
struct HttpRequestSetup
{
    QByteArray userAgent;
    HttpClient::Limits limits;
    QByteArray trustedCertificates;    // PEM; empty: the system's certificate store
    QList<QByteArray> pinnedAddresses; // "host:port:address[,address...]"
};

// One FetchURL on one curl transfer, from the first GET to the final answer: curl follows
// the redirects, this object keeps the rules curl has no option for (an https page never
// leads to http, the inactivity time-out, the overall deadline, the answer cap also for a
// stream without a length) and turns the outcome into a FetchResult. Runs on its own from
// the event loop, so a prefetched request moves on while nobody waits for it.
class HttpRequest : public QObject
{
    Q_OBJECT

public:
    HttpRequest(CurlEventLoop &loop, const QUrl &url, const HttpClient::Options &options,
                const HttpRequestSetup &setup, QObject *parent = nullptr);
    ~HttpRequest() override;

    void start();
    // Ends the request with FetchError::Cancelled unless it has already ended.
    void cancel();

    bool isFinished() const { return m_finished; }
    const FetchResult &result() const { return m_result; }

    // The curl transfer ended (called by the client's event loop).
    void transferEnded(CURLcode code);
    // The request this transfer belongs to.
    static HttpRequest *of(CURL *easy);

signals:
    void finished();

private:
    static size_t onBody(char *data, size_t size, size_t count, void *self);
    static size_t onHeader(char *data, size_t size, size_t count, void *self);
    static int onConnected(void *self, char *, char *, int, int);

    void configure(const QUrl &url, const HttpClient::Options &options,
                   const HttpRequestSetup &setup);
    // False when the header line ends the transfer.
    bool readHeader(QByteArrayView line);
    // The inactivity timer ran out: ends the request when nothing came meanwhile.
    void checkActivity();
    QString decodedBody() const;
    void end(FetchResult result);
    void endWith(int ownReason);

    CurlEventLoop &m_loop;
    CURL *m_easy; // until the request has ended
    curl_slist *m_pinned = nullptr;
    HttpClient::Limits m_limits;
    QTimer m_deadline;
    QTimer m_inactivity;           // runs from the connection on
    QElapsedTimer m_sinceProgress; // since the last bytes of the answer
    QByteArray m_body;
    QByteArray m_reason;         // of the last status line
    bool m_redirect = false;     // the answer being read is a redirect
    bool m_headComplete = false; // its head has ended with the empty line
    bool m_running = false;
    bool m_answerOfAnyStatus = false;
    bool m_finished = false;
    // Set by a callback that stopped the transfer; the outcome when it ends.
    std::optional<FetchResult> m_stoppedFor;
    char m_errorText[CURL_ERROR_SIZE] = {};
    FetchResult m_result;
};
