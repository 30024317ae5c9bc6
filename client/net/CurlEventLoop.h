// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QObject>
#include <QTimer>

#include <curl/curl.h>

#include <functional>
#include <vector>

class QSocketNotifier;

// Drives libcurl's multi interface from the Qt event loop of the calling thread: curl names
// the sockets it waits on and the time-out it needs, and QSocketNotifiers and one QTimer
// call it back. There is no thread and no hand-over: a transfer moves on as soon as its
// socket is ready. One multi handle serves every transfer, so connections (and name
// lookups) stay alive between requests.
class CurlEventLoop : public QObject
{
    Q_OBJECT

public:
    // Called once a transfer has ended, with curl's outcome; the transfer is then no longer
    // part of the loop.
    using Done = std::function<void(CURL *easy, CURLcode code)>;

    explicit CurlEventLoop(Done done, QObject *parent = nullptr);
    ~CurlEventLoop() override;

    // Starts the transfer and moves it on as far as it goes without waiting, so that a
    // request to a ready server is out before the caller's next queued work runs.
    void add(CURL *easy);
    // Stops a transfer that has not ended; no Done for it.
    void remove(CURL *easy);

    // A transfer handle for a new request, with curl's default options: one that an
    // earlier request handed back, or a new one.
    CURL *takeTransfer();
    // The request is over (the transfer no longer part of the loop): its handle is
    // cleared for the next request, or goes when enough are kept.
    void handBack(CURL *easy);

    // Closes the kept-alive connections: at once when no transfer runs, otherwise when the
    // last running one has ended.
    void dropConnections();

    int runningCount() const { return m_running; }

private:
    static int onSocket(CURL *easy, curl_socket_t socket, int what, void *self, void *);
    static int onTimer(CURLM *multi, long timeoutMs, void *self);

    void createMulti();
    void destroyMulti();
    void watch(curl_socket_t socket, int what);
    void unwatchAll();
    // Lets curl act on the socket (or on its timers), then reports what has ended.
    void act(curl_socket_t socket, int events);
    void readEnded();
    // Acts on every watched socket that is ready now, without waiting.
    void driveReady();

    struct Watch
    {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };

    Done m_done;
    CURLM *m_multi = nullptr;
    QTimer m_timer;
    QHash<curl_socket_t, Watch> m_watches;
    std::vector<CURL *> m_spareTransfers;
    int m_running = 0;
    bool m_dropPending = false;
    bool m_socketDropped = false; // by curl, during the current action
};
