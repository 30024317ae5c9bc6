// SPDX-License-Identifier: MIT
#include "AddressRepeatFilter.h"

#include <linux/if_addr.h>

namespace {

// The flags that decide whether an address may be chosen; its lifetimes do not.
constexpr quint32 StateFlags = IFA_F_TEMPORARY | IFA_F_OPTIMISTIC | IFA_F_DADFAILED |
                               IFA_F_DEPRECATED | IFA_F_TENTATIVE | IFA_F_PERMANENT;

} // namespace

// Keeps the last state seen for each pair of interface and address; a lost-messages event empties
// that memory.
bool AddressRepeatFilter::isNews(const RouteEvent &event)
{
    using Kind = RouteEvent::Kind;
    const QPair<int, QHostAddress> key(event.interfaceIndex, event.address);
    switch (event.kind) {
    case Kind::MessagesLost:
        forgetAll();
        return true;
    case Kind::RouteChanged:
        return true;
    case Kind::AddressRemoved:
        // Forgetting the address makes its return news, even with the same prefix and flags.
        m_known.remove(key);
        return true;
    case Kind::AddressAdded:
        break;
    }
    // The prefix length sits above the low 16 bits, which hold the flags: /64 with IFA_F_PERMANENT
    // (0x80) gives 0x400080.
    const quint32 state = quint32(event.prefixLength) << 16 | (event.addressFlags & StateFlags);
    const auto known = m_known.constFind(key);
    if (known != m_known.constEnd() && *known == state)
        return false;
    m_known.insert(key, state);
    return true;
}
