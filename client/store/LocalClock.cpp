// SPDX-License-Identifier: MIT
#include "LocalClock.h"

// Reads the time afresh on each call but the offset only when the second changes: 5001 and 5999 ms
// share second 5.
QDateTime LocalClock::now()
{
    const qint64 msecs = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = msecs / 1000;
    if (second != m_offsetSecond) {
        m_offsetSeconds = QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime).offsetFromUtc();
        m_offsetSecond = second;
    }
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::OffsetFromUTC, m_offsetSeconds);
}
