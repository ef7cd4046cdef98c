// The GIF writer on its own: the fixed bytes of small images, code streams
// worked out by hand, the sub-block layer, the two heads of a page, failed
// writes, and random pages read back by a plain GIF decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "gif_support.h"
#include "gif_writer.h"

namespace {

using gif_test::Bitmap;
using gif_test::Bytes;
using gif_test::Code;
using gif_test::file_bytes;
using kt_test::hex;
using kt_test::to_hex;

Bitmap bitmap_of(int width, const std::vector<const char*>& rows) {
    Bitmap image;
    image.width = width;
    image.height = static_cast<int>(rows.size());
    for (const char* row : rows) {
        const Bytes bytes = hex(row);
        EXPECT_EQ(static_cast<int>(bytes.size()), image.row_bytes());
        image.bits.insert(image.bits.end(), bytes.begin(), bytes.end());
    }
    return image;
}

// The head for an image of W x H pixels, W already whole bytes.
Bytes head(unsigned w, unsigned h) {
    Bytes bytes = hex("47 49 46 38 37 61 0000 0000 F0 00 00 FFFFFF 000000 2C 0000 0000 0000 0000 00 02");
    bytes[6] = bytes[24] = static_cast<std::uint8_t>(w & 0xFF);
    bytes[7] = bytes[25] = static_cast<std::uint8_t>(w >> 8);
    bytes[8] = bytes[26] = static_cast<std::uint8_t>(h & 0xFF);
    bytes[9] = bytes[27] = static_cast<std::uint8_t>(h >> 8);
    return bytes;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- whole files, byte for byte -------------------------------------------

struct GoldenCase {
    const char* what;
    int width;
    std::vector<const char*> rows;
    const char* file;
};

TEST(GifWriterBytes, SmallImagesAreTheFixedBytes) {
    const GoldenCase cases[] = {
        {"8 white pixels: codes 4, 0, 6, 7 in 3 bits; making 8 widens 6 and the end code to 4 bits",
         8, {"00"},
         "47 49 46 38 37 61 08 00 01 00 F0 00 00 FF FF FF 00 00 00 2C 00 00 00 00 08 00 01 00 00 02"
         "03 84 6F 05  00 3B"},
        {"4 black, 4 white: 4, 1, 6, 1 in 3 bits, then 0, 9, 0, 5 in 4 bits",
         8, {"F0"},
         "47 49 46 38 37 61 08 00 01 00 F0 00 00 FF FF FF 00 00 00 2C 00 00 00 00 08 00 01 00 00 02"
         "04 8C 03 09 05  00 3B"},
        {"no rows: the clear and the end code, 3 bits each, no string code",
         8, {},
         "47 49 46 38 37 61 08 00 00 00 F0 00 00 FF FF FF 00 00 00 2C 00 00 00 00 08 00 00 00 00 02"
         "01 2C  00 3B"},
        {"a line width of 1725 makes an image 1728 wide",
         1725, {},
         "47 49 46 38 37 61 C0 06 00 00 F0 00 00 FF FF FF 00 00 00 2C 00 00 00 00 C0 06 00 00 00 02"
         "01 2C  00 3B"},
        {"a line width of 1 makes an image 8 wide, the 7 extra pixels white",
         1, {"80"},
         "47 49 46 38 37 61 08 00 01 00 F0 00 00 FF FF FF 00 00 00 2C 00 00 00 00 08 00 01 00 00 02"
         // 1 0000000: 1 (6=10), 0 (7=00), 7 (8=000: 4 bits), 8, then 0 and 5 in 4 bits
         "03 0C 8E 50  00 3B"},
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Bitmap image = bitmap_of(c.width, c.rows);
        EXPECT_EQ(to_hex(gif_test::write_page(image)), to_hex(hex(c.file)));
    }
}

// ---- code streams worked out by hand ------------------------------------------

struct CodesCase {
    const char* what;
    int width;
    std::vector<const char*> rows;
    std::vector<Code> codes;
};

TEST(GifWriterCodes, ShortPixelStringsGiveTheCodesWorkedOutByHand) {
    const CodesCase cases[] = {
        // 1 0 1 0 1 0 1 0: "1" written, 6 = 10; "0" written, 7 = 01; "10" (6)
        // written, 8 = 101 reaches the limit: 4 bits from here; "101" (8)
        // written, 9 = 1010; the last "0" and the end code in 4 bits.
        {"alternating pixels", 8, {"AA"},
         {{4, 3}, {1, 3}, {0, 3}, {6, 3}, {8, 4}, {0, 4}, {5, 4}}},
        // 1010 0110 1100 1110 1100 1100: 1 (6=10), 0 (7=01), 6 (8=100, 4 bits),
        // 7 (9=011), 6 (10=101), 1 (11=11), 8 (12=1001), 11 (13=111),
        // 10 (14=1011), 12 (15=10011); the next free code is now 16, the
        // limit, but nothing is made at the end: the last string "100" (8)
        // and the end code stay 4 bits wide.
        {"the end with the next free code at the limit", 24, {"A6 CE CC"},
         {{4, 3}, {1, 3}, {0, 3}, {6, 3}, {7, 4}, {6, 4}, {1, 4}, {8, 4},
          {11, 4}, {10, 4}, {12, 4}, {8, 4}, {5, 4}}},
        // Strings run on across rows. 0000 0000 | 1111 1111: 0 (6=00),
        // 6 (7=000), 7 (8=0000: 4 bits); row 1 ends inside "00" (6), which
        // row 2 extends: 6 (9=001), 1 (10=11), 10 (11=111), 11 (12=1111),
        // the last "11" (10) and the end code.
        {"two rows, one string across them", 8, {"00", "FF"},
         {{4, 3}, {0, 3}, {6, 3}, {7, 3}, {6, 4}, {1, 4}, {10, 4}, {11, 4}, {10, 4}, {5, 4}}},
    };
    for (const CodesCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Bitmap image = bitmap_of(c.width, c.rows);
        const Bytes expected = concat(head(static_cast<unsigned>(image.row_bytes() * 8),
                                           static_cast<unsigned>(image.height)),
                                      gif_test::pack_image_data(c.codes));
        EXPECT_EQ(to_hex(gif_test::write_page(image)), to_hex(expected));
        // A plain decoder reads the same codes, save the end code's width at
        // the limit (it expects one bit more there and finds it as padding or
        // past the data), and the pixels.
        const gif_test::GifImage read = gif_test::read_gif(gif_test::write_page(image));
        EXPECT_EQ(read.error, "");
        EXPECT_EQ(read.pixels, gif_test::indexes_of(image));
        ASSERT_EQ(read.codes.size(), c.codes.size());
        for (std::size_t i = 0; i < c.codes.size(); ++i) EXPECT_EQ(read.codes[i].value, c.codes[i].value) << i;
    }
}

// A white run: the strings grow by one pixel each, "0", "00", "000", ...,
// so after the first code 0 the codes written are 6, 7, 8, ... in turn,
// code c standing for c - 4 pixels and written as c is made + 1: in 3 bits
// up to 7, 4 bits from 8, 5 from 16, ..., 12 bits from 2048. When code 4095
// has been made, the next string not found (4095 itself, 4091 pixels)
// is written and the clear code follows at once, in 12 bits; after it the
// codes are 3 bits wide again.
TEST(GifWriterCodes, AWhiteRunWidensTheCodesFillsTheTableAndClearsIt) {
    std::vector<Code> codes = {{4, 3}, {0, 3}};
    std::size_t pixels = 1;
    for (unsigned c = 6; c <= 4095; ++c) {
        unsigned width = 3;
        while ((1u << width) <= c) ++width;
        codes.push_back({c, width});
        pixels += c - 4;
    }
    codes.push_back({4, 12});
    // Six more white pixels from a fresh table: "0" (6=00), "00" (7=000),
    // and the last string "000" (7), with the next free code at 8: the end
    // code stays 3 bits wide.
    codes.insert(codes.end(), {{0, 3}, {6, 3}, {7, 3}, {5, 3}});
    pixels += 6;
    ASSERT_EQ(pixels % 8, 0u);
    // The widths grow exactly at codes 8, 16, ..., 2048.
    std::vector<unsigned> first_at_width(13, 0);
    for (const Code& code : codes) {
        if (code.value >= 6 && first_at_width[code.width] == 0) first_at_width[code.width] = code.value;
    }
    for (unsigned w = 4; w <= 12; ++w) EXPECT_EQ(first_at_width[w], 1u << (w - 1));

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    brenna::GifWriter writer;
    ASSERT_TRUE(writer.gif_begin(file, 1728, 10000));
    // Rows of 216 bytes and the rest: strings run on from row to row.
    const std::vector<std::uint8_t> white(216, 0);
    std::size_t bytes_left = pixels / 8;
    while (bytes_left > 0) {
        const std::size_t n = std::min<std::size_t>(bytes_left, white.size());
        ASSERT_TRUE(writer.gif_put_row(white.data(), n));
        bytes_left -= n;
    }
    writer.gif_end();
    const Bytes written = file_bytes(file);
    std::fclose(file);
    const Bytes expected = concat(head(1728, 10000), gif_test::pack_image_data(codes));
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
    // Every full sub-block holds 254 bytes.
    std::vector<unsigned> lengths;
    for (std::size_t at = 30; at < written.size() && written[at] != 0; at += written[at] + 1u) {
        lengths.push_back(written[at]);
    }
    ASSERT_GT(lengths.size(), 10u);
    for (std::size_t i = 0; i + 1 < lengths.size(); ++i) EXPECT_EQ(lengths[i], 254u) << i;
}

// ---- the sub-block layer -----------------------------------------------------

TEST(GifWriterBlocks, FullSubBlocksHold254BytesAndTheRestFollows) {
    struct Case {
        std::size_t bytes;
        std::vector<std::size_t> blocks;  // the length bytes in the file, in order
    };
    const Case cases[] = {
        {0, {}}, {1, {1}}, {253, {253}}, {254, {254}}, {255, {254, 1}}, {508, {254, 254}}, {600, {254, 254, 92}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        brenna::GifCodePacker packer;
        packer.reset(file);
        for (std::size_t i = 0; i < c.bytes; ++i) ASSERT_TRUE(packer.put(static_cast<unsigned>(i & 0xFF), 8));
        // A full block is written the moment its 254th byte is complete.
        EXPECT_EQ(file_bytes(file).size(), (c.bytes / 254) * 255);
        packer.flush();
        const Bytes written = file_bytes(file);
        std::fclose(file);
        Bytes expected;
        std::size_t value = 0;
        for (std::size_t length : c.blocks) {
            expected.push_back(static_cast<std::uint8_t>(length));
            for (std::size_t i = 0; i < length; ++i) expected.push_back(static_cast<std::uint8_t>(value++ & 0xFF));
        }
        EXPECT_EQ(to_hex(written), to_hex(expected));
    }
}

TEST(GifWriterBlocks, PendingBitsMakeOneMoreByteWithTheUnusedBitsZero) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    brenna::GifCodePacker packer;
    packer.reset(file);
    // 12 + 3 + 5 bits: bytes 0xAB, 0x7D (low 4 bits C's top, then 3 bits of
    // 5 and 1 bit of 31), 0x0F (4 more bits of 31, then 4 unused zeros).
    ASSERT_TRUE(packer.put(0xDAB, 12));
    ASSERT_TRUE(packer.put(5, 3));
    ASSERT_TRUE(packer.put(31, 5));
    packer.flush();
    EXPECT_EQ(to_hex(file_bytes(file)), to_hex(hex("03 AB DD 0F")));
    std::fclose(file);
}

// ---- the two heads of a page -----------------------------------------------

TEST(GifWriterHeads, OnlyTheSizesDifferBetweenTheProvisionalAndTheFinalHead) {
    struct Case {
        const char* what;
        int first_width, final_width;
        std::set<std::size_t> differing;
    };
    const Case cases[] = {
        {"the width known from the start", 1728, 1728, {8, 9, 26, 27}},
        {"the width settled by the first line", 16000, 1725, {6, 7, 8, 9, 24, 25, 26, 27}},
    };
    const Bitmap page = gif_test::noise_bitmap(1725, 40, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes first = gif_test::write_page(page, {c.first_width, c.final_width, false});
        const Bytes final = gif_test::write_page(page, {c.first_width, c.final_width, true});
        ASSERT_EQ(first.size(), final.size());
        std::set<std::size_t> differing;
        for (std::size_t i = 0; i < first.size(); ++i) {
            if (first[i] != final[i]) differing.insert(i);
        }
        EXPECT_EQ(differing, c.differing);
        EXPECT_EQ(first[8] | first[9] << 8, 10000);
        EXPECT_EQ(first[26] | first[27] << 8, 10000);
        EXPECT_EQ(first[6] | first[7] << 8, 8 * ((c.first_width + 7) / 8));
        EXPECT_EQ(final[8] | final[9] << 8, 40);
        EXPECT_EQ(final[24] | final[25] << 8, 1728);
    }
}

TEST(GifWriterHeads, EveryPageStartsFromAFreshEncoder) {
    // One writer for two pages in a row, as the page driver uses it: the
    // second page has the same bytes as from a writer of its own.
    const Bitmap first_page = gif_test::noise_bitmap(1728, 300, 1);
    const Bitmap second_page = gif_test::noise_bitmap(1728, 20, 2, 20);
    brenna::GifWriter writer;
    for (const Bitmap* page : {&first_page, &second_page}) {
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(writer.gif_begin(file, 1728, 10000));
        for (int y = 0; y < page->height; ++y) ASSERT_TRUE(writer.gif_put_row(page->row(y), 216));
        writer.gif_end();
        std::fseek(file, 0, SEEK_SET);
        ASSERT_TRUE(writer.gif_begin(file, 1728, static_cast<std::uint16_t>(page->height)));
        const Bytes written = file_bytes(file);
        std::fclose(file);
        EXPECT_TRUE(written == gif_test::write_page(*page));
    }
}

// ---- failed writes -------------------------------------------------------------

TEST(GifWriterFailures, AHeadThatCannotBeWrittenIsReported) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    std::setvbuf(full, nullptr, _IONBF, 0);
    brenna::GifWriter writer;
    EXPECT_FALSE(writer.gif_begin(full, 1728, 10000));
    std::fclose(full);

    std::FILE* read_only = std::fopen("/dev/null", "rb");
    ASSERT_NE(read_only, nullptr);
    EXPECT_FALSE(writer.gif_begin(read_only, 1728, 10000));
    std::fclose(read_only);
}

TEST(GifWriterFailures, ASubBlockThatCannotBeWrittenIsReported) {
    // Into a full disk through the page driver's 16384-byte buffer: the head
    // and the first sub-blocks sit in the buffer, a later full sub-block
    // fails when the buffer is written out.
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    std::setvbuf(full, nullptr, _IOFBF, 16384);
    brenna::GifWriter writer;
    EXPECT_TRUE(writer.gif_begin(full, 1728, 10000));
    const Bitmap page = gif_test::noise_bitmap(1728, 400, 3);
    int failed_at = -1;
    for (int y = 0; y < page.height && failed_at < 0; ++y) {
        if (!writer.gif_put_row(page.row(y), 216)) failed_at = y;
    }
    EXPECT_GT(failed_at, 0);
    writer.gif_end();  // its results are ignored; it must not fail otherwise
    std::fclose(full);

    // Rows that fill no sub-block write nothing yet, so nothing fails.
    full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    std::setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_FALSE(writer.gif_begin(full, 8, 10000));
    const std::uint8_t white = 0;
    EXPECT_TRUE(writer.gif_put_row(&white, 1));
    writer.gif_end();
    std::fclose(full);
}

// ---- random pages through a plain decoder ----------------------------------

TEST(GifWriterRoundTrip, RandomPagesDecodeToTheirPixels) {
    struct Case {
        int width, height, black_percent;
        unsigned seed;
    };
    const Case cases[] = {
        {1, 5, 50, 11},  {7, 9, 50, 12},     {13, 31, 30, 13},   {64, 64, 50, 14},
        {1725, 60, 50, 15}, {1728, 100, 5, 16}, {2432, 40, 95, 17}, {8, 3000, 50, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const Bitmap page = gif_test::noise_bitmap(c.width, c.height, c.seed, c.black_percent);
        const gif_test::GifImage read = gif_test::read_gif(gif_test::write_page(page));
        ASSERT_EQ(read.error, "");
        const int w = 8 * ((c.width + 7) / 8);
        EXPECT_EQ(read.screen_width, w);
        EXPECT_EQ(read.width, w);
        EXPECT_EQ(read.screen_height, c.height);
        EXPECT_EQ(read.height, c.height);
        EXPECT_EQ(to_hex(read.colours), "ff ff ff 00 00 00");
        EXPECT_TRUE(read.pixels == gif_test::indexes_of(gif_test::with_width(page, w)));
    }
}

TEST(GifWriterRoundTrip, NoiseFillsTheTableAndTheCodesReturnTo3Bits) {
    struct Case {
        const char* what;
        int height, black_percent;
    };
    // Even noise makes strings of about 9 pixels; sparse noise long white
    // strings, followed a white byte at a time across many clears.
    const Case cases[] = {{"even noise", 200, 50}, {"sparse noise", 1500, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bitmap page = gif_test::noise_bitmap(1728, c.height, 21, c.black_percent);
        const gif_test::GifImage read = gif_test::read_gif(gif_test::write_page(page));
        ASSERT_EQ(read.error, "");
        EXPECT_TRUE(read.pixels == gif_test::indexes_of(page));
        int clears = 0;
        for (std::size_t i = 1; i < read.codes.size(); ++i) {
            if (read.codes[i].value != 4) continue;
            ++clears;
            // The clear code follows the string code in 12 bits; the next
            // codes are 3 bits wide.
            EXPECT_EQ(read.codes[i].width, 12u);
            EXPECT_EQ(read.codes[i - 1].width, 12u);
            ASSERT_LT(i + 1, read.codes.size());
            EXPECT_EQ(read.codes[i + 1].width, 3u);
        }
        EXPECT_GE(clears, 3);
    }
}

}  // namespace

// ---- the codes against a plain encoder ---------------------------------------

namespace {

// The writer's codes for a page done the plain way (plain_lzw.h), its rows
// widened to whole bytes with white.
std::vector<Code> plain_codes(const Bitmap& image) {
    const std::size_t w = static_cast<std::size_t>(image.row_bytes()) * 8;
    return gif_test::plain_lzw_codes(w * static_cast<std::size_t>(image.height), [&](std::size_t i) {
        const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
        return x < image.width ? image.pixel(x, y) : 0;
    });
}

// A page as a fax letter is: white, with strokes of black (rectangles of 1
// to 40 by 1 to 30 pixels) in bands of lines, and empty rows between them.
Bitmap letter_bitmap(int width, int height, unsigned seed) {
    Bitmap b{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>((width + 7) / 8 * height), 0)};
    std::mt19937 random(seed);
    for (int band = 0; band * 40 < height; ++band) {
        for (int k = 0; k < width / 12; ++k) {
            const int x0 = static_cast<int>(random() % static_cast<unsigned>(width * 3 / 4));
            const int y0 = band * 40 + static_cast<int>(random() % 10);
            const int dx = 1 + static_cast<int>(random() % 40), dy = 1 + static_cast<int>(random() % 30);
            for (int y = y0; y < std::min(y0 + dy, height); ++y)
                for (int x = x0; x < std::min(x0 + dx, width); ++x)
                    b.bits[static_cast<std::size_t>(y * b.row_bytes() + x / 8)] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
        }
    }
    return b;
}

}  // namespace

// The writer takes many pixels a step (a string begun after a code written
// is one lookup of its next 12 pixels, white runs go along their paths,
// other pixels four at a time); the codes must be those of the plain
// encoder, table clears included, on every kind of page.
TEST(GifWriterCodes, EveryPageGivesTheCodesOfThePlainEncoder) {
    struct Case {
        const char* what;
        Bitmap page;
    };
    const Case cases[] = {
        {"a letter", letter_bitmap(1728, 1200, 1)},
        {"a letter of an odd width", letter_bitmap(1725, 300, 2)},
        {"a narrow letter", letter_bitmap(100, 400, 3)},
        {"even noise", gif_test::noise_bitmap(1728, 120, 4)},
        {"sparse noise", gif_test::noise_bitmap(1728, 600, 5, 2)},
        {"dense noise", gif_test::noise_bitmap(1728, 200, 6, 97)},
        {"one pixel a row", gif_test::noise_bitmap(1, 5000, 7)},
        {"noise of an odd width", gif_test::noise_bitmap(13, 900, 8, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes expected = concat(head(static_cast<unsigned>(c.page.row_bytes() * 8),
                                           static_cast<unsigned>(c.page.height)),
                                      gif_test::pack_image_data(plain_codes(c.page)));
        const Bytes written = gif_test::write_page(c.page);
        ASSERT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected);
    }
}

namespace {

// A string code of a code stream: where its pixels begin, how many they are,
// and whether the clear code follows it.
struct Written {
    std::size_t start = 0;
    std::size_t length = 0;
    bool cleared = false;
};

// The string codes of a stream of the plain encoder's (clear code first).
std::vector<Written> strings_written(const std::vector<Code>& codes) {
    std::vector<std::size_t> length(4096, 0);
    length[0] = length[1] = 1;
    std::size_t free_code = 6, at = 0;
    std::vector<Written> strings;
    for (std::size_t i = 1; i < codes.size() && codes[i].value != 5; ++i) {
        const unsigned code = codes[i].value;
        if (code == 4) {
            strings.back().cleared = true;
            free_code = 6;
            continue;
        }
        strings.push_back({at, length[code], false});
        at += length[code];
        // Unless the table is full (the clear code next) or the image ends,
        // the string and the next pixel are made.
        if (i + 1 < codes.size() && codes[i + 1].value != 4 && codes[i + 1].value != 5)
            length[free_code++] = length[code] + 1;
    }
    return strings;
}

// Black runs of 1 to `longest` pixels, each after one white pixel, row after row.
Bitmap black_runs(int width, int height, int longest) {
    Bitmap b{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>((width + 7) / 8 * height), 0)};
    int run = 1, left = 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (left == 0) {
                run = run % longest + 1;
                left = run + 1;  // the white pixel, then the run
            }
            if (left-- <= run) b.bits[static_cast<std::size_t>(y * b.row_bytes() + x / 8)] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
        }
    }
    return b;
}

}  // namespace

// The string begun after a code is looked up by its next 12 pixels while the
// row has them: strings of 11, 12 and 13 pixels end one short of, at and one
// past the lookup; near a row end (and across it) the writer goes a pixel or
// four a step; the table fills and is cleared after strings of every length
// around 12. The cases are checked to reach those places.
TEST(GifWriterCodes, StringsEndWhereThePlainEncoderEndsThemAroundTheLookAhead) {
    constexpr std::size_t kAhead = 12;
    struct Case {
        std::string what;
        Bitmap page;
    };
    std::vector<Case> cases;
    for (int width = 1; width <= 40; ++width)
        cases.push_back({"noise " + std::to_string(width) + " wide", gif_test::noise_bitmap(width, 60000 / width, 100u + static_cast<unsigned>(width))});
    for (int black : {30, 50, 70})
        cases.push_back({"noise of " + std::to_string(black) + "% black", gif_test::noise_bitmap(1728, 400, 200u + static_cast<unsigned>(black), black)});
    cases.push_back({"black runs of 1 to 30", black_runs(1728, 300, 30)});
    cases.push_back({"black runs of 1 to 13, 100 wide", black_runs(100, 2000, 13)});

    std::set<std::size_t> lengths, cleared_after, ahead_of_row_end;
    bool across_row_end = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Code> codes = plain_codes(c.page);
        const Bytes expected = concat(head(static_cast<unsigned>(c.page.row_bytes() * 8),
                                           static_cast<unsigned>(c.page.height)),
                                      gif_test::pack_image_data(codes));
        const Bytes written = gif_test::write_page(c.page);
        ASSERT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected);
        const std::size_t w = static_cast<std::size_t>(c.page.row_bytes()) * 8;
        for (const Written& s : strings_written(codes)) {
            lengths.insert(s.length);
            if (s.cleared) cleared_after.insert(s.length);
            if (w > kAhead && w - s.start % w <= kAhead) ahead_of_row_end.insert(w - s.start % w);
            if (w > kAhead && s.start / w != (s.start + s.length - 1) / w) across_row_end = true;
        }
    }
    for (std::size_t length : {kAhead - 1, kAhead, kAhead + 1}) {
        EXPECT_EQ(lengths.count(length), 1u) << length;
        EXPECT_EQ(cleared_after.count(length), 1u) << length;
    }
    EXPECT_EQ(ahead_of_row_end.size(), kAhead);
    EXPECT_TRUE(across_row_end);
}
