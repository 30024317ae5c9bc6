// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>

// The local date and time for time stamps that are taken many at a time (an update run
// adds several status entries per host). QDateTime::currentDateTime() has the C library
// look up the time zone on every call, which checks /etc/localtime each time; this clock
// takes the offset from UTC at most once per second instead, so a change of time zone or
// of daylight saving time shows in the stamps within a second.
class LocalClock
{
public:
    QDateTime now();

private:
    qint64 m_offsetSecond = -1; // the UTC second whose offset is held
    int m_offsetSeconds = 0;
};
