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
// text. No text ever carries an address's query.
FetchResult FetchFailureOf(const CurlFailure &failure);

// The texts that the client's own checks share with the table.
QString AnswerTooLargeText(qint64 maxAnswerBytes);
QString InsecureRedirectText();
// An address as it may appear in a text: without the query, which may carry the account
// digest or a provider's update key.
QString WithoutQueries(QString text);
