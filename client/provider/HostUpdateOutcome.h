// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// What a provider said about one host of an update request, read from its answer: the
// host's state follows from it, and the status list shows the reason.
struct HostUpdateOutcome
{
    enum class Kind
    {
        Confirmed,  // the provider holds the address now
        RetryLater, // a failure on the provider's side or an unreadable answer: try again
        Stopped,    // a refusal that repeating cannot mend: not again until the user acts
    };

    Kind kind = Kind::RetryLater;
    // Confirmed: the provider had that address already ("nochg"). Unchanged answers to
    // requests that changed something are how providers spot abusive clients.
    bool unchanged = false;
    // The provider's word for it ("good", "nochg", "badauth", "911", ...), or a short
    // printable excerpt of an answer that has none.
    QString answer;
    // RetryLater and Stopped: what it means, in words, for the status list.
    QString reason;
    // RetryLater: the least time before the next attempt, in seconds; 0 leaves it to
    // the usual back-off.
    int retryAfterSeconds = 0;
};
