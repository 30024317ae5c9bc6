// SPDX-License-Identifier: MIT
#include "IPv6Address.h"

#include <gtest/gtest.h>

// Only a global unicast address may be sent as a host's AAAA record. Each special range
// is tried at its first and last address and just outside them.
TEST(IPv6Address, Scopes)
{
    // The address is given as typed, since spelling, case and stray characters are part of what is
    // tested.
    struct Row
    {
        const char *address;
        IPv6Scope scope;
    };
    // The limits follow from prefix lengths that do not always end at a colon. 2000::/3 fixes only
    // the first three bits, so it runs up to 3fff:..., and 4000:: is outside. 2001::/23 ends
    // inside the second group: 2001:1ff:... is Protocol, 2001:200::1 is Internet again. The mapped
    // form needs five zero groups and then ffff, so a sixth group of fffe or a fifth group of 1
    // makes the address Reserved. In the refused rows, 2001:db8:0:0:0:0:0:0:1 has nine groups and
    // 12345 has five digits.
    const Row rows[] = {
        {"2a00:1450:4001:80b::200e", IPv6Scope::Internet},
        {"2003::1", IPv6Scope::Internet},
        {"2000::", IPv6Scope::Internet},
        {"3fff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", IPv6Scope::Internet},
        {"1fff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", IPv6Scope::Reserved},
        {"4000::", IPv6Scope::Reserved},
        // The documentation prefix: tests and the demo.
        {"2001:db8::1", IPv6Scope::Internet},
        {"2001:DB8:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF", IPv6Scope::Internet},
        {"2001:db7:ffff:ffff:ffff:ffff:ffff:ffff", IPv6Scope::Internet},
        {"2001::", IPv6Scope::Protocol}, // Teredo
        {"2001:0:4136:e378:8000:63bf:3fff:fdd2", IPv6Scope::Protocol},
        {"2001:2::1", IPv6Scope::Protocol}, // benchmarking
        {"2001:1ff:ffff:ffff:ffff:ffff:ffff:ffff", IPv6Scope::Protocol},
        {"2001:200::1", IPv6Scope::Internet},
        {"2002::", IPv6Scope::SixToFour},
        {"2002:cb00:7107::1", IPv6Scope::SixToFour},
        {"2002:ffff:ffff:ffff:ffff:ffff:ffff:ffff", IPv6Scope::SixToFour},
        {"::", IPv6Scope::Unspecified},
        {"::1", IPv6Scope::Loopback},
        {"0:0:0:0:0:0:0:1", IPv6Scope::Loopback},
        {"::2", IPv6Scope::Reserved},
        {"::203.0.113.7", IPv6Scope::Reserved}, // the withdrawn IPv4-compatible form
        {"::ffff:203.0.113.7", IPv6Scope::IPv4Mapped},
        {"::ffff:0:0", IPv6Scope::IPv4Mapped},
        {"::fffe:ffff:ffff", IPv6Scope::Reserved},
        {"::1:ffff:0:0", IPv6Scope::Reserved},
        {"64:ff9b::203.0.113.7", IPv6Scope::Translation},
        {"64:ff9b:1::1", IPv6Scope::Translation},
        {"64:ff9b:2::1", IPv6Scope::Reserved},
        {"100::1", IPv6Scope::Discard},
        {"100::ffff:ffff:ffff:ffff", IPv6Scope::Discard},
        {"100:0:0:1::", IPv6Scope::Reserved},
        {"fbff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", IPv6Scope::Reserved},
        {"fc00::", IPv6Scope::UniqueLocal},
        {"fd12:3456:789a::1", IPv6Scope::UniqueLocal},
        {"fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", IPv6Scope::UniqueLocal},
        {"fe00::1", IPv6Scope::Reserved},
        {"fe7f:ffff:ffff:ffff:ffff:ffff:ffff:ffff", IPv6Scope::Reserved},
        {"fe80::1", IPv6Scope::LinkLocal},
        {"febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff", IPv6Scope::LinkLocal},
        {"fec0::1", IPv6Scope::SiteLocal},
        {"feff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", IPv6Scope::SiteLocal},
        {"ff00::", IPv6Scope::Multicast},
        {"ff02::1", IPv6Scope::Multicast},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", IPv6Scope::Multicast},
        // Not an address as a page or a user may write one.
        {"", IPv6Scope::NotAnAddress},
        {"203.0.113.7", IPv6Scope::NotAnAddress},
        {"fe80::1%eth0", IPv6Scope::NotAnAddress},
        {"[2001:db8::1]", IPv6Scope::NotAnAddress},
        {"2001:db8::1/64", IPv6Scope::NotAnAddress},
        {" 2001:db8::1", IPv6Scope::NotAnAddress},
        {"2001:db8::1\n", IPv6Scope::NotAnAddress},
        {"2001:db8:::1", IPv6Scope::NotAnAddress},
        {"2001:db8::1::2", IPv6Scope::NotAnAddress},
        {"2001:db8:0:0:0:0:0:0:1", IPv6Scope::NotAnAddress},
        {"2001:db8::g", IPv6Scope::NotAnAddress},
        {"2001:db8::12345", IPv6Scope::NotAnAddress},
    };
    for (const Row &row : rows) {
        // The comparison goes on after a failure, and the streamed text tells which row was wrong.
        EXPECT_EQ(ClassifyIPv6Address(QString::fromLatin1(row.address)), row.scope) << row.address;
    }
}

// Different spellings of one address must come out as one text, and text that is not a plain IPv6
// address must come out empty.
TEST(IPv6Address, CanonicalForm)
{
    // Only one run of zero groups may become "::". In the second row two runs are equally long,
    // two groups each, and the first is shortened; in the third the run of four at the end wins
    // over the single zero before it, which stays written as 0. A mapped address keeps its dotted
    // tail. The two empty results stand for refused input: a zone suffix and an IPv4 address.
    const std::pair<const char *, const char *> rows[] = {
        {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
        {"2001:0db8:0000:0000:0001:0000:0000:0001", "2001:db8::1:0:0:1"},
        {"2001:db8:0:1:0:0:0:0", "2001:db8:0:1::"},
        {"::FFFF:203.0.113.7", "::ffff:203.0.113.7"},
        {"2001:db8::1%eth0", ""},
        {"203.0.113.7", ""},
    };
    for (const auto &[text, canonical] : rows) {
        // QString treats null and empty as equal here, so a refusal may return either one.
        EXPECT_EQ(CanonicalIPv6Address(QString::fromLatin1(text)), QString::fromLatin1(canonical))
            << text;
    }
    // A character beyond Latin-1 must not fold into one that parses.
    EXPECT_TRUE(CanonicalIPv6Address(QStringLiteral("2001:db8::\u0101")).isEmpty());
}
