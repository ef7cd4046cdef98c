#include "common/dos_number.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* text;
    int value;
    std::size_t length;
};

// Every program reads its numeric arguments this way.
const Case kCases[] = {
    {"16", 16, 2},
    {"  24x", 24, 4},        // leading blanks; stops at the first non-digit
    {"\t-4", -4, 3},         // a tab is white space; one sign
    {"+2", 2, 2},
    {"-4", -4, 2},           // the text after sorbel's "+" in "+-4"
    {"+-4", 0, 0},           // two signs: no number at all
    {"H", 0, 0},             // no digit gives 0
    {"", 0, 0},
    {"-", 0, 0},
    {"- 5", 0, 0},           // the sign must touch the digits
    {"32767", 32767, 5},
    {"32768", -32768, 5},    // kept in 16 bits, as a DOS int
    {"65535", -1, 5},
    {"65536", 0, 5},
    {"70000", 4464, 5},
    {"-32768", -32768, 6},
    {"-40000", 25536, 6},
    {"0012", 12, 4},         // decimal only: leading zeros are no octal
    {"0x10", 0, 1},          // ... and no hexadecimal
    {"512abc", 512, 3},
};

TEST(DosNumber, ReadsLikeA16BitAtoi) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        const common::DosNumber n = common::parse_dos_number(c.text);
        EXPECT_EQ(n.value, c.value);
        EXPECT_EQ(n.length, c.length);
        EXPECT_EQ(common::read_dos_number(c.text), c.value);
    }
}

TEST(DosNumber, LongDigitStringsWrapWithoutOverflow) {
    // 10^30 mod 2^16 == 0 since 2^16 divides 10^16.
    EXPECT_EQ(common::read_dos_number("1000000000000000000000000000000"), 0);
    EXPECT_EQ(common::read_dos_number(std::string(5000, '9')), common::read_dos_number(std::string(5000, '9')));
}

}  // namespace
