// SPDX-License-Identifier: MIT
#pragma once

#include "HostResolver.h"

#include <QElapsedTimer>

// A resolver answering from a fixed table, for tests and demonstrations that need names
// with several addresses or with a given failure. A name missing from the table is not
// found (11001). With a delay set, every answer takes that long from the moment its
// lookup or prefetch started, as a name server's round trip would; a wait that the waiter
// cuts short is cancelled, as the system's resolver's is.
class TableHostResolver : public HostResolver
{
public:
    void setAddresses(const QString &name, const QStringList &addresses);
    void setError(const QString &name, int error);
    void setDelayMs(int ms) { m_delayMs = ms; }

    HostLookup lookup(const QString &name, Waiter &wait) override;
    void prefetch(const QStringList &names) override;
    void clearPrefetch() override { m_started.clear(); }

    // The trimmed names looked up so far (prefetched ones count once, when taken).
    const QStringList &lookedUp() const { return m_lookedUp; }
    int prefetchedCount() const { return m_prefetchCount; }

private:
    QHash<QString, HostLookup> m_table;
    QHash<QString, QElapsedTimer> m_started;
    QStringList m_lookedUp;
    int m_delayMs = 0;
    int m_prefetchCount = 0;
};
