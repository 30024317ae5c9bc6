// SPDX-License-Identifier: MIT
#include "FetchResult.h"

#include <QNetworkReply>

// Builds the two kinds of FetchResult and sorts failures by number into those worth repeating at
// once and the rest.
bool FetchResult::isTransient() const
{
    if (ok)
        return false;
    switch (errorNumber) {
    // Transport failures are compared with the base added, HTTP statuses as they are: Qt's
    // RemoteHostClosedError is 2, so it matches 20002, while a 503 page matches plain 503.
    case FetchError::NetworkErrorBase + QNetworkReply::RemoteHostClosedError:
    case FetchError::NetworkErrorBase + QNetworkReply::TemporaryNetworkFailureError:
    case FetchError::NetworkErrorBase + QNetworkReply::NetworkSessionFailedError:
    case FetchError::NetworkErrorBase + QNetworkReply::ProxyConnectionClosedError:
    case 502:
    case 503:
    case 504:
        return true;
    default:
        return false;
    }
}

FetchResult FetchResult::success(QString body)
{
    FetchResult r;
    r.ok = true;
    r.body = std::move(body);
    return r;
}

FetchResult FetchResult::failure(int number, QString description)
{
    FetchResult r;
    r.errorNumber = number;
    r.errorDescription = std::move(description);
    return r;
}
