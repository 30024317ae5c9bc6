// SPDX-License-Identifier: MIT
#include "DomainListDownload.h"

#include "HttpClient.h"
#include "Waiter.h"

namespace {
// Fetches the domain list with a few attempts, while the Run object's lifetime marks the download
// as running and offers its list as the incoming one.
constexpr int DownloadAttempts = 3;
} // namespace

DomainListDownload::Run::Run(DomainListDownload &download) : m_download(download)
{
    m_download.m_incoming = &m_list;
}

DomainListDownload::Run::~Run()
{
    m_download.m_incoming = nullptr;
}

FetchResult DomainListDownload::Run::fetch(const QString &request)
{
    // This is the answer when the program is already ending and the loop makes no attempt.
    FetchResult result = HttpClient::cancelled();
    for (int attempt = 1; attempt <= DownloadAttempts && !m_download.m_wait.isShutDown();
         ++attempt) {
        result = m_download.m_http.FetchURL(request, m_download.m_wait);
        if (result.ok || !result.isTransient() || attempt == DownloadAttempts)
            break;
        m_download.m_wait.pause(m_download.m_retryPauseMs);
    }
    return result;
}
