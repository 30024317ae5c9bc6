// SPDX-License-Identifier: MIT
#include "RouterMessages.h"

#include <gtest/gtest.h>

namespace {

using Kind = RouterMessage::Kind;

// QByteArray::fromHex skips characters that are not hex digits, so the blanks in the literals
// below merely group the fields: "0080 0000" gives the four bytes 00 80 00 00.
QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// A PCP ANNOUNCE answer: version 2, R bit, result, lifetime 0, epoch, 12 reserved bytes.
QByteArray PcpAnnounce(const char *resultAndEpoch, int extraWords = 0)
{
    // The literal ends in the reserved byte, so resultAndEpoch supplies byte 3 (result) and the
    // epoch behind it. "00 00000007" makes eight bytes at this point; the lifetime and the
    // reserved bytes bring them to 24.
    QByteArray bytes = Hex("0280 00") + Hex(resultAndEpoch);
    // Offset 4 lies between result and epoch. The insert has to come before the padding is added
    // or at least keep this offset, or the epoch would no longer sit at bytes 8 to 11.
    bytes.insert(4, QByteArray(4, '\0')); // lifetime
    bytes += QByteArray(12 + 4 * extraWords, '\0');
    return bytes;
}

TEST(RouterMessages, ReadsTheAnswersTheRfcsLayDown)
{
    struct Case
    {
        const char *name;
        QByteArray datagram;
        Kind kind;
        int result;
        quint32 epoch;
        const char *address;
    };
    // The epoch is big-endian: 00000e10 is 3600. The address follows it in the same order, cb 00
    // 71 09 being 203.0.113.9. A NAT-PMP refusal may end after the epoch (8 bytes) or carry four
    // more bytes (12).
    const Case cases[] = {
        {"NAT-PMP address", Hex("0080 0000 00000e10 cb007109"), Kind::NatPmpAddress, 0, 3600,
         "203.0.113.9"},
        {"NAT-PMP refusal, short form", Hex("0080 0003 00000001"), Kind::NatPmpAddress, 3, 1, ""},
        {"NAT-PMP refusal, full size", Hex("0080 0002 00000001 00000000"), Kind::NatPmpAddress, 2,
         1, ""},
        {"PCP announce", PcpAnnounce("00 00000007"), Kind::PcpAnnounce, 0, 7, ""},
        {"PCP announce with an option", PcpAnnounce("00 ffffffff", 2), Kind::PcpAnnounce, 0,
         0xffffffff, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto message = ParseRouterMessage(c.datagram);
        // An ASSERT, since the lines after it dereference the optional.
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(message->kind, c.kind);
        EXPECT_EQ(message->resultCode, c.result);
        EXPECT_EQ(message->epoch, c.epoch);
        EXPECT_EQ(message->address, QHostAddress(QString::fromLatin1(c.address)));
    }
}

TEST(RouterMessages, IgnoresWhatIsNotAnAnswer)
{
    struct Case
    {
        const char *name;
        QByteArray datagram;
    };
    // Most rows sit next to an accepted form: 11 and 13 bytes around the 12-byte address answer, 9
    // bytes between the two refusal sizes, 23 and 25 bytes around the 24-byte announcement. With
    // 270 extra words the announcement has 24 + 1080 = 1104 bytes. A PCP announcement with a
    // nonzero result is dropped, while a NAT-PMP refusal is parsed and keeps its code.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"our own request", NatPmpAddressRequest()},
        {"address answer one byte short", Hex("0080 0000 00000e10 cb0071")},
        {"address answer one byte long", Hex("0080 0000 00000e10 cb007109 00")},
        {"refusal of odd size", Hex("0080 0001 00000001 00")},
        {"mapping answer, not the address", Hex("0081 0000 00000e10 1f90 1f90 00000e10")},
        {"unknown version", Hex("0180 0000 00000e10 cb007109")},
        {"PCP request, not an answer", Hex("0200 0000") + QByteArray(20, '\0')},
        {"PCP answer to a mapping", Hex("0281 0000") + QByteArray(20, '\0')},
        {"PCP announce failing", PcpAnnounce("01 00000007")},
        {"PCP announce cut short", PcpAnnounce("00 00000007").left(23)},
        {"PCP announce not in words", PcpAnnounce("00 00000007") + "x"},
        {"PCP announce over 1100 bytes", PcpAnnounce("00 00000007", 270)},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(ParseRouterMessage(c.datagram).has_value()) << c.name;
}

TEST(RouterMessages, RequestAsksForThePublicAddress)
{
    // Version 0 and opcode 0, two bytes in all; the answer repeats the opcode with the top bit
    // set, hence the 80 in the datagrams above.
    EXPECT_EQ(NatPmpAddressRequest(), Hex("0000"));
}

TEST(RouterMessages, EpochResetWhenTheRouterClockDoesNotFollowOurs)
{
    struct Case
    {
        const char *name;
        RouterEpoch before, now;
        bool reset;
    };
    // Each pair is the router's epoch, then our own clock, both in seconds; what counts is how far
    // each moved. A lag of 200 s passes over an hour, yet a standstill of 150 s is a reset, so the
    // tolerance must grow with the time elapsed and cannot be one fixed number.
    const Case cases[] = {
        {"same second", {100, 50}, {100, 50}, false},
        {"moved with us", {100, 50}, {130, 80}, false},
        {"one second behind", {100, 50}, {99, 50}, false},
        {"went back", {100, 50}, {10, 60}, true},
        {"restarted long ago, counts from 0 again", {5000, 0}, {40, 60}, true},
        {"slightly slow router over an hour", {0, 0}, {3400, 3600}, false},
        {"jumped ahead", {100, 50}, {1000, 60}, true},
        {"stood still while we ran", {100, 50}, {100, 200}, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EpochWasReset(c.before, c.now), c.reset) << c.name;
}

TEST(RouterMessages, NamesAddressesTheInternetCannotReach)
{
    struct Case
    {
        const char *address;
        const char *kind;
    };
    const Case cases[] = {
        {"100.64.0.1", "shared"},     {"100.127.255.254", "shared"}, {"100.128.0.1", ""},
        {"10.1.2.3", "private"},      {"172.31.0.1", "private"},     {"172.32.0.1", ""},
        {"192.168.178.1", "private"}, {"203.0.113.9", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UnreachableAddressKind(QHostAddress(QString::fromLatin1(c.address))),
                  QString::fromLatin1(c.kind))
            << c.address;
}

} // namespace
