// The listing of a configuration file, and the round trip: a listing is a
// description that translates back to the same file.
#include <gtest/gtest.h>

#include "description.h"
#include "fixtures.h"
#include "listing.h"

namespace {

using kt_test::Bytes;
using kt_test::hex;
using quenby::ListingFailure;

std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

quenby::Listing listed(const Bytes& config) { return quenby::list_configuration(as_text(config)); }

// A file of the example's header with the given layout byte, constant and
// eight sequences.
Bytes config_with(const std::vector<std::string>& sequences, std::uint8_t mark = 'R') {
    Bytes c = quenby_test::dot24_config();
    c.resize(29);
    c[16] = mark;
    for (const std::string& s : sequences) {
        const Bytes b = hex(s);
        c.insert(c.end(), b.begin(), b.end());
    }
    return c;
}

TEST(QuenbyListing, TheEightyEightByteExampleGivesFourteenLines) {
    const quenby::Listing l = listed(quenby_test::dot24_config());
    EXPECT_EQ(l.failure, ListingFailure::none);
    EXPECT_EQ(l.lines, quenby_test::kDot24Listing);
}

// Sequence texts: the chunks of bit_image_mode and the line they give.
TEST(QuenbyListing, SequenceTexts) {
    struct Case {
        const char* what;
        const char* chunks;
        std::string line;
    };
    const Case cases[] = {
        {"a field with every modifier", "05 00 02 E9 1B 4B 00 00 78", "\\ESC K \\b2TDDIM x"},
        {"two chunks", "05 80 02 03 1B 2A 00 00 00  02 00 00 09 00 00", "\\ESC * \\d3 \\b2M "},
        {"every kind", "02 80 00 02 00 00  03 80 00 03 00 00 00  04 80 00 04 00 00 00 00  05 80 00 05 00 00 00 00 00"
                       "  03 80 00 06 25 75 00  02 00 00 07 00 00",
         "\\B2 \\d3 \\d4 \\d5 \\d? \\ER "},
        {"D counts", "02 80 00 11 00 00  02 00 00 31 00 00", "\\b2D \\b2DDD "},
        {"bytes outside 21 to 7F", "07 00 00 00 00 20 1F 80 FF 7F 21", "\\x00 \\SP \\x1f \\x80 \\xff \x7f!"},
        {"a backslash byte is listed as it is", "02 00 00 00 5C 41", "\\A"},
        {"a field position beyond the data is never reached", "01 00 05 01 41", "A"},
        {"a placeholder cut short by the chunk's end", "03 00 02 05 41 42 00", "AB \\d5 "},
        {"an empty chunk", "00 00 00 00", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const quenby::Listing l =
            listed(config_with({c.chunks, "00 00 00 00", "00 00 00 00", "00 00 00 00", "00 00 00 00", "00 00 00 00",
                                "00 00 00 00", "00 00 00 00"}));
        ASSERT_EQ(l.failure, ListingFailure::none);
        const std::string want = quenby::listing_line("bit_image_mode", c.line);
        EXPECT_NE(l.lines.find("\n" + want), std::string::npos) << l.lines;
    }
}

TEST(QuenbyListing, HeaderLines) {
    Bytes c = quenby_test::dot24_config();
    const std::string name = "ABCDEFGHIJKLMNOP";
    std::copy(name.begin(), name.end(), c.begin());
    c[17] = 0xF7;  // LEFT_IS_LOW NON_MOVING HEX_MODE, 56 pins
    c[20] = 255;
    c[23] = 0xFF;  // minimal_unit -1
    c[24] = 0xFF;
    c[25] = 0x40;  // maximal_unit 40000, shown signed
    c[26] = 0x9C;
    const std::string lines = listed(c).lines;
    EXPECT_EQ(lines.substr(0, lines.find("bit_image_mode")),
              "name            : ABCDEFGHIJKLMNOP\n"
              "upper_position  : LEFT_IS_LOW NON_MOVING HEX_MODE\n"
              "pins            :  56\n"
              "minimal_unit    :  -1\n"
              "maximal_unit    : -25536\n"
              "dpi             : 180\n"
              "constant        : 255\n");
    c[17] = 0x81;
    c[20] = 0;
    c[16] = 'Q';  // an earlier file: no dpi
    const std::string q = listed(c).lines;
    EXPECT_EQ(q.substr(0, q.find("bit_image_mode")),
              "name            : ABCDEFGHIJKLMNOP\n"
              "upper_position  : LOW_BIT\n"
              "pins            :   8\n"
              "minimal_unit    :  -1\n"
              "maximal_unit    : -25536\n");
    c[17] = 0x40;
    EXPECT_NE(listed(c).lines.find("upper_position  : LEFT_IS_HIGH\npins            :   0\n"), std::string::npos);
}

TEST(QuenbyListing, RefusedFiles) {
    EXPECT_EQ(quenby::list_configuration("").failure, ListingFailure::not_config);
    EXPECT_EQ(quenby::list_configuration(quenby_test::dot24_source()).failure, ListingFailure::not_config);
    Bytes old = quenby_test::dot24_config();
    old[16] = 'P';
    old[18] = 0;
    EXPECT_EQ(listed(old).failure, ListingFailure::old_version);
    EXPECT_EQ(listed(old).lines, "");
}

// A damaged file: the listing stops where a field or a chunk lies beyond the
// data, with the lines before it, and looks at nothing beyond.
TEST(QuenbyListing, StopsAtTheEndOfTheData) {
    const Bytes full = quenby_test::dot24_config();
    for (std::size_t size = 19; size < full.size(); ++size) {
        SCOPED_TRACE(size);
        // A copy of exactly `size` bytes, so that the sanitizers see any read past it.
        const std::unique_ptr<char[]> bytes(new char[size]);
        std::copy(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size), bytes.get());
        const quenby::Listing l = quenby::list_configuration(std::string_view(bytes.get(), size));
        EXPECT_EQ(l.failure, ListingFailure::damaged);
        EXPECT_EQ(l.data_size, size);
        EXPECT_EQ(quenby_test::kDot24Listing.compare(0, l.lines.size(), l.lines), 0);
    }
    // The sequences said to begin beyond the data; a chain of chunks that
    // never ends; a chunk longer than what is left.
    Bytes c = full;
    c[19] = 200;
    EXPECT_EQ(listed(c).failure, ListingFailure::damaged);
    Bytes chain = config_with({});
    for (int i = 0; i < 2000; ++i) {
        const Bytes more = hex("01 80 00 00 41");
        chain.insert(chain.end(), more.begin(), more.end());
    }
    EXPECT_EQ(listed(chain).failure, ListingFailure::damaged);
    EXPECT_EQ(listed(chain).data_size, 7000u);
    EXPECT_EQ(listed(config_with({"FA 00 00 00 41"})).failure, ListingFailure::damaged);
    // Bytes after the last sequence are no concern of the listing.
    Bytes longer = full;
    longer.resize(9000, 0xEE);
    EXPECT_EQ(listed(longer).lines, quenby_test::kDot24Listing);
}

TEST(QuenbyListing, AnyBytesEndCleanly) {
    std::uint32_t state = 99;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return static_cast<std::uint8_t>(state >> 16);
    };
    for (int round = 0; round < 3000; ++round) {
        Bytes c = quenby_test::dot24_config();
        c.resize(29 + next() % 100);
        for (std::size_t i = 19; i < c.size(); ++i) {
            if (next() % 3 == 0) c[i] = next();
        }
        const std::unique_ptr<char[]> bytes(new char[c.size()]);
        std::copy(c.begin(), c.end(), bytes.get());
        const quenby::Listing l = quenby::list_configuration(std::string_view(bytes.get(), c.size()));
        // The marks at 16 and 18 are whole: the file is listed, up to where
        // its data ends at the latest, in lines that all put the colon in
        // column 17, the header's six lines always among them.
        ASSERT_TRUE(l.failure == ListingFailure::none || l.failure == ListingFailure::damaged);
        EXPECT_EQ(l.data_size, c.size());
        std::size_t count = 0;
        for (std::size_t at = 0; at < l.lines.size(); ++count) {
            const std::size_t end = l.lines.find('\n', at);
            ASSERT_NE(end, std::string::npos);
            EXPECT_EQ(l.lines.compare(at + 16, 2, ": "), 0) << l.lines.substr(at, end - at);
            at = end + 1;
        }
        EXPECT_GE(count, 6u);
        EXPECT_LE(count, 15u);
        if (l.failure == ListingFailure::none) {
            EXPECT_GE(count, 14u);
        }
    }
}

// Translating a listing gives the file listed again.
void expect_round_trip(const std::string& source) {
    const quenby::Translation first = quenby::translate(source);
    ASSERT_TRUE(first.ok) << first.messages << source;
    const quenby::Listing listing = listed(first.image);
    ASSERT_EQ(listing.failure, ListingFailure::none);
    const quenby::Translation again = quenby::translate(listing.lines);
    ASSERT_TRUE(again.ok) << again.messages << listing.lines;
    EXPECT_EQ(kt_test::to_hex(again.image), kt_test::to_hex(first.image)) << source << "\n" << listing.lines;
}

TEST(QuenbyListing, ListingsTranslateBackToTheSameFile) {
    expect_round_trip(quenby_test::dot24_source());
    expect_round_trip(quenby_test::dot24_with({
        "name: Printer 16 c",
        "upper_position: LEFT_IS_LOW NON_MOVING HEX_MODE",
        "pins: 120",
        "constant: 7",
        "minimal_unit: 32767",
        "send_bit_image: \\ESC K \\b2TDDIM x \\d? \\d5I\\d4T",
        "line_feed: " + std::string(700, 'z') + " \\x00 \\SP",
        "after_bit_image: \\x80 \\xff \x7f",
        "bit_row_header: \\B2DDD \\d3 " + std::string(300, '~'),
    }));

    // Descriptions made at random from every kind of item.
    std::uint32_t state = 2024;
    auto next = [&](unsigned n) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % n;
    };
    int translated = 0;
    static const char* const kFields[] = {"\\b2", "\\B2", "\\d3", "\\d4", "\\d5", "\\d?"};
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> entries;
        for (const char* key : {"bit_image_mode", "normal_mode", "send_bit_image", "skip_spaces", "line_feed",
                                "form_feed", "after_bit_image", "bit_row_header"}) {
            std::string value;
            const unsigned items = next(3) == 0 ? next(250) : next(12);
            for (unsigned i = 0; i < items; ++i) {
                switch (next(4)) {
                    case 0: {
                        char byte = static_cast<char>(0x21 + next(0x5F));
                        value += byte == '\\' ? 'y' : byte;
                        break;
                    }
                    case 1: value += " \\x" + std::to_string(next(10)) + " "; break;
                    case 2: value += next(2) ? " \\ESC " : " \\SP "; break;
                    default:
                        value += std::string(" ") + kFields[next(6)];
                        for (unsigned m = next(4); m > 0; --m) value += "MTID"[next(4)];
                        value += ' ';
                        break;
                }
            }
            entries.push_back(std::string(key) + ": " + value);
        }
        entries.push_back("constant: " + std::to_string(1 + next(255)));
        const std::string source = quenby_test::dot24_with(entries);
        if (!quenby::translate(source).ok) continue;  // a sequence over its limit
        ++translated;
        expect_round_trip(source);
        if (HasFatalFailure() || HasNonfatalFailure()) return;
    }
    // Most descriptions stay within the limits, so the round trip saw them.
    EXPECT_GT(translated, 200);
}

}  // namespace
