// SPDX-License-Identifier: MIT
#include "modCryptString.h"

#include "HexDigit.h"

#include <array>
#include <cstdint>
#include <utility>

// Turns bytes into cipher bytes and into plain ASCII text, and back again. Cipher output can hold
// any byte value, so text is enciphered first and URL-coded second, and read back in the opposite
// order with the same key. The functions share no state and leave their arguments unchanged.
QByteArray EnDeCrypt(const QByteArray &text, const QByteArray &key)
{
    if (key.isEmpty())
        return text;
    std::array<std::uint8_t, 256> state;
    for (int i = 0; i < 256; ++i)
        state[i] = static_cast<std::uint8_t>(i);
    const auto keyLength = key.size();
    std::uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        // The key byte is taken as unsigned, so bytes above 127 add the same amount whether char
        // is signed or not, and the outer cast keeps j within 0 to 255.
        j = static_cast<std::uint8_t>(j + state[i] + static_cast<std::uint8_t>(key[i % keyLength]));
        std::swap(state[i], state[j]);
    }

    QByteArray result(text.size(), Qt::Uninitialized);
    std::uint8_t i = 0;
    // The key setup leaves j at some other value; without this reset the stream would differ from
    // RC4's.
    j = 0;
    for (qsizetype n = 0; n < text.size(); ++n) {
        i = static_cast<std::uint8_t>(i + 1);
        j = static_cast<std::uint8_t>(j + state[i]);
        std::swap(state[i], state[j]);
        const std::uint8_t stream = state[static_cast<std::uint8_t>(state[i] + state[j])];
        result[n] = static_cast<char>(static_cast<std::uint8_t>(text[n]) ^ stream);
    }
    return result;
}

QByteArray URLEncode(const QByteArray &text, bool spaceAsPlus)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray result;
    result.reserve(text.size() * 3);
    for (const char c : text) {
        // Unsigned, so that the shift below gives an index of 0 to 15: byte 0xE9 becomes "%E9".
        const auto byte = static_cast<std::uint8_t>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= 'a' && byte <= 'z')) {
            result.append(c);
        } else if (byte == ' ' && spaceAsPlus) {
            result.append('+');
        } else {
            result.append('%');
            result.append(hex[byte >> 4]);
            result.append(hex[byte & 0x0F]);
        }
    }
    return result;
}

QByteArray URLDecode(const QByteArray &text)
{
    QByteArray result;
    result.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype n = 0; n < size; ++n) {
        const char c = text[n];
        if (c == '+') {
            result.append(' ');
        } else if (c == '%') {
            int value = 0;
            for (qsizetype k = n + 1; k < n + 3 && k < size; ++k) {
                const int digit = HexDigitValue(text[k]);
                if (digit < 0)
                    break;
                value = value * 16 + digit;
            }
            result.append(static_cast<char>(value));
            // Skips both digit places even if the loop stopped early: "%4Gx" gives byte 4 and then
            // "x", and the "G" is lost.
            n += 2;
        } else {
            result.append(c);
        }
    }
    return result;
}
