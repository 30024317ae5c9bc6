// SPDX-License-Identifier: MIT
#pragma once

#include "FetchResult.h"

#include <QString>

#include <curl/curl.h>

// What is known of a curl transfer that failed.
struct CurlFailure
{
    CURLcode code = CURLE_OK;
    long osError = 0;     // errno of the failing socket call, 0 when none
    QString curlText;     // curl's own description of this failure
    QString host;         // of the address asked for
    QString lastScheme;   // of the last address curl tried (a redirect's)
    long proxyStatus = 0; // the proxy's answer to a tunnel request, 0 when none
    int connectTimeoutMs = 0;
    int maxRedirects = 0;
    qint64 maxAnswerBytes = 0;
};

// The failure in the numbers and words the status log has always shown (see FetchResult.h):
// one row per kind of curl error, anything else an unknown network failure with curl's
// text. No text ever carries an address's query or user-info.
FetchResult FetchFailureOf(const CurlFailure &failure);

// The texts that the client's own checks share with the table.
QString AnswerTooLargeText(qint64 maxAnswerBytes);
QString InsecureRedirectText();
// A text that may quote addresses (curl's, or ours), as it may be shown or written: every
// address in it without its query (which may carry the account digest or a provider's
// update key) and without its user-info (a proxy's password), however broken the address
// is; and the user-info of each proxy the environment names taken out wherever it stands.
QString WithoutUrlSecrets(QString text);
