// SPDX-License-Identifier: MIT
#include "StringBite.h"

#include <gtest/gtest.h>

namespace {

// Checks two functions that cut a piece off the left or right end of a text and leave the
// remainder in the same variable. Each table row carries the input, the arguments and both
// expected outcomes: the returned piece and what is left. The tests build a QString from the row,
// make the call once and compare the two.
struct BiteCase
{
    const char *text;
    const char *delimiter;
    // Zero or less sets no limit after a delimiter cut, and cuts nothing when the delimiter is
    // empty. More than the length takes the whole text.
    int count;
    // Decides only whether the returned piece keeps the delimiter; the rest loses it either way:
    // "a b c" with false gives "a " and "b c".
    bool exclude;
    const char *result;
    const char *rest;
};

// Must stay in the namespace of BiteCase, where the test framework finds it by argument-dependent
// lookup.
void PrintTo(const BiteCase &c, std::ostream *os)
{
    *os << '"' << c.text << "\" / \"" << c.delimiter << "\" / " << c.count << " / " << c.exclude;
}

class LeftBiteTest : public ::testing::TestWithParam<BiteCase>
{
};
// A fixture of its own, because a table runs with every TEST_P of its fixture.
class RightBiteTest : public ::testing::TestWithParam<BiteCase>
{
};

TEST_P(LeftBiteTest, CutsAndShortens)
{
    const BiteCase &c = GetParam();
    QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(LeftBite(text, QString::fromUtf8(c.delimiter), c.count, c.exclude),
              QString::fromUtf8(c.result));
    // Valid only after the call above, which shortens text in place.
    EXPECT_EQ(text, QString::fromUtf8(c.rest));
}

TEST_P(RightBiteTest, CutsAndShortens)
{
    const BiteCase &c = GetParam();
    QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(RightBite(text, QString::fromUtf8(c.delimiter), c.count, c.exclude),
              QString::fromUtf8(c.result));
    EXPECT_EQ(text, QString::fromUtf8(c.rest));
}

// With a delimiter and a count, the count applies to what follows the delimiter: "k=value" with 3
// loses "k=", returns "val" and leaves "ue". A delimiter that is not found returns nothing and
// leaves the text alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, LeftBiteTest,
    ::testing::Values(
        // The provider answer's first word.
        BiteCase{"Updated 1.2.3.4", " ", 0, true, "Updated", "1.2.3.4"},
        BiteCase{"Updated", " ", 0, true, "", "Updated"},
        BiteCase{"a b c", " ", 0, false, "a ", "b c"},
        // Case-insensitive delimiter.
        BiteCase{"oneXYtwoxythree", "xy", 0, true, "one", "twoxythree"},
        BiteCase{"", " ", 0, true, "", ""}, BiteCase{"", "", 3, true, "", ""},
        // Count alone, and count applied after the delimiter cut.
        BiteCase{"abcdef", "", 2, true, "ab", "cdef"}, BiteCase{"abc", "", 10, true, "abc", ""},
        BiteCase{"k=value", "=", 3, true, "val", "ue"}, BiteCase{"abc", "", 0, true, "", "abc"},
        BiteCase{"abc", "", -1, true, "", "abc"},
        // Delimiter at the very start and end.
        BiteCase{"=x", "=", 0, true, "", "x"}, BiteCase{"x=", "=", 0, false, "x=", ""}));

// The last delimiter decides here, whatever its case: "fooENDbarendbaz" is cut at "end". With a
// count, "ab=value" first loses "=value", then gives "b" and leaves "a".
INSTANTIATE_TEST_SUITE_P(Cases, RightBiteTest,
                         ::testing::Values(BiteCase{"a=b=c", "=", 0, true, "c", "a=b"},
                                           BiteCase{"a=b=c", "=", 0, false, "=c", "a=b"},
                                           BiteCase{"abc", "=", 0, true, "", "abc"},
                                           BiteCase{"fooENDbarendbaz", "END", 0, true, "baz",
                                                    "fooENDbar"},
                                           BiteCase{"", "=", 0, true, "", ""},
                                           BiteCase{"abcdef", "", 2, true, "ef", "abcd"},
                                           BiteCase{"abc", "", 10, true, "abc", ""},
                                           BiteCase{"ab=value", "=", 1, true, "b", "a"},
                                           BiteCase{"abc", "", -2, true, "", "abc"}));

} // namespace
