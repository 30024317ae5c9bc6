// SPDX-License-Identifier: MIT
#include "IPv4Address.h"

#include <gtest/gtest.h>

// Only an address the machine can be seen under from the Internet may reach "&address=".
TEST(IPv4Address, Scopes)
{
    // Each row pairs the text given to the classifier with the one scope it must yield.
    struct Row
    {
        const char *address;
        AddressScope scope;
    };
    const Row rows[] = {
        {"8.8.8.8", AddressScope::Internet},
        {"192.0.2.1", AddressScope::Internet}, // documentation ranges: tests and the demo
        {"198.51.100.1", AddressScope::Internet},
        {"203.0.113.7", AddressScope::Internet},
        {"0.0.0.0", AddressScope::ThisNetwork},
        {"0.1.2.3", AddressScope::ThisNetwork},
        {"10.1.2.3", AddressScope::Private},
        {"172.15.255.255", AddressScope::Internet},
        {"172.16.0.9", AddressScope::Private},
        {"172.31.255.255", AddressScope::Private},
        {"172.32.0.1", AddressScope::Internet},
        {"192.168.1.50", AddressScope::Private},
        {"192.169.0.1", AddressScope::Internet},
        {"100.63.255.255", AddressScope::Internet},
        {"100.64.0.1", AddressScope::Shared},
        {"100.127.255.255", AddressScope::Shared},
        {"100.128.0.1", AddressScope::Internet},
        {"192.0.0.9", AddressScope::Protocol},
        {"192.0.0.255", AddressScope::Protocol},
        {"192.0.1.1", AddressScope::Internet},
        {"198.17.255.255", AddressScope::Internet},
        {"198.18.0.1", AddressScope::Benchmarking},
        {"198.19.255.255", AddressScope::Benchmarking},
        {"198.20.0.1", AddressScope::Internet},
        {"127.0.0.1", AddressScope::Loopback},
        {"127.255.0.9", AddressScope::Loopback},
        {"169.254.1.1", AddressScope::LinkLocal},
        {"169.253.1.1", AddressScope::Internet},
        {"223.255.255.255", AddressScope::Internet},
        {"224.0.0.1", AddressScope::Multicast},
        {"239.255.255.255", AddressScope::Multicast},
        {"240.0.0.1", AddressScope::Reserved},
        {"255.255.255.254", AddressScope::Reserved},
        {"255.255.255.255", AddressScope::Broadcast},
        {"", AddressScope::NotAnAddress},
        {"10.1.2", AddressScope::NotAnAddress},
        {" 8.8.8.8", AddressScope::NotAnAddress},
    };
    for (const Row &row : rows) {
        // A mismatch does not end the loop, so one run shows every wrong row. The address is
        // streamed because all rows fail at this same line.
        EXPECT_EQ(ClassifyIPv4Address(QString::fromLatin1(row.address)), row.scope) << row.address;
    }
}
