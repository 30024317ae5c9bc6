// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// How the last attempt at a host ended.
enum class HostOutcome
{
    None,       // no attempt known
    Updated,    // the provider confirmed the address
    Current,    // the name resolved to the address already; nothing was sent
    Refused,    // the provider answered, but not with its confirmation
    NotReached, // no answer came
    Stopped     // the provider refused for good (a wrong login, an unknown host): not sent
                // again until the user changes the host, checks it again or forces a run
};

// What the engine keeps of a host beside the address the provider last confirmed: the
// last attempt, its outcome and, after a refusal, when to try again. A refused host waits
// FirstRetryMinutes, then twice as long after every further refusal, up to
// MaxRetryMinutes; a host that got no answer is tried at the next check.
struct HostState
{
    static constexpr int FirstRetryMinutes = 30;
    static constexpr int MaxRetryMinutes = 24 * 60;

    HostOutcome outcome = HostOutcome::None;
    QDateTime lastAttempt; // UTC; invalid: none known
    QDateTime nextAttempt; // UTC; a refused host is not sent before; invalid: at the next check
    int retryMinutes = 0;  // the wait after the latest refusal; 0: none
    QString answer;        // the provider's answer as the status entry quotes it, when refused

    bool notUpdated() const
    {
        return outcome == HostOutcome::Refused || outcome == HostOutcome::NotReached ||
               outcome == HostOutcome::Stopped;
    }
    // A refused host whose wait is not over yet.
    bool waitsAt(const QDateTime &now) const
    {
        return outcome == HostOutcome::Refused && nextAttempt.isValid() && now < nextAttempt;
    }
    // The wait is forgotten: the next attempt goes out at once, and a refusal after it
    // waits FirstRetryMinutes again.
    void restartBackOff()
    {
        nextAttempt = QDateTime();
        retryMinutes = 0;
    }

    // The wait is the back-off's, and at least leastWaitSeconds when the provider asks for
    // a longer one.
    void recordRefusal(const QDateTime &now, const QString &providerAnswer,
                       int leastWaitSeconds = 0);
    void recordStop(const QDateTime &now, const QString &providerAnswer);
    void record(HostOutcome ended, const QDateTime &now);
};

bool operator==(const HostState &a, const HostState &b);
inline bool operator!=(const HostState &a, const HostState &b)
{
    return !(a == b);
}

// The outcome's name in tarvio.ini and in tarvioctl's JSON ("updated", "current",
// "refused", "not_reached", "stopped"); the empty text for None.
QString HostOutcomeName(HostOutcome outcome);
// The outcome a stored name gives; nullopt for a name that is none of them.
std::optional<HostOutcome> ParseHostOutcome(const QString &name);
// The status column's text for an outcome ("Updated", "Not Changed", "Refused", "Not
// reached", "Stopped"); the empty text for None.
QString HostStatusText(HostOutcome outcome);
