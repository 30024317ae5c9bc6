// SPDX-License-Identifier: MIT
#pragma once

#include "DomainList.h"
#include "FetchResult.h"

#include <QString>

class HttpClient;
class Waiter;

// The download of the account's domain list, apart from what it shows: the request with
// its attempts, and the list the answer is read into. One download runs at a time; while
// it runs, the domains that the reader finds go into its own list, which replaces the
// shown one only when the answer is read through. A close attempt meanwhile, which
// stores the shown list, stores the user's hosts as they were and never an empty or
// half-read list.
class DomainListDownload
{
public:
    DomainListDownload(HttpClient &http, Waiter &wait) : m_http(http), m_wait(wait) {}
    DomainListDownload(const DomainListDownload &) = delete;
    DomainListDownload &operator=(const DomainListDownload &) = delete;

    // Pause between attempts after a transient failure.
    void setRetryPauseMs(int ms) { m_retryPauseMs = ms; }

    bool isRunning() const { return m_incoming != nullptr; }
    // The list of the running download; nullptr when none runs.
    DomainList *incoming() const { return m_incoming; }

    // One download, for as long as it lives: the download runs, and its list is the
    // incoming one.
    class Run
    {
    public:
        explicit Run(DomainListDownload &download);
        ~Run();
        Run(const Run &) = delete;
        Run &operator=(const Run &) = delete;

        // The answer to the request. A dropped connection or a busy gateway is worth
        // another attempt, a few at most: the user waits at the button meanwhile. The
        // program's end stops the attempts.
        FetchResult fetch(const QString &request);
        const DomainList &list() const { return m_list; }

    private:
        DomainListDownload &m_download;
        DomainList m_list;
    };

private:
    HttpClient &m_http;
    Waiter &m_wait;
    int m_retryPauseMs = 2000;
    DomainList *m_incoming = nullptr;
};
