#include <algorithm>
#include <iconv.h>
#include <vector>

#include <gtest/gtest.h>

#include "fontfile/glyph.h"
#include "fontfile/jis.h"
#include "swapped_pairs.h"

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

// Whether iconv's EUC-JP gives a character for a code: its table is JIS X
// 0208-1990, an oracle for the repertoires apart from the code under test.
bool euc_jp_has(std::uint16_t code) {
    iconv_t cd = iconv_open("UTF-32BE", "EUC-JP");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    char in[2] = {static_cast<char>(jis_first_byte(code) | 0x80), static_cast<char>(jis_second_byte(code) | 0x80)};
    char out[8];
    char* in_p = in;
    char* out_p = out;
    std::size_t in_left = 2, out_left = sizeof out;
    const bool ok = iconv(cd, &in_p, &in_left, &out_p, &out_left) != static_cast<std::size_t>(-1) && in_left == 0;
    iconv_close(cd);
    return ok;
}

TEST(Jis, EachEditionHoldsItsCharactersAndKeepsTheTwelveRangesFirst) {
    // The characters 1983 added: 39 in row 2, the 32 box-drawing pieces of
    // row 8 and four kanji; 1990 two kanji more.
    const std::vector<std::uint16_t> added1983 = [] {
        std::vector<std::uint16_t> v;
        for (const JisRange& r : std::vector<JisRange>{{0x223A, 0x2241}, {0x224A, 0x2250}, {0x225C, 0x226A},
                                                        {0x2272, 0x2279}, {0x227E, 0x227E}, {0x2821, 0x2840},
                                                        {0x7421, 0x7424}})
            for (std::uint16_t c = r.start; c <= r.end; c = next_jis_code(c)) v.push_back(c);
        return v;
    }();
    ASSERT_EQ(added1983.size(), 75u);
    struct Case {
        JisEdition edition;
        int glyphs;
    };
    for (const Case& c : {Case{JisEdition::jis1978, 6802}, Case{JisEdition::jis1983, 6877},
                          Case{JisEdition::jis1990, 6879}}) {
        SCOPED_TRACE(edition_year(c.edition));
        EXPECT_EQ(edition_glyph_count(c.edition), c.glyphs);
        const JisRangeList ranges = edition_ranges(c.edition);
        for (std::size_t r = 0; r < kAssignedRanges.size(); ++r) {
            EXPECT_EQ(ranges[r].start, kAssignedRanges[r].start);
            EXPECT_EQ(ranges[r].end, kAssignedRanges[r].end);
        }
        // Every code of the grid: in the edition exactly when EUC-JP has a
        // character for it and the edition is not older than the character.
        int index = 0;
        for (int i = 0; i < 94 * 94; ++i) {
            const std::uint16_t code = code_at_grid_index(i);
            const bool after1978 = std::find(added1983.begin(), added1983.end(), code) != added1983.end();
            const bool after1983 = code == 0x7425 || code == 0x7426;
            const bool expected = euc_jp_has(code) && !(after1978 && c.edition == JisEdition::jis1978) &&
                                  !(after1983 && c.edition != JisEdition::jis1990);
            ASSERT_EQ(in_edition(code, c.edition), expected) << std::hex << code;
            index += expected;
        }
        EXPECT_EQ(index, c.glyphs);
    }
    // A file of a later edition begins as the file of 1978: the added codes
    // come after its 6802 records, in the order of their ranges.
    EXPECT_EQ(assigned_index(0x737E, JisEdition::jis1983), 6801);
    EXPECT_EQ(assigned_index(0x223A, JisEdition::jis1983), 6802);
    EXPECT_EQ(assigned_index(0x2821, JisEdition::jis1983), 6841);
    EXPECT_EQ(assigned_index(0x7424, JisEdition::jis1983), 6876);
    EXPECT_EQ(assigned_index(0x7426, JisEdition::jis1990), 6878);
    EXPECT_EQ(assigned_index(0x7425, JisEdition::jis1983), std::nullopt);
}

TEST(Jis, TheTwentyTwoExchangedPairsAsTheStandardListsThem) {
    ASSERT_EQ(kSwappedPairs.size(), kt_test::kSwappedCharacters.size());
    for (std::size_t i = 0; i < kSwappedPairs.size(); ++i) {
        const kt_test::PairCharacters& chars = kt_test::kSwappedCharacters[i];
        SCOPED_TRACE(std::string(chars.level1) + " " + chars.level2);
        const std::uint16_t one = kt_test::jis_of(chars.level1), two = kt_test::jis_of(chars.level2);
        ASSERT_NE(one, 0);
        EXPECT_EQ(kSwappedPairs[i].level1, one);
        EXPECT_EQ(kSwappedPairs[i].level2, two);
        // The first level ends at row 4F, the second begins at row 50.
        EXPECT_LT(one, 0x5000);
        EXPECT_GE(two, 0x5000);
        for (JisEdition later : {JisEdition::jis1983, JisEdition::jis1990}) {
            EXPECT_EQ(code_in_edition(one, JisEdition::jis1978, later), two);
            EXPECT_EQ(code_in_edition(two, JisEdition::jis1978, later), one);
            EXPECT_EQ(code_in_edition(one, later, JisEdition::jis1978), two);
            EXPECT_EQ(code_in_edition(two, later, JisEdition::jis1978), one);
            EXPECT_EQ(code_in_edition(one, later, later), one);
        }
        EXPECT_EQ(code_in_edition(one, JisEdition::jis1983, JisEdition::jis1990), one);
        EXPECT_EQ(code_in_edition(two, JisEdition::jis1990, JisEdition::jis1983), two);
    }
    // A code of no pair means the same in every edition.
    for (std::uint16_t code : {0x2121, 0x3021, 0x3034, 0x4F53, 0x724C, 0x737E, 0x7426})
        EXPECT_EQ(code_in_edition(code, JisEdition::jis1978, JisEdition::jis1990), code) << std::hex << code;
}

}  // namespace
