// SPDX-License-Identifier: MIT
#include "IPv6Address.h"

#include <arpa/inet.h>
#include <array>
#include <netinet/in.h>

namespace {

using Bytes = std::array<unsigned char, 16>;

bool Parse(const QString &text, Bytes *bytes)
{
    // inet_pton takes exactly the address: no zone, no brackets, no blanks.
    const QByteArray latin = text.toLatin1();
    // A character outside Latin-1 must not slip through converted, and an embedded null would end
    // the C string early: "::1" followed by a null and more text would pass as "::1".
    if (latin.isEmpty() || latin.size() != text.size() || latin.contains('\0'))
        return false;
    in6_addr address{};
    if (::inet_pton(AF_INET6, latin.constData(), &address) != 1)
        return false;
    std::copy(std::begin(address.s6_addr), std::end(address.s6_addr), bytes->begin());
    return true;
}

// Whether the address lies in the prefix given by its leading bytes and its length.
bool In(const Bytes &address, std::initializer_list<unsigned char> prefix, int length)
{
    // Compares byte by byte, the last one masked to the bits left. For {0xfe, 0x80} and length 10
    // the second byte has 2 bits left, mask 0xc0, so fe80 to febf match. Only listed bytes are
    // compared: the list has to cover the whole length, zeros included.
    int bit = 0;
    for (const unsigned char byte : prefix) {
        const int bits = std::min(8, length - bit);
        if (bits <= 0)
            break;
        const auto mask = static_cast<unsigned char>(0xff << (8 - bits));
        if ((address[std::size_t(bit / 8)] & mask) != (byte & mask))
            return false;
        bit += 8;
    }
    return true;
}

// The range is half open: the byte at "to" is not looked at.
bool AllZero(const Bytes &address, int from, int to)
{
    for (int i = from; i < to; ++i) {
        if (address[std::size_t(i)] != 0)
            return false;
    }
    return true;
}

} // namespace

QString CanonicalIPv6Address(const QString &text)
{
    Bytes bytes{};
    if (!Parse(text, &bytes))
        return QString();
    // Going through the binary form makes different spellings of one address give the same text.
    in6_addr address{};
    std::copy(bytes.begin(), bytes.end(), std::begin(address.s6_addr));
    char out[INET6_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET6, &address, out, sizeof out))
        return QString();
    return QString::fromLatin1(out);
}

IPv6Scope ClassifyIPv6Address(const QString &text)
{
    Bytes a{};
    if (!Parse(text, &a))
        return IPv6Scope::NotAnAddress;
    // Ten zero bytes cover the mapped, unspecified and loopback addresses. The rest, such as ::2,
    // is reserved.
    if (AllZero(a, 0, 10)) {
        if (a[10] == 0xff && a[11] == 0xff)
            return IPv6Scope::IPv4Mapped;
        if (AllZero(a, 10, 15))
            return a[15] == 0   ? IPv6Scope::Unspecified
                   : a[15] == 1 ? IPv6Scope::Loopback
                                : IPv6Scope::Reserved;
        return IPv6Scope::Reserved;
    }
    if (In(a, {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0}, 96) ||
        In(a, {0x00, 0x64, 0xff, 0x9b, 0x00, 0x01}, 48))
        return IPv6Scope::Translation;
    if (In(a, {0x01, 0x00, 0, 0, 0, 0, 0, 0}, 64))
        return IPv6Scope::Discard;
    // The third byte is compared in 7 bits, so 2001:0:: to 2001:1ff:: match, while 2001:db8::
    // (0x0d there) goes on to Internet.
    if (In(a, {0x20, 0x01, 0x00}, 23))
        return IPv6Scope::Protocol;
    if (In(a, {0x20, 0x02}, 16))
        return IPv6Scope::SixToFour;
    // Three bits, 2000 to 3fff. The Protocol and SixToFour ranges lie inside, so they have to be
    // tested before this.
    if (In(a, {0x20}, 3))
        return IPv6Scope::Internet;
    if (In(a, {0xfc}, 7))
        return IPv6Scope::UniqueLocal;
    if (In(a, {0xfe, 0x80}, 10))
        return IPv6Scope::LinkLocal;
    if (In(a, {0xfe, 0xc0}, 10))
        return IPv6Scope::SiteLocal;
    if (In(a, {0xff}, 8))
        return IPv6Scope::Multicast;
    return IPv6Scope::Reserved;
}
