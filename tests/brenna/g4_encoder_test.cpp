// brenna's T.6 coder against code words spelled from ITU-T T.6 Table 1 and
// T.4 Tables 2, 3a and 3b, written out here by hand: each row of the table
// is a page of a few rows and the whole code expected for it.
#include <tiffio.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli.h"
#include "g4_encoder.h"

namespace {

// Rows written as '#' (black) and '.' (white), packed as brenna's rows.
std::vector<std::uint8_t> pack(const std::string& pixels) {
    std::vector<std::uint8_t> row((pixels.size() + 7) / 8, 0);
    for (std::size_t x = 0; x < pixels.size(); ++x)
        if (pixels[x] == '#') row[x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
    return row;
}

std::string bits_of(const std::vector<std::uint8_t>& code) {
    std::string s;
    for (std::uint8_t b : code)
        for (int k = 7; k >= 0; --k) s += (b >> k & 1) ? '1' : '0';
    return s;
}

// The EOFB (two EOLs), then 0 bits to the byte boundary.
std::string end_of_block(std::size_t bits_before) {
    std::string s = "000000000001000000000001";
    s.append((8 - (bits_before + s.size()) % 8) % 8, '0');
    return s;
}

TEST(G4Encoder, CodesRowsInTheModesOfTheStandard) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        std::string code;  // the modes and runs, spaces between them only for reading
    };
    const std::string black_2624(2624, '#');
    const Case cases[] = {
        {"a white row under the white line above the page: V0", {"................"}, "1"},
        {"runs far from the reference's changes: horizontal mode twice, then V0 at the end",
         {"...###...#####.."},
         "001 1000 10  001 1000 0011  1"},
        {"under that row: VR2, pass, VL3, VL3 (b1 at the row's end), VR2 (a1 at the row's end)",
         {"...###...#####..", ".....######..###"},
         "001 1000 10 001 1000 0011 1  000011 0001 0000010 0000010 000011"},
        {"a black row under a mixed one: horizontal with a white run of 0",
         {".....######..###", "################"},
         "001 1100 0010 0000010 1   001 00110101 0000010111"},
        {"a black row of 2624: white 0, black make-up 2560 and 64, then black 0",
         {black_2624},
         "001 00110101 000000011111 0000001111 0000110111"},
        {"one black pixel at the end of a row of 13: VL1 against the row's end, then V0", {"............#"},
         "010 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        brenna::G4Encoder encoder;
        encoder.begin(static_cast<int>(c.rows.front().size()));
        for (const std::string& row : c.rows) encoder.put_row(pack(row).data());
        std::string expected;
        for (char ch : c.code)
            if (ch != ' ') expected += ch;
        expected += end_of_block(expected.size());
        EXPECT_EQ(bits_of(encoder.finish()), expected);
    }
}

// The changing elements, found a word at a time, at word boundaries and at
// the last pixel, whatever the bits after it.
TEST(G4Encoder, ChangingElementsOfARow) {
    struct Case {
        int width;
        std::vector<std::uint64_t> words;
        std::vector<std::uint32_t> changes;
    };
    const Case cases[] = {
        {64, {0}, {}},
        {64, {~0ull}, {0}},
        {128, {1, 0x8000000000000000ull}, {63, 65}},
        {128, {0, 1}, {127}},
        {70, {0, 0x0300000000000000ull}, {}},  // black from pixel 70 on: after the row
        {70, {0, 0x0600000000000000ull}, {69}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> changes;
        brenna::find_changes(c.words.data(), c.width, changes);
        EXPECT_EQ(changes, std::vector<std::uint32_t>(c.changes.begin(), c.changes.end())) << c.width;
    }
}

// Pages of random runs at many widths (the word boundaries and the last
// byte's pixels among them), coded and read back by libtiff's decoder from a
// TIFF file around the code.
TEST(G4Encoder, RandomPagesReadBackThroughLibtiff) {
    kt_test::TempDir dir;
    const std::string name = (dir / "page.tif").string();
    std::mt19937 random(24);
    for (int width : {1, 2, 7, 8, 9, 31, 63, 64, 65, 127, 128, 129, 1728, 2624, 5000}) {
        SCOPED_TRACE(width);
        const std::size_t row_bytes = static_cast<std::size_t>(width + 7) / 8;
        const int height = 40;
        std::vector<std::uint8_t> page(row_bytes * height, 0);
        for (int y = 0; y < height; ++y) {
            // Short runs, long runs, and rows like the row above but shifted.
            const unsigned longest = y % 3 == 0 ? 4u : y % 3 == 1 ? 60u : 3000u;
            bool black = random() % 2 == 0;
            for (int x = 0; x < width;) {
                const int run = 1 + static_cast<int>(random() % longest);
                for (int k = 0; k < run && x < width; ++k, ++x)
                    if (black) page[static_cast<std::size_t>(y) * row_bytes + static_cast<std::size_t>(x / 8)] |=
                        static_cast<std::uint8_t>(0x80u >> (x % 8));
                black = !black;
            }
        }
        brenna::G4Encoder encoder;
        encoder.begin(width);
        for (int y = 0; y < height; ++y) encoder.put_row(page.data() + static_cast<std::size_t>(y) * row_bytes);
        const std::vector<std::uint8_t> code = encoder.finish();

        TIFF* out = TIFFOpen(name.c_str(), "w");
        ASSERT_NE(out, nullptr);
        TIFFSetField(out, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
        TIFFSetField(out, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
        TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(height));
        ASSERT_GE(TIFFWriteRawStrip(out, 0, const_cast<std::uint8_t*>(code.data()), static_cast<tmsize_t>(code.size())),
                  0);
        TIFFClose(out);
        TIFF* in = TIFFOpen(name.c_str(), "r");
        ASSERT_NE(in, nullptr);
        std::vector<std::uint8_t> row(row_bytes);
        const std::uint8_t last = static_cast<std::uint8_t>(0xFFu << (8 - ((width - 1) % 8 + 1)));
        for (int y = 0; y < height; ++y) {
            ASSERT_EQ(TIFFReadScanline(in, row.data(), static_cast<std::uint32_t>(y), 0), 1) << "row " << y;
            row[row_bytes - 1] &= last;
            EXPECT_TRUE(std::equal(row.begin(), row.end(), page.begin() + static_cast<std::ptrdiff_t>(y * row_bytes)))
                << "row " << y;
        }
        TIFFClose(in);
    }
}

}  // namespace
