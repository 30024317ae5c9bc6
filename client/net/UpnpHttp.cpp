// SPDX-License-Identifier: MIT
#include "UpnpHttp.h"

#include "HttpClient.h"

#include <curl/curl.h>

#include <memory>

namespace {

// A gateway that accepts no connection within this is not one to wait for.
constexpr qint64 ConnectMs = 3000;

// The state of one exchange, handed to both curl callbacks; it has to live until the transfer
// ends.
struct Transfer
{
    QByteArray body;
    const std::atomic<bool> *abandoned = nullptr;
};

size_t OnBody(char *data, size_t size, size_t count, void *self)
{
    auto *transfer = static_cast<Transfer *>(self);
    const size_t bytes = size * count;
    // Compares with the room left, so no sum can overflow. With 60000 bytes held of 65536, a block
    // of 5536 is taken and one of 5537 refused.
    if (qsizetype(bytes) > UpnpHttp::MaxAnswerBytes - transfer->body.size())
        return 0; // too long: curl ends the transfer with a write error
    transfer->body.append(data, qsizetype(bytes));
    return bytes;
}

// Called about once a second even while nothing comes.
int OnProgress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A nonzero return makes curl abort the transfer.
    return static_cast<Transfer *>(self)->abandoned->load() ? 1 : 0;
}

struct CurlFree
{
    void operator()(CURL *easy) const { curl_easy_cleanup(easy); }
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

// Sends a POST when postBody is given, otherwise a GET. Any failure gives an Answer with ok false
// and no body, even if part of one had arrived.
UpnpHttp::Answer Exchange(const QByteArray &url, curl_slist *headers, const QByteArray *postBody,
                          const QDeadlineTimer &deadline, const std::atomic<bool> &abandoned)
{
    const qint64 remaining = deadline.remainingTime();
    // Must return here on 0: curl takes a timeout of 0 as no limit at all.
    if (remaining == 0 || abandoned)
        return {};
    std::unique_ptr<CURL, CurlFree> easy(curl_easy_init());
    if (!easy)
        return {};
    Transfer transfer;
    transfer.abandoned = &abandoned;
    CURL *e = easy.get();
    const QByteArray userAgent = HttpClient::defaultUserAgent().toUtf8();
    // Keeps curl from using signals for its timeouts, since this runs on one thread of several.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_URL, url.constData());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http");
    // A redirect could lead away from the gateway address the caller has checked.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // Overrides proxy settings from the environment too.
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(e, CURLOPT_USERAGENT, userAgent.constData());
    // A status of 400 or more counts as failure, so a SOAP fault sent with status 500 is not
    // parsed.
    curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
    // With 9000 ms left connecting may take 3000, with 1200 ms left only 1200.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(qMin(remaining, ConnectMs)));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(remaining));
    // Refuses an answer whose announced length is too big; OnBody() catches one that announces
    // none.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(UpnpHttp::MaxAnswerBytes));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    // Progress calls are off by default, and without them the abandoned flag would go unread
    // during the transfer.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
    if (headers)
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    if (postBody) {
        // curl keeps only the pointer, so the envelope must outlive the transfer.
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, postBody->constData());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, long(postBody->size()));
    }
    if (curl_easy_perform(e) != CURLE_OK)
        return {};
    return {true, transfer.body};
}

} // namespace

namespace UpnpHttp {

Answer Get(const QByteArray &url, const QDeadlineTimer &deadline,
           const std::atomic<bool> &abandoned)
{
    return Exchange(url, nullptr, nullptr, deadline, abandoned);
}

Answer Soap(const QByteArray &controlUrl, const QByteArray &serviceType, const QByteArray &action,
            const QByteArray &envelope, const QDeadlineTimer &deadline,
            const std::atomic<bool> &abandoned)
{
    curl_slist *list = curl_slist_append(nullptr, "Content-Type: text/xml; charset=\"utf-8\"");
    // curl copies each string, so the temporary may go. The value reads like
    // "urn:...:WANIPConnection:1#GetExternalIPAddress", quotes included.
    list = curl_slist_append(
        list, QByteArray("SOAPAction: \"" + serviceType + '#' + action + '"').constData());
    // No "Expect: 100-continue" round trip.
    list = curl_slist_append(list, "Expect:");
    // curl does not copy the list; it is held here until Exchange() has returned.
    std::unique_ptr<curl_slist, CurlFree> headers(list);
    return Exchange(controlUrl, headers.get(), &envelope, deadline, abandoned);
}

} // namespace UpnpHttp
