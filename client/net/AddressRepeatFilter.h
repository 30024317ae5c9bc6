// SPDX-License-Identifier: MIT
#pragma once

#include "RouteMessages.h"

#include <QHash>
#include <QHostAddress>
#include <QPair>

// Tells announcements that change something from those that repeat what was known: the
// kernel announces an IPv6 address again at every router advertisement that renews its
// lifetimes (every few minutes), and an IPv4 address at every lease renewal, though the
// address, its prefix and its state (tentative, deprecated, temporary) stay as they were.
class AddressRepeatFilter
{
public:
    // False only for an added address that repeats the last announcement of that address
    // on that interface; everything else is news.
    bool isNews(const RouteEvent &event);
    // Announcements were lost: any address may have changed.
    void forgetAll() { m_known.clear(); }

private:
    QHash<QPair<int, QHostAddress>, quint32> m_known;
};
