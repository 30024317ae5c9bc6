// SPDX-License-Identifier: MIT
#include "TextUtil.h"

namespace tarvkeep {

std::string ToLower(std::string text)
{
    for (char &c : text) {
        // The explicit range ignores the locale and leaves bytes of multi-byte UTF-8 characters
        // unchanged.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string TrimBlanks(const std::string &text)
{
    const auto first = text.find_first_not_of(' ');
    // Empty or all-blank text must leave here, since substr would throw when first is npos.
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

static bool IsControl(char c)
{
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass the < 0x20 test.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

bool HasControlChar(const std::string &text)
{
    for (char c : text) {
        if (IsControl(c))
            return true;
    }
    return false;
}

std::string Printable(const std::string &text)
{
    std::string out = text;
    for (char &c : out) {
        if (IsControl(c))
            c = '?';
    }
    return out;
}

std::vector<std::string> SplitNonEmpty(const std::string &text, char separator)
{
    std::vector<std::string> pieces;
    std::string::size_type from = 0;
    while (from <= text.size()) {
        auto at = text.find(separator, from);
        // The last piece has no separator after it, so it ends at the text's end; "a||b" gives
        // "a", skips the empty piece at 2, takes "b", then from = 5 ends the loop.
        if (at == std::string::npos)
            at = text.size();
        if (at > from)
            pieces.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    return pieces;
}

} // namespace tarvkeep
