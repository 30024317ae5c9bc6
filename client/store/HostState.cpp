// SPDX-License-Identifier: MIT
#include "HostState.h"

#include <algorithm>

void HostState::recordRefusal(const QDateTime &now, const QString &providerAnswer,
                              int leastWaitSeconds)
{
    outcome = HostOutcome::Refused;
    lastAttempt = now;
    retryMinutes =
        retryMinutes <= 0 ? FirstRetryMinutes : std::min(retryMinutes * 2, MaxRetryMinutes);
    retryMinutes = std::max(retryMinutes, (leastWaitSeconds + 59) / 60);
    nextAttempt = now.addSecs(qint64(retryMinutes) * 60);
    answer = providerAnswer;
}

void HostState::recordStop(const QDateTime &now, const QString &providerAnswer)
{
    outcome = HostOutcome::Stopped;
    lastAttempt = now;
    nextAttempt = QDateTime();
    retryMinutes = 0;
    answer = providerAnswer;
}

void HostState::record(HostOutcome ended, const QDateTime &now)
{
    outcome = ended;
    lastAttempt = now;
    answer.clear();
    nextAttempt = QDateTime();
    // No answer says nothing about the provider's will: the wait earned by a refusal
    // before it stands for the next refusal.
    if (ended != HostOutcome::NotReached)
        retryMinutes = 0;
}

bool operator==(const HostState &a, const HostState &b)
{
    return a.outcome == b.outcome && a.lastAttempt == b.lastAttempt &&
           a.nextAttempt == b.nextAttempt && a.retryMinutes == b.retryMinutes &&
           a.answer == b.answer;
}

QString HostOutcomeName(HostOutcome outcome)
{
    switch (outcome) {
    case HostOutcome::Updated:
        return QStringLiteral("updated");
    case HostOutcome::Current:
        return QStringLiteral("current");
    case HostOutcome::Refused:
        return QStringLiteral("refused");
    case HostOutcome::NotReached:
        return QStringLiteral("not_reached");
    case HostOutcome::Stopped:
        return QStringLiteral("stopped");
    case HostOutcome::None:
        break;
    }
    return QString();
}

std::optional<HostOutcome> ParseHostOutcome(const QString &name)
{
    for (HostOutcome outcome : {HostOutcome::Updated, HostOutcome::Current, HostOutcome::Refused,
                                HostOutcome::NotReached, HostOutcome::Stopped}) {
        if (name.trimmed().compare(HostOutcomeName(outcome), Qt::CaseInsensitive) == 0)
            return outcome;
    }
    return std::nullopt;
}

QString HostStatusText(HostOutcome outcome)
{
    switch (outcome) {
    case HostOutcome::Updated:
        return QStringLiteral("Updated");
    case HostOutcome::Current:
        return QStringLiteral("Not Changed");
    case HostOutcome::Refused:
        return QStringLiteral("Refused");
    case HostOutcome::NotReached:
        return QStringLiteral("Not reached");
    case HostOutcome::Stopped:
        return QStringLiteral("Stopped");
    case HostOutcome::None:
        break;
    }
    return QString();
}
