#include <gtest/gtest.h>

#include "fontfile/glyph.h"
#include "fontfile/jis.h"

namespace {

using namespace fontfile;

TEST(GlyphGeometry, SizesOfTheFontsInUse) {
    struct Case {
        int width, height, row_bytes, size;
    };
    const Case cases[] = {
        {12, 12, 2, 24},
        {16, 16, 2, 32},
        {24, 24, 3, 72},
        {17, 16, 3, 48},
        {256, 512, 32, 16384},
        {400, 400, 50, 20000},
        {32767, 1, 4096, 4096},  // no 16-bit wrap in (width + 7)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        GlyphGeometry g{c.width, c.height};
        EXPECT_EQ(g.row_bytes(), c.row_bytes);
        EXPECT_EQ(g.size(), c.size);
    }
    EXPECT_EQ(std::int64_t{7806} * glyph_size(24, 24), 562032);
}

TEST(GlyphGeometry, PixelElevenOfAWidthTwelveRowIsBitFourOfItsSecondByte) {
    GlyphGeometry g{12, 12};
    std::uint8_t glyph[24] = {};
    set_pixel(glyph, g, 11, 1, true);
    EXPECT_EQ(glyph[3], 0x10);
    EXPECT_TRUE(pixel(glyph, g, 11, 1));
    EXPECT_FALSE(pixel(glyph, g, 11, 0));
    set_pixel(glyph, g, 0, 0, true);
    EXPECT_EQ(glyph[0], 0x80);  // the most significant bit is the leftmost pixel
    set_pixel(glyph, g, 11, 1, false);
    EXPECT_EQ(glyph[3], 0);
}

TEST(Jis, GridIndexAndBack) {
    struct Case {
        std::uint16_t code;
        int index;
    };
    const Case cases[] = {{0x2121, 0}, {0x217E, 93}, {0x2221, 94}, {0x3021, 1410},
                          {0x4F53, 4374}, {0x737D, 7800}, {0x737E, 7801}, {0x7424, 7805}, {0x7E7E, 8835}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(grid_index(c.code), c.index);
        EXPECT_EQ(code_at_grid_index(c.index), c.code);
    }
}

TEST(Jis, TheWalkRunsOnFromCell7EToTheNextRow) {
    EXPECT_EQ(next_jis_code(0x2121), 0x2122);
    EXPECT_EQ(next_jis_code(0x217E), 0x2221);
    EXPECT_EQ(next_jis_code(0x737E), 0x7421);
    for (int i = 0; i < 8835; ++i) EXPECT_EQ(next_jis_code(code_at_grid_index(i)), code_at_grid_index(i + 1));
}

TEST(Jis, ShiftJisConversionBothWays) {
    struct Case {
        std::uint16_t jis, sjis;
    };
    const Case cases[] = {
        {0x2121, 0x8140},  // ideographic space
        {0x222E, 0x81AC},
        {0x3021, 0x889F},
        {0x2421, 0x829F},
        {0x215F, 0x817E},  // odd row, just below the 7F gap
        {0x2160, 0x8180},  // ... and just above it
        {0x4F53, 0x9872},
        {0x5021, 0x989F},
        {0x5E7E, 0x9FFC},
        {0x5F21, 0xE040},  // the lead bytes jump from 9F to E0
        {0x737E, 0xEA9E},
        {0x7426, 0xEAA4},
        {0x7E7E, 0xEFFC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jis);
        EXPECT_EQ(jis_to_sjis(c.jis), c.sjis);
        EXPECT_EQ(sjis_to_jis(c.sjis), c.jis);
    }
    for (int i = 0; i <= 8835; ++i) {
        const std::uint16_t code = code_at_grid_index(i);
        ASSERT_TRUE(is_sjis_lead_byte(static_cast<std::uint8_t>(jis_to_sjis(code) >> 8)));
        ASSERT_EQ(sjis_to_jis(jis_to_sjis(code)), code) << std::hex << code;
    }
}

TEST(Jis, AssignedRangesHoldTheCharactersOf1978) {
    // The first index of every range, as romdump's progress lines print it.
    const int starts[12] = {0, 108, 118, 144, 170, 253, 339, 363, 387, 420, 453, 3418};
    int total = 0;
    for (std::size_t r = 0; r < kAssignedRanges.size(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(total, starts[r]);
        EXPECT_EQ(assigned_index(kAssignedRanges[r].start), starts[r]);
        total += range_length(kAssignedRanges[r]);
    }
    EXPECT_EQ(total, kAssignedGlyphCount);
    EXPECT_EQ(assigned_index(0x2221), 94);
    EXPECT_EQ(assigned_index(0x2330), 108);
    EXPECT_EQ(assigned_index(0x3021), 453);
    EXPECT_EQ(assigned_index(0x737E), 6801);
    EXPECT_EQ(assigned_index(0x222F), std::nullopt);
    EXPECT_EQ(assigned_index(0x4F54), std::nullopt);
}

}  // namespace
