#include "mapping_line.h"

#include <gtest/gtest.h>

#include "ardith.h"

namespace {

using ardith::LineKind;

TEST(FieldNumber, DecimalOctalAndHexadecimal) {
    struct Case {
        const char* text;
        unsigned value;
        std::size_t length;
    };
    const Case cases[] = {
        {"12321", 12321, 5},
        {"0x3021", 0x3021, 6},
        {"0X3021", 0x3021, 6},
        {"0x4f53", 0x4F53, 6},   // hex letters in either case
        {"030041", 030041, 6},   // a leading 0 makes it octal
        {"010", 8, 3},
        {"08", 0, 1},            // 8 is no octal digit: the number is 0
        {"0x", 0, 1},            // no hex digit: 0, ending before the x
        {"0xg", 0, 1},
        {"0", 0, 1},
        {"70000", 4464, 5},      // low 16 bits
        {"0x123456", 0x3456, 8},
        {"453abc", 453, 3},
        {"x1", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ardith::FieldNumber n = ardith::read_field_number(c.text);
        EXPECT_EQ(n.value, c.value);
        EXPECT_EQ(n.length, c.length);
    }
}

TEST(MappingLine, FieldsAndWhatIsIgnored) {
    struct Case {
        std::string line;
        LineKind kind;
        unsigned glyph, first, last;
    };
    const Case cases[] = {
        {"0 8481 8750", LineKind::mapping, 0, 0x2121, 0x222E},
        {"453 12321 20307", LineKind::mapping, 453, 0x3021, 0x4F53},
        {" \t3418\t20513  29566 ", LineKind::mapping, 3418, 0x5021, 0x737E},
        // The same code four ways: decimal, hex, octal, a Shift-JIS character.
        {"1 12321 0x3021", LineKind::mapping, 1, 0x3021, 0x3021},
        {"1 030041 \x88\x9f", LineKind::mapping, 1, 0x3021, 0x3021},
        {"1 \x88\x9f\x88\xa0", LineKind::mapping, 1, 0x3021, 0x3022},  // characters need no blank between
        {"7 0x2121 0x2121 anything at all", LineKind::mapping, 7, 0x2121, 0x2121},
        {"0x10 8481 8481", LineKind::mapping, 16, 0x2121, 0x2121},  // the glyph number may be hex too
        {"70000 8481 8481", LineKind::mapping, 4464, 0x2121, 0x2121},
        // Lines that are no mapping lines, whatever they hold.
        {"", LineKind::not_mapping, 0, 0, 0},
        {"   ", LineKind::not_mapping, 0, 0, 0},
        {"; 0 8481 8750", LineKind::not_mapping, 0, 0, 0},
        {"# comment", LineKind::not_mapping, 0, 0, 0},
        {"-1 8481 8750", LineKind::not_mapping, 0, 0, 0},
        {"a 8481 8750", LineKind::not_mapping, 0, 0, 0},
        {"\x88\x9f 8481 8750", LineKind::not_mapping, 0, 0, 0},
        // Faults of the second or third field.
        {"0 8481", LineKind::bad_field, 0, 0, 0},
        {"0", LineKind::bad_field, 0, 0, 0},
        {"0 x8481 8750", LineKind::bad_field, 0, 0, 0},
        {"0,8481,8750", LineKind::bad_field, 0, 0, 0},
        {"0 0x 8750", LineKind::bad_field, 0, 0, 0},      // "0" then "x": no second code
        {"0 8481 \x88", LineKind::bad_field, 0, 0, 0},    // a lead byte with nothing after it
        // Codes outside the grid are refused rather than aimed at a wild offset.
        {"0 0 8750", LineKind::bad_field, 0, 0, 0},
        {"0 0x2120 0x2121", LineKind::bad_field, 0, 0, 0},
        {"0 0x2121 0x217F", LineKind::bad_field, 0, 0, 0},
        {"0 0x7F21 0x7F21", LineKind::bad_field, 0, 0, 0},
        {"0 0x2121 \xf0\x40", LineKind::bad_field, 0, 0, 0},  // Shift-JIS user area: row 7Fh
        {"0 0x2121 \x81\x20", LineKind::bad_field, 0, 0, 0},  // no trail byte of Shift-JIS
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ardith::MappingLine m = ardith::parse_mapping_line(c.line);
        ASSERT_EQ(m.kind, c.kind);
        if (c.kind != LineKind::mapping) continue;
        EXPECT_EQ(m.glyph, c.glyph);
        EXPECT_EQ(m.first_code, c.first);
        EXPECT_EQ(m.last_code, c.last);
    }
}

TEST(ProgressLine, WidthsAndShiftJisBytes) {
    EXPECT_EQ(ardith::progress_line(0, 0, 0x2121, 0x222E), "   0(      0), 2121(\x81\x40) -> 222e(\x81\xac)\n");
    EXPECT_EQ(ardith::progress_line(453, 14496, 0x3021, 0x4F53), " 453(  14496), 3021(\x88\x9f) -> 4f53(\x98\x72)\n");
    EXPECT_EQ(ardith::progress_line(0, -32, 0x2121, 0x2121), "   0(    -32), 2121(\x81\x40) -> 2121(\x81\x40)\n");
    EXPECT_EQ(ardith::progress_line(65535, 65535 * 16384, 0x737E, 0x7E7E),
              "65535(1073725440), 737e(\xea\x9e) -> 7e7e(\xef\xfc)\n");
}

TEST(CommandLine, ArgumentForms) {
    using Args = std::vector<std::string>;
    auto parse = [](const Args& a) { return ardith::parse_command_line(common::CommandLine{a, {}}).options; };
    EXPECT_FALSE(parse({}));
    EXPECT_FALSE(parse({"a", "b"}));
    EXPECT_FALSE(parse({"a", "b", "0"}));
    EXPECT_FALSE(parse({"a", "b", "H"}));       // no number: width 0
    EXPECT_FALSE(parse({"a", "b", "0", "0"}));
    EXPECT_FALSE(parse({"a", "b", "-16"}));     // no positive glyph size
    EXPECT_FALSE(parse({"a", "b", "16", " -3"}));

    auto o = parse({"a", "b", "12"});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->height, 12);  // the height defaults to the width
    EXPECT_FALSE(o->make || o->test_run || o->data_file);

    EXPECT_FALSE(parse({"a", "b", "0", "16"}));  // a width of 0 makes glyphs of 0 bytes
    o = parse({"a", "b", "16", "-fmap", "24", "-make", "32", "-s10", "-s-32", "-x", "-", "-t"});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->height, 32);  // the last height counts
    EXPECT_EQ(o->data_file, "map");
    EXPECT_TRUE(o->make);      // told apart by the second character alone
    EXPECT_EQ(o->shift, -32);  // the later option counts
    EXPECT_TRUE(o->test_run);
    o = parse({"a", "b", "16", "-f"});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->data_file, "");  // a data file with an empty name (it cannot be opened)
}

}  // namespace
