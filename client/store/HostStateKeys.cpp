// SPDX-License-Identifier: MIT
#include "HostStateKeys.h"

#include "clsINI.h"

#include <iterator>

namespace {

const char *const StateKeys[] = {"State", "LastAttempt", "NextAttempt", "RetryMinutes", "Answer"};

QString StoredTime(const QDateTime &time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODate) : QString();
}

} // namespace

void SaveHostStateKeys(clsINI &ini, const QString &section, const HostStateKeyOf &keyOf,
                       const HostState &state)
{
    if (state.outcome == HostOutcome::None) {
        for (const char *name : StateKeys) {
            if (!ini.GetKeyValue(section, keyOf(name), QString()).isEmpty())
                ini.DeleteKey(section, keyOf(name));
        }
        return;
    }
    const QString values[] = {HostOutcomeName(state.outcome), StoredTime(state.lastAttempt),
                              StoredTime(state.nextAttempt), QString::number(state.retryMinutes),
                              state.answer};
    for (int i = 0; i < int(std::size(StateKeys)); ++i) {
        const QString key = keyOf(StateKeys[i]);
        if (ini.GetKeyValue(section, key, QString()) != values[i])
            ini.SaveKeyValue(section, key, values[i]);
    }
}

std::optional<HostState> LoadHostStateKeys(clsINI &ini, const QString &section,
                                           const HostStateKeyOf &keyOf)
{
    HostState state;
    const QString stored = ini.GetKeyValue(section, keyOf("State"), QString());
    if (stored.isEmpty())
        return state;
    const std::optional<HostOutcome> outcome = ParseHostOutcome(stored);
    bool ok = outcome.has_value();
    auto time = [&](const char *name) {
        const QString text = ini.GetKeyValue(section, keyOf(name), QString());
        QDateTime parsed = QDateTime::fromString(text.trimmed(), Qt::ISODate);
        ok = ok && (text.isEmpty() || parsed.isValid());
        return parsed.toUTC();
    };
    state.lastAttempt = time("LastAttempt");
    state.nextAttempt = time("NextAttempt");
    bool numberOk = false;
    const QString retry = ini.GetKeyValue(section, keyOf("RetryMinutes"), QString());
    state.retryMinutes = retry.trimmed().toInt(&numberOk);
    ok = ok && (retry.isEmpty() || (numberOk && state.retryMinutes >= 0 &&
                                    state.retryMinutes <= HostState::MaxRetryMinutes));
    if (!ok)
        return std::nullopt;
    state.outcome = *outcome;
    state.answer = ini.GetKeyValue(section, keyOf("Answer"), QString());
    return state;
}
