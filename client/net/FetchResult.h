// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Error numbers of a failed fetch. They are stable: callers log them and the domain-list
// download decides on them.
//
//   100 .. 999      the HTTP status of a final answer outside 200..299 (a 404 page, a 500
//                   page, a redirect that could not be followed); the description reads
//                   "HTTP 404 Not Found".
//   20000 + n       a transport failure, n numbered like QNetworkReply::NetworkError
//                   (20001 connection refused, 20002 connection closed by the server or
//                   an answer that is not HTTP, 20003 host not found, 20004 no
//                   connection within the connect time-out, 20006 TLS handshake or
//                   certificate failure, 20010 too many redirects, 20011 redirect from
//                   https to http, 20099 any other socket failure, 20101 the proxy
//                   refused the request, 20103 proxy not found, 20301 unsupported URL
//                   scheme).
//   20500 .. 20506  failures of our own, see FetchError below.
namespace FetchError {
enum : int
{
    NetworkErrorBase = 20000,
    InactivityTimeout = 20500,  // nothing arrived for the inactivity time-out
    DeadlineExceeded = 20501,   // the whole request took longer than the overall deadline
    AnswerTooLarge = 20502,     // the answer exceeded the size cap
    Cancelled = 20503,          // Cancel() or the program closing abandoned the request
    InvalidUrl = 20504,         // not an absolute http or https URL
    PasswordInTheClear = 20505, // a password for a plain http URL to another machine
    ConnectionRefused = NetworkErrorBase + 1,
    RemoteHostClosed = NetworkErrorBase + 2,
    HostNotFound = NetworkErrorBase + 3,
    ConnectTimeout = NetworkErrorBase + 4,
    TlsFailure = NetworkErrorBase + 6,
    TooManyRedirects = NetworkErrorBase + 10,
    InsecureRedirect = NetworkErrorBase + 11,
    UnknownNetworkError = NetworkErrorBase + 99,
    ProxyRefused = NetworkErrorBase + 101,
    ProxyNotFound = NetworkErrorBase + 103,
    UnsupportedScheme = NetworkErrorBase + 301,
};
}

struct FetchResult
{
    bool ok = false;
    QString body; // the answer decoded as UTF-8; empty when the fetch failed
    // The final answer's HTTP status; 0 when no answer came. With
    // HttpClient::Options::answerOfAnyStatus an answer of any status is ok.
    int httpStatus = 0;
    int errorNumber = 0;
    QString errorDescription;

    // True for failures that are worth one more attempt at once: a connection dropped
    // or reset by the peer, a temporary network failure, and the HTTP statuses 502, 503
    // and 504. Time-outs, refusals and error pages are not: repeating them only makes
    // the user wait longer for the same result.
    bool isTransient() const;

    static FetchResult success(QString body);
    static FetchResult failure(int number, QString description);
};
