// SPDX-License-Identifier: MIT
#include "TableHostResolver.h"
#include "StringBite.h"
#include "Waiter.h"

// Answers lookups from a table filled beforehand, after a simulated delay. prefetch() only starts
// a timer per name; lookup() uses up that timer and waits out what is left of the delay.
void TableHostResolver::setAddresses(const QString &name, const QStringList &addresses)
{
    HostLookup entry;
    entry.addresses = addresses;
    if (addresses.isEmpty())
        entry.error = LookupError::NoData;
    m_table.insert(name, entry);
}

void TableHostResolver::setError(const QString &name, int error)
{
    HostLookup entry;
    entry.error = error;
    m_table.insert(name, entry);
}

HostLookup TableHostResolver::lookup(const QString &rawName, Waiter &wait)
{
    if (wait.isShutDown())
        return cancelled();
    const QString name = TrimSpaces(rawName).toString();
    // Noted before the wait, so a lookup cancelled during it is listed too.
    m_lookedUp << name;

    qint64 waitMs = m_delayMs;
    // take() removes the timer, so the next lookup waits in full. With a 20 ms delay and 15 ms
    // since the prefetch, 5 ms remain.
    if (m_started.contains(name))
        waitMs = qMax<qint64>(0, m_delayMs - m_started.take(name).elapsed());
    if (waitMs > 0 && !wait.pause(int(waitMs)))
        return cancelled();

    const auto it = m_table.constFind(name);
    if (it != m_table.constEnd())
        return *it;
    HostLookup missing;
    missing.error = LookupError::HostNotFound;
    return missing;
}

void TableHostResolver::prefetch(const QStringList &names)
{
    for (const QString &rawName : names) {
        const QString name = TrimSpaces(rawName).toString();
        // A repeated name keeps its first start time and is not counted again.
        if (m_started.contains(name))
            continue;
        QElapsedTimer timer;
        timer.start();
        m_started.insert(name, timer);
        ++m_prefetchCount;
    }
}
