// The font readers on small fonts made here: where every glyph lands in the
// 16 by 16 cell, the same glyphs through every PCF layout that bdftopcf
// writes, and damaged files of every kind refused without a crash.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>
#include <zlib.h>

#include "bitmap_font.h"
#include "bytes.h"
#include "cli.h"
#include "font_source.h"
#include "gunzip.h"

namespace {

using kt_test::Bytes;
using kt_test::TempDir;

// The 16 by 16 pattern of a code, as the font ROM gave it.
using GlyphPattern = std::array<std::uint8_t, 32>;
GlyphPattern read_rom_glyph(romdump::GlyphSource& source, std::uint16_t code) {
    GlyphPattern pattern{};
    EXPECT_EQ(source.record_bytes(), pattern.size());
    if (source.record_bytes() == pattern.size()) source.read_record(code, pattern.data());
    return pattern;
}

struct TestGlyph {
    unsigned code;
    int width, height, x, y;  // BBX
    std::vector<std::string> rows;
};

// A BDF font of these glyphs. `header` comes before the properties; the
// font's ascent is 14 and its descent 2, as in the X11 16-dot fonts.
std::string make_bdf(const std::vector<TestGlyph>& glyphs, const std::string& registry = "JISX0208.1983",
                     const std::string& encoding = "0", const std::string& ascent_line = "FONT_ASCENT 14\n") {
    std::string s = "STARTFONT 2.1\nFONT -Test-Fixed-Medium-R-Normal--16-150-75-75-C-160-" + registry + "-" + encoding +
                    "\nSIZE 16 75 75\nFONTBOUNDINGBOX 16 16 0 -2\n";
    s += "STARTPROPERTIES " + std::to_string(ascent_line.empty() ? 4 : 5) + "\n";
    s += "COPYRIGHT \"made by the test, \"\"quoted\"\"\"\nCHARSET_REGISTRY \"" + registry +
         "\"\nCHARSET_ENCODING \"" + encoding + "\"\nFONT_DESCENT 2\n" + ascent_line + "ENDPROPERTIES\n";
    s += "CHARS " + std::to_string(glyphs.size()) + "\n";
    for (const TestGlyph& g : glyphs) {
        s += "STARTCHAR c" + std::to_string(g.code) + "\nENCODING " + std::to_string(g.code) +
             "\nSWIDTH 1024 0\nDWIDTH 16 0\nBBX " + std::to_string(g.width) + " " + std::to_string(g.height) + " " +
             std::to_string(g.x) + " " + std::to_string(g.y) + "\nBITMAP\n";
        for (const std::string& r : g.rows) s += r + "\n";
        s += "ENDCHAR\n";
    }
    return s + "ENDFONT\n";
}

std::vector<std::string> repeat(const std::string& row, int n) { return std::vector<std::string>(n, row); }

// The glyphs of the fixture: each shows one way of placing a glyph.
std::vector<TestGlyph> fixture_glyphs() {
    std::vector<std::string> diagonal;
    for (int r = 0; r < 16; ++r) {
        char row[8];
        std::snprintf(row, sizeof row, "%04X", (0x8000u >> r) | 1u);
        diagonal.push_back(row);
    }
    std::vector<std::string> tall = repeat("FF", 9);
    tall.insert(tall.begin(), "81");
    return {
        {0x2121, 0, 0, 0, 0, {}},                     // the ideographic space: no bitmap at all
        {0x2221, 16, 16, 0, -2, diagonal},            // fills the cell
        {0x2330, 8, 10, 3, 0, tall},                  // narrow, standing on the baseline, 3 dots in
        {0x3021, 5, 3, 11, -2, {"F8", "88", "F8"}},   // in the bottom right corner
        {0x737E, 12, 16, 2, -2, repeat("FFF0", 16)},  // 12 dots, 2 in
    };
}

GlyphPattern pattern_of(const std::vector<unsigned>& rows_from_top) {
    GlyphPattern p{};
    for (std::size_t r = 0; r < rows_from_top.size() && r < 16; ++r) {
        p[2 * r] = static_cast<std::uint8_t>(rows_from_top[r] >> 8);
        p[2 * r + 1] = static_cast<std::uint8_t>(rows_from_top[r]);
    }
    return p;
}

// What the fixture's codes must give, row by row (16 bits a row).
std::vector<std::pair<std::uint16_t, GlyphPattern>> fixture_expected() {
    std::vector<unsigned> diagonal, tall(16, 0), corner(16, 0), wide(16, 0x3FFC);
    for (int r = 0; r < 16; ++r) diagonal.push_back((0x8000u >> r) | 1u);
    tall[4] = 0x1020;  // 81h, 3 dots in, its top row 14 - 10 = 4 rows down
    for (int r = 5; r < 14; ++r) tall[r] = 0x1FE0;
    corner[13] = 0x001F;  // ascent 3 - 2 = 1: the top row is row 13
    corner[14] = 0x0011;
    corner[15] = 0x001F;
    return {
        {0x2121, pattern_of({})},      {0x2221, pattern_of(diagonal)}, {0x2330, pattern_of(tall)},
        {0x3021, pattern_of(corner)},  {0x737E, pattern_of(wide)},     {0x2222, pattern_of({})},  // not in the font
        {0x4F53, pattern_of({})},
    };
}

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

romdump::SourceLoad load(const Bytes& bytes) {
    romdump::FontLoad parsed = romdump::parse_font(romdump::ByteView{bytes.data(), bytes.size()});
    if (!parsed.font) {
        romdump::SourceLoad failed;
        failed.error = parsed.error;
        return failed;
    }
    return romdump::make_font_source(std::move(*parsed.font), romdump::kCellDots);
}

void expect_fixture(const Bytes& font) {
    romdump::SourceLoad s = load(font);
    ASSERT_TRUE(s.source) << s.error;
    for (const auto& [code, expected] : fixture_expected()) {
        SCOPED_TRACE(testing::Message() << "code " << std::hex << code);
        const GlyphPattern got = read_rom_glyph(*s.source, code);
        EXPECT_EQ(kt_test::to_hex(Bytes(got.begin(), got.end())), kt_test::to_hex(Bytes(expected.begin(), expected.end())));
    }
}

Bytes gzip(const Bytes& data) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&z, data.size()) + 64);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

TEST(RomdumpBdf, GlyphsArePlacedByTheirMetricsAgainstTheAscent) {
    expect_fixture(bytes_of(make_bdf(fixture_glyphs())));
}

TEST(RomdumpBdf, UntidyButReadableFiles) {
    std::string s = make_bdf(fixture_glyphs());
    // CR LF line ends, comments, blank lines in a bitmap, rows with more
    // digits than needed and lower-case hex read the same.
    std::string crlf;
    for (char c : s) {
        if (c == '\n') crlf += "\r\n"; else crlf += c;
    }
    expect_fixture(bytes_of(crlf));
    std::string untidy = s;
    untidy.replace(untidy.find("SIZE"), 0, "COMMENT a comment\n");
    untidy.replace(untidy.find("F8\n88\nF8"), 8, "f800\n\n88FF\nF8");
    expect_fixture(bytes_of(untidy));
    // Without FONT_ASCENT the font's bounding box gives it (16 - 2).
    expect_fixture(bytes_of(make_bdf(fixture_glyphs(), "JISX0208.1983", "0", "")));
    // Without CHARSET_REGISTRY the XLFD name tells the registry.
    std::string no_registry = s;
    no_registry.erase(no_registry.find("CHARSET_REGISTRY"), std::string("CHARSET_REGISTRY \"JISX0208.1983\"\n").size());
    expect_fixture(bytes_of(no_registry));
}

TEST(RomdumpBdf, DuplicateAndUnencodedCharactersDoNotReplaceTheFirst) {
    std::vector<TestGlyph> glyphs = fixture_glyphs();
    glyphs.push_back({0x2221, 16, 16, 0, -2, repeat("FFFF", 16)});
    std::string s = make_bdf(glyphs);
    s.replace(s.find("CHARS"), 0, "");
    // An unencoded glyph (ENCODING -1) takes no code.
    s.replace(s.find("ENDFONT"), 0, "STARTCHAR x\nENCODING -1 8481\nBBX 16 16 0 -2\nBITMAP\nENDCHAR\n");
    s.replace(s.find("CHARS 6"), 7, "CHARS 7");
    expect_fixture(bytes_of(s));
}

TEST(RomdumpUnicode, JisCodesReachTheirCharactersThroughIconv) {
    // U+4E9C is the character of JIS 3021, U+FF21 (fullwidth A) that of 2341.
    std::vector<TestGlyph> glyphs = {
        {0x4E9C, 5, 3, 11, -2, {"F8", "88", "F8"}},
        {0xFF21, 16, 16, 0, -2, repeat("8001", 16)},
        {0x3021, 16, 16, 0, -2, repeat("FFFF", 16)},  // U+3021 is no kanji; JIS 3021 must not find it
    };
    romdump::SourceLoad s = load(bytes_of(make_bdf(glyphs, "ISO10646", "1")));
    ASSERT_TRUE(s.source) << s.error;
    std::vector<unsigned> corner(16, 0);
    corner[13] = 0x001F;
    corner[14] = 0x0011;
    corner[15] = 0x001F;
    EXPECT_EQ(read_rom_glyph(*s.source, 0x3021), pattern_of(corner));
    EXPECT_EQ(read_rom_glyph(*s.source, 0x2341), pattern_of(std::vector<unsigned>(16, 0x8001)));
    EXPECT_EQ(read_rom_glyph(*s.source, 0x2121), pattern_of({}));
}

TEST(RomdumpGunzip, InflatesWithinItsLimitAndRefusesTheRest) {
    Bytes data(100000);
    for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<std::uint8_t>(k * 7 % 251);
    const Bytes packed = gzip(data);
    std::vector<std::uint8_t> out;
    EXPECT_EQ(romdump::gunzip({packed.data(), packed.size()}, data.size(), out), "");
    EXPECT_EQ(out, data);
    struct Case {
        const char* what;
        Bytes input;
        std::size_t limit;
        std::string error;
    };
    Bytes damaged = packed;
    damaged[20] ^= 0xFF;
    damaged[21] ^= 0xFF;
    const Bytes zeros = gzip(Bytes(4u << 20, 0));  // 4 MiB of zeros in a few kB
    const std::vector<Case> cases = {
        {"one byte over the limit", packed, data.size() - 1, "it inflates to more than 0 MiB"},
        {"a small file inflating far", zeros, 1u << 20, "it inflates to more than 1 MiB"},
        {"cut short", Bytes(packed.begin(), packed.begin() + 500), data.size(), "the compressed data is cut short"},
        {"the header only", Bytes(packed.begin(), packed.begin() + 10), data.size(), "the compressed data is cut short"},
        {"damaged", damaged, data.size(), "the compressed data is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(romdump::gunzip({c.input.data(), c.input.size()}, c.limit, out), c.error);
        EXPECT_TRUE(out.empty());
    }
    // A gzip-compressed BDF reads as the BDF.
    expect_fixture(gzip(bytes_of(make_bdf(fixture_glyphs()))));
}

// ---------------------------------------------------------------------------
// Damaged and unsuitable fonts.

struct BadFont {
    const char* what;
    std::function<std::string(std::string)> damage;  // turns the fixture's BDF text into the bad one
    std::string error;                               // what make_font_source or the reader says
};

std::string replace(std::string s, const std::string& from, const std::string& to) {
    const std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

TEST(RomdumpBdf, DamagedOrUnsuitableFontsAreRefused) {
    const std::string good = make_bdf(fixture_glyphs());
    const std::vector<BadFont> cases = {
        {"empty", [](std::string) { return std::string(); }, "not a BDF or PCF font"},
        {"cut inside a character", [](std::string s) { return s.substr(0, s.find("F8\n88")); },
         "the BDF font ends inside a character"},
        {"cut between characters", [](std::string s) { return s.substr(0, s.find("STARTCHAR c12321")); },
         "the BDF font ends before ENDFONT"},
        {"cut inside the properties", [](std::string s) { return s.substr(0, s.find("FONT_DESCENT")); },
         "the BDF font ends inside its properties"},
        {"an absurd glyph count", [](std::string s) { return replace(s, "CHARS 5", "CHARS 2000000000"); },
         "the BDF font holds 5 characters, but CHARS says 2000000000"},
        {"a glyph count beyond 32 bits", [](std::string s) { return replace(s, "CHARS 5", "CHARS 99999999999"); },
         "BDF line 12: bad CHARS"},
        {"an absurd bounding box", [](std::string s) { return replace(s, "BBX 5 3 11 -2", "BBX 99999 99999 0 0"); },
         "BDF line 64: bad BBX"},
        {"a negative bounding box", [](std::string s) { return replace(s, "BBX 5 3 11 -2", "BBX -5 3 11 -2"); },
         "BDF line 64: bad BBX"},
        {"a huge glyph", [](std::string s) { return replace(s, "BBX 5 3 11 -2", "BBX 30000 30000 0 -2"); },
         "the glyph of code 3021 is 30000 by 30000 dots at 0, 29998 against the font's ascent 14, which does not fit a 16 by 16 cell"},
        {"a huge glyph with all its rows", [](std::string s) { return replace(s, "BBX 5 3 11 -2", "BBX 300 3 0 -2"); },
         "the glyph of code 3021 is 300 by 3 dots at 0, 1 against the font's ascent 14, which does not fit a 16 by 16 cell"},
        {"one dot too wide", [](std::string s) { return replace(s, "BBX 5 3 11 -2", "BBX 5 3 12 -2"); },
         "the glyph of code 3021 is 5 by 3 dots at 12, 1 against the font's ascent 14, which does not fit a 16 by 16 cell"},
        {"left of the cell", [](std::string s) { return replace(s, "BBX 5 3 11 -2", "BBX 5 3 -1 -2"); },
         "the glyph of code 3021 is 5 by 3 dots at -1, 1 against the font's ascent 14, which does not fit a 16 by 16 cell"},
        {"below the cell", [](std::string s) { return replace(s, "BBX 5 3 11 -2", "BBX 5 3 11 -3"); },
         "the glyph of code 3021 is 5 by 3 dots at 11, 0 against the font's ascent 14, which does not fit a 16 by 16 cell"},
        {"above the cell", [](std::string s) { return replace(s, "BBX 8 10 3 0", "BBX 8 10 3 5"); },
         "the glyph of code 2330 is 8 by 10 dots at 3, 15 against the font's ascent 14, which does not fit a 16 by 16 cell"},
        {"a character without its ENCODING", [](std::string s) { return replace(s, "ENCODING 12321\n", ""); },
         "BDF line 60: the character c12321 has no ENCODING"},
        {"rows missing", [](std::string s) { return replace(s, "F8\n88\nF8\n", "F8\n"); },
         "the glyph of code 3021 has 1 of its 3 bitmap rows"},
        {"a row that is no hex", [](std::string s) { return replace(s, "F8\n88", "F8\n8G"); },
         "BDF line 67: a bitmap row holds something other than hex digits"},
        {"a character in a character", [](std::string s) { return replace(s, "ENDCHAR\nSTARTCHAR c12321", "STARTCHAR c12321"); },
         "BDF line 59: STARTCHAR inside a character"},
        {"no ascent at all",
         [](std::string s) { return replace(replace(s, "FONT_ASCENT 14\n", ""), "FONTBOUNDINGBOX 16 16 0 -2\n", ""); },
         "it does not tell its ascent (FONT_ASCENT)"},
        {"a character set of no use", [](std::string s) { return replace(s, "\"JISX0208.1983\"", "\"ISO8859\""); },
         "its character set is ISO8859-0; romdump reads JISC6226, JISX0208, JISX0213 plane 1 and ISO10646-1 fonts"},
    };
    for (const BadFont& c : cases) {
        SCOPED_TRACE(c.what);
        romdump::SourceLoad s = load(bytes_of(c.damage(good)));
        EXPECT_FALSE(s.source);
        EXPECT_EQ(s.error, c.error);
    }
    // The glyph of a code outside the twelve ranges may be anything: it is never asked for.
    std::vector<TestGlyph> more = fixture_glyphs();
    more.push_back({0x227E, 300, 300, -5, 20, repeat("FF", 3)});  // 227E, past the end of range 1
    EXPECT_TRUE(load(bytes_of(make_bdf(more))).source);
}

TEST(RomdumpBdf, OtherCellsPlaceTheGlyphsAsThe16DotCellDoes) {
    // In a cell of 24 the fixture's glyphs keep their places against the
    // font's ascent: the 16 by 16 pattern at the top left, the rest blank.
    const Bytes font = bytes_of(make_bdf(fixture_glyphs()));
    romdump::FontLoad parsed = romdump::parse_font(romdump::ByteView{font.data(), font.size()});
    ASSERT_TRUE(parsed.font) << parsed.error;
    romdump::SourceLoad s = romdump::make_font_source(std::move(*parsed.font), 24);
    ASSERT_TRUE(s.source) << s.error;
    ASSERT_EQ(s.source->record_bytes(), 72u);
    EXPECT_EQ(s.source->missing_codes(), 6802 - 5);
    for (const auto& [code, expected] : fixture_expected()) {
        SCOPED_TRACE(testing::Message() << "code " << std::hex << code);
        Bytes wide(72, 0);
        for (std::size_t r = 0; r < 16; ++r) {
            wide[3 * r] = expected[2 * r];
            wide[3 * r + 1] = expected[2 * r + 1];
        }
        Bytes got(72);
        s.source->read_record(code, got.data());
        EXPECT_EQ(kt_test::to_hex(got), kt_test::to_hex(wide));
    }
    // In a cell of 15 the glyph that fills the 16-dot cell does not fit.
    parsed = romdump::parse_font(romdump::ByteView{font.data(), font.size()});
    ASSERT_TRUE(parsed.font);
    EXPECT_EQ(romdump::make_font_source(std::move(*parsed.font), 15).error,
              "the glyph of code 2221 is 16 by 16 dots at 0, 14 against the font's ascent 14, which does not fit a "
              "15 by 15 cell");
}

// Every prefix of the file, and the file with every byte changed, is read
// or refused with a reason; none is read out of bounds (the sanitizer build
// watches), and a record is written within its own bytes alone.
void expect_read_or_refused(const romdump::SourceLoad& s) {
    if (!s.source) {
        EXPECT_FALSE(s.error.empty());
        return;
    }
    ASSERT_EQ(s.source->record_bytes(), 32u);
    for (const auto& [code, expected] : fixture_expected()) {
        Bytes guarded(32 + 2 * 16, 0xA5);
        s.source->read_record(code, guarded.data() + 16);
        for (std::size_t k = 0; k < 16; ++k) {
            ASSERT_EQ(guarded[k], 0xA5);
            ASSERT_EQ(guarded[16 + 32 + k], 0xA5);
        }
    }
}

void survive_mutations(const Bytes& font) {
    for (std::size_t n = 0; n < font.size(); ++n) {
        Bytes cut(font.begin(), font.begin() + static_cast<std::ptrdiff_t>(n));
        expect_read_or_refused(load(cut));
    }
    // Every byte changed in three ways; under the sanitizers, where a load is
    // many times slower, each byte in one of them in turn.
    const std::uint8_t changes[] = {0xFF, 0x80, 0x01};
    for (std::size_t k = 0; k < font.size(); ++k) {
        for (std::size_t c = 0; c < 3; ++c) {
            if (kt_test::kSanitized && c != k % 3) continue;
            Bytes bad = font;
            bad[k] ^= changes[c];
            expect_read_or_refused(load(bad));
        }
    }
}

// A font of three glyphs close together, small enough to damage byte by byte.
std::vector<TestGlyph> small_glyphs() {
    std::vector<TestGlyph> g = fixture_glyphs();
    g.erase(g.begin() + 3, g.end());
    g.push_back({0x2131, 5, 3, 11, -2, {"F8", "88", "F8"}});
    return g;
}

TEST(RomdumpBdf, EveryCutAndEveryChangedByteIsSafe) { survive_mutations(bytes_of(make_bdf(small_glyphs()))); }

// ---------------------------------------------------------------------------
// PCF, written by bdftopcf from the fixture.

class RomdumpPcf : public testing::Test {
protected:
    void SetUp() override {
        bdftopcf_ = kt_test::find_on_path("bdftopcf");
        if (bdftopcf_.empty()) GTEST_SKIP() << "needs bdftopcf (xfonts-utils; the README's test command installs it)";
        kt_test::write_text(dir_ / "f.bdf", make_bdf(fixture_glyphs()));
    }
    Bytes pcf(const std::string& options) {
        const std::string command = "'" + bdftopcf_ + "' " + options + " -o '" + (dir_ / "f.pcf").string() + "' '" +
                                    (dir_ / "f.bdf").string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return kt_test::read_bytes(dir_ / "f.pcf");
    }
    std::string bdftopcf_;
    TempDir dir_;
};

TEST_F(RomdumpPcf, EveryByteOrderBitOrderPaddingAndScanUnit) {
    // X pads every row to a whole number of scan units, so a unit is never
    // larger than the padding (bdftopcf writes such files, but scrambled);
    // and where bit and byte order differ, bdftopcf writes units of more
    // than a byte as zeros (the test below makes such a file itself), as it
    // does for a padding of 8.
    for (int pad : {1, 2, 4})
        for (int unit : {1, 2, 4})
            for (const char* bits : {"-m", "-l"})
                for (const char* bytes : {"-M", "-L"}) {
                    if (unit > pad || (unit > 1 && (bits[1] == 'm') != (bytes[1] == 'M'))) continue;
                    const std::string options =
                        "-p" + std::to_string(pad) + " -u" + std::to_string(unit) + " " + bits + " " + bytes;
                    SCOPED_TRACE(options);
                    expect_fixture(pcf(options));
                }
    // Uncompressed metrics (-t makes a terminal font, -i keeps ink metrics).
    expect_fixture(pcf("-i"));
    expect_fixture(gzip(pcf("")));
}

std::uint32_t get32(const Bytes& b, std::size_t at, bool msb) {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = v << 8 | b[at + static_cast<std::size_t>(msb ? k : 3 - k)];
    return v;
}
void put32(Bytes& b, std::size_t at, std::uint32_t v, bool msb) {
    for (int k = 0; k < 4; ++k) b[at + static_cast<std::size_t>(msb ? k : 3 - k)] = static_cast<std::uint8_t>(v >> (8 * (3 - k)));
}
void put16(Bytes& b, std::size_t at, std::uint16_t v) {  // most significant byte first, as bdftopcf writes
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}
// The table of contents entry of a table type, and the table's offset.
std::size_t toc_entry(const Bytes& pcf, std::uint32_t type) {
    const std::uint32_t count = get32(pcf, 4, false);
    for (std::uint32_t k = 0; k < count; ++k)
        if (get32(pcf, 8 + 16 * k, false) == type) return 8 + 16 * k;
    ADD_FAILURE() << "no table " << type;
    return 0;
}
std::size_t table(const Bytes& pcf, std::uint32_t type) { return get32(pcf, toc_entry(pcf, type) + 12, false); }

constexpr std::uint32_t kProperties = 1, kMetrics = 4, kBitmaps = 8, kEncodings = 32, kBdfAccelerators = 256;

TEST_F(RomdumpPcf, ScanUnitsInTheOtherByteOrder) {
    // Bits most significant first in units of `unit` bytes stored least
    // significant byte first: the bitmaps table of a -p4 -u1 -m -M font
    // rewritten so, its numbers little-endian and every unit's bytes reversed.
    for (std::uint32_t unit : {2u, 4u}) {
        SCOPED_TRACE(unit);
        Bytes b = pcf("-p4 -u1 -m -M");
        const std::size_t entry = toc_entry(b, kBitmaps);
        const std::size_t at = get32(b, entry + 12, false);
        const std::uint32_t unit_code = unit == 2 ? 1u : 2u;
        const std::uint32_t format = (get32(b, at, false) & ~0x34u) | (unit_code << 4);  // byte order LSB, the unit
        put32(b, entry + 4, format, false);
        put32(b, at, format, false);
        const std::uint32_t count = get32(b, at + 4, true);
        for (std::size_t n = 0; n < 1 + count + 4; ++n) put32(b, at + 4 + 4 * n, get32(b, at + 4 + 4 * n, true), false);
        const std::uint32_t data_size = get32(b, at + 8 + 4 * count + 8, false);  // the size for padding 4
        const std::size_t data = at + 8 + 4 * count + 16;
        for (std::size_t u = 0; u + unit <= data_size; u += unit) std::reverse(b.begin() + data + u, b.begin() + data + u + unit);
        expect_fixture(b);
    }
}

TEST_F(RomdumpPcf, DamagedFontsAreRefused) {
    const Bytes good = pcf("");
    ASSERT_GT(good.size(), 100u);
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"cut to its magic", [](Bytes& b) { b.resize(4); }, "not a PCF font"},
        {"cut in the table of contents", [](Bytes& b) { b.resize(40); },
         "the PCF table of contents runs past the end of the file"},
        {"an absurd table count", [](Bytes& b) { put32(b, 4, 0x10000000, false); },
         "the PCF table of contents runs past the end of the file"},
        {"a table offset past the end", [](Bytes& b) { put32(b, toc_entry(b, kMetrics) + 12, 0x7FFFFFF0, false); },
         "the metrics table lies past the end of the file"},
        {"a table offset at the very end", [](Bytes& b) { put32(b, toc_entry(b, kBitmaps) + 12, static_cast<std::uint32_t>(b.size() - 2), false); },
         "the bitmaps table lies past the end of the file"},
        {"cut in the bitmaps",
         [](Bytes& b) {
             // The encodings table moves out of reach with the rest.
             b.resize(table(b, kBitmaps) + 30);
         },
         "the bitmaps table is cut short or its counts exceed it"},
        {"an absurd glyph count in the metrics", [](Bytes& b) { put16(b, table(b, kMetrics) + 4, 0xFFFF); },
         "the metrics table is cut short or its counts exceed it"},
        {"an absurd glyph count in the bitmaps", [](Bytes& b) { put32(b, table(b, kBitmaps) + 4, 0x7FFFFFFF, true); },
         "the bitmaps table is cut short or its counts exceed it"},
        {"glyph counts that disagree", [](Bytes& b) { put32(b, table(b, kBitmaps) + 4, 4, true); },
         "the bitmaps and metrics tables count 4 and 5 glyphs"},
        {"an absurd bitmap data size", [](Bytes& b) { put32(b, table(b, kBitmaps) + 8 + 5 * 4 + 8, 0x7FFFFFFF, true); },
         "the bitmaps table is cut short or its counts exceed it"},
        {"a glyph's bits out of bounds", [](Bytes& b) { put32(b, table(b, kBitmaps) + 8 + 1 * 4, 0x7FFF0000, true); },
         "the glyph of code 2221 has bits outside the bitmaps table"},
        {"an absurd range of codes", [](Bytes& b) { put16(b, table(b, kEncodings) + 4, 0x7FFF); },
         "the encodings table has a bad range of codes"},
        {"a code of a glyph that is not there", [](Bytes& b) {
             // The first entry of the table (code 2121) names glyph 999.
             put16(b, table(b, kEncodings) + 14, 999);
         },
         "the encodings table names a glyph past the last one"},
        {"a property outside its strings", [](Bytes& b) { put32(b, table(b, kProperties) + 8, 0x7FFFFFFF, true); },
         "a property's name lies outside the string table"},
        {"a table of unknown format", [](Bytes& b) { put32(b, table(b, kBitmaps), 0x40E, false); },
         "the bitmaps table has an unknown format"},
        {"no encodings", [](Bytes& b) { put32(b, toc_entry(b, kEncodings), 0x4000, false); },
         "the font has no encodings table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        c.damage(bad);
        romdump::SourceLoad s = load(bad);
        EXPECT_FALSE(s.source);
        EXPECT_EQ(s.error, c.error);
    }
}

TEST_F(RomdumpPcf, ALastTableLongerThanTheFileIsReadAsFarAsItGoes) {
    // bdftopcf declares its last table, the BDF accelerators, 28 bytes longer
    // than what it writes (so does the X11 j78-16.pcf.gz): the ascent comes
    // from what is there.
    Bytes b = pcf("");
    const std::size_t entry = toc_entry(b, kBdfAccelerators);
    const std::size_t at = get32(b, entry + 12, false);
    ASSERT_EQ(at + get32(b, entry + 8, false), b.size() + 28);
    expect_fixture(b);
    // Cut before the ascent of the BDF accelerators, the other accelerators give it.
    b.resize(at + 8);
    expect_fixture(b);
    // Without either (bdftopcf keeps no FONT_ASCENT property), the font tells no ascent.
    put32(b, toc_entry(b, 2) + 12, static_cast<std::uint32_t>(b.size()), false);
    EXPECT_EQ(load(b).error, "it does not tell its ascent (FONT_ASCENT)");
}

TEST_F(RomdumpPcf, EveryCutAndEveryChangedByteIsSafe) {
    kt_test::write_text(dir_ / "f.bdf", make_bdf(small_glyphs()));
    survive_mutations(pcf(""));
    survive_mutations(pcf("-p4 -u4 -l -M"));
}

}  // namespace
