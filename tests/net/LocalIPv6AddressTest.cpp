// SPDX-License-Identifier: MIT
#include "LocalIPv6Address.h"
#include "AddressRepeatFilter.h"

#include <gtest/gtest.h>

#include <linux/if_addr.h>

namespace {

using Kind = RouteEvent::Kind;
// The kernel's value for a lifetime without end. Being the largest quint32, it also compares as
// longer than any finite one.
constexpr quint32 Forever = 0xffffffff;

// Builds an event as the kernel might announce it, with interface 2 and a /64 prefix unless the
// test changes them. Rows and calls therefore differ only in what they pass.
RouteEvent Address(const char *text, quint32 flags, quint32 preferred = Forever,
                   Kind kind = Kind::AddressAdded)
{
    RouteEvent event;
    event.kind = kind;
    event.interfaceIndex = 2;
    event.address = QHostAddress(QString::fromLatin1(text));
    event.prefixLength = 64;
    event.addressFlags = flags;
    event.preferredLifetime = preferred;
    return event;
}

} // namespace

TEST(LocalIPv6Address, ChoosesAStableGlobalAddress)
{
    struct Row
    {
        const char *what;
        QList<RouteEvent> addresses;
        const char *chosen;
    };
    const RouteEvent stable = Address("2001:db8::1", IFA_F_PERMANENT);
    // Flags are weighed before lifetimes: the temporary address loses with 86400 seconds to one
    // with 3600. Among 1800, 7200 and 7200 the first 7200 wins, which is ::6. In the "none left"
    // row the tentative, optimistic, failed and temporary addresses keep an endless lifetime, so
    // only the flag can rule them out. An empty result means that no address qualifies.
    const Row rows[] = {
        {"nothing", {}, ""},
        {"a stable one among others",
         {Address("fd00::1", IFA_F_PERMANENT), Address("2001:db8::2", IFA_F_DEPRECATED, 0), stable,
          Address("fe80::1", IFA_F_PERMANENT)},
         "2001:db8::1"},
        {"temporary ones are never chosen, however fresh",
         {Address("2001:db8::aaaa", IFA_F_TEMPORARY, 86400),
          Address("2001:db8::5", IFA_F_MANAGETEMPADDR, 3600)},
         "2001:db8::5"},
        {"a permanent address before a configured one",
         {Address("2001:db8::5", 0, 3600), stable},
         "2001:db8::1"},
        {"the longest preferred lifetime, the first of equals",
         {Address("2001:db8::5", 0, 1800), Address("2001:db8::6", 0, 7200),
          Address("2001:db8::7", 0, 7200)},
         "2001:db8::6"},
        {"none left",
         {Address("2001:db8::2", IFA_F_DEPRECATED, 0), Address("2001:db8::3", IFA_F_TENTATIVE),
          Address("2001:db8::4", IFA_F_OPTIMISTIC), Address("2001:db8::5", IFA_F_DADFAILED),
          Address("2001:db8::6", IFA_F_TEMPORARY), Address("fd00::1", IFA_F_PERMANENT),
          Address("2002:cb00:7107::1", IFA_F_PERMANENT), Address("::ffff:203.0.113.7", 0),
          Address("2001:db8::9", IFA_F_PERMANENT, Forever, Kind::AddressRemoved)},
         ""},
        {"IPv4 addresses are not looked at", {Address("203.0.113.7", IFA_F_PERMANENT)}, ""},
    };
    for (const Row &row : rows)
        EXPECT_EQ(ChooseIPv6Address(row.addresses), QString::fromLatin1(row.chosen)) << row.what;
}

// A router advertisement renews an address's lifetimes without changing it: that is no
// reason to check the address.
TEST(AddressRepeatFilter, OnlyChangesAreNews)
{
    // The filter remembers what it has seen, so each call below depends on those before it and
    // their order matters.
    AddressRepeatFilter filter;
    EXPECT_TRUE(filter.isNews(Address("2001:db8::5", 0, 3600)));
    // Only the lifetime differs, 3500 after 3600, as it does when time passes or a renewal comes.
    EXPECT_FALSE(filter.isNews(Address("2001:db8::5", 0, 3500)));
    EXPECT_TRUE(filter.isNews(Address("2001:db8::5", IFA_F_DEPRECATED, 0)));
    EXPECT_FALSE(filter.isNews(Address("2001:db8::5", IFA_F_DEPRECATED, 0)));
    // The same address with another prefix length counts as a change.
    RouteEvent otherPrefix = Address("2001:db8::5", IFA_F_DEPRECATED, 0);
    otherPrefix.prefixLength = 56;
    EXPECT_TRUE(filter.isNews(otherPrefix));
    // Copied from the event just seen, so the interface index alone makes it news.
    RouteEvent otherInterface = otherPrefix;
    otherInterface.interfaceIndex = 3;
    EXPECT_TRUE(filter.isNews(otherInterface));

    // Gone and back is news; so is everything after lost announcements.
    EXPECT_TRUE(filter.isNews(Address("2001:db8::5", 0, 0, Kind::AddressRemoved)));
    EXPECT_TRUE(filter.isNews(Address("2001:db8::5", 0, 3600)));
    EXPECT_TRUE(filter.isNews(RouteEvent{}));
    // The same event as two calls earlier. It would be a repeat had the event in between not made
    // the filter forget.
    EXPECT_TRUE(filter.isNews(Address("2001:db8::5", 0, 3600)));
    // Route changes are not filtered: the identical event passes twice.
    RouteEvent route = Address("2001:db8::", 0, 0, Kind::RouteChanged);
    EXPECT_TRUE(filter.isNews(route));
    EXPECT_TRUE(filter.isNews(route));
}
