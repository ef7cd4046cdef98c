// What the decoder offers a driver that repairs damaged lines: the pixels
// decoded before a fault, the way back into step at the damaged line's own
// EOL, the repaired row as the reference of a two-dimensional line, and the
// repair itself; and the one-dimensional lines that carry no EOLs.
#include <gtest/gtest.h>

#include "decoded_lines.h"
#include "g3_bits.h"
#include "g3_decoder.h"

namespace {

using brenna::Coding;
using brenna::DecoderSetup;
using brenna::DecoderState;
using brenna::LineResult;
using brenna::LineStatus;
using g3_test::Bytes;
using g3_test::changes_of;
using g3_test::G3Bits;
using g3_test::pack_runs;

constexpr DecoderSetup kMh{Coding::t4_one_d, false};
constexpr DecoderSetup kMr{Coding::t4_two_d, false};
constexpr DecoderSetup kMmr{Coding::t6, false};

Bytes first_bytes(const Bytes& row, int width) { return Bytes(row.begin(), row.begin() + (width + 7) / 8); }

// A fault reports the pixels decoded before it was seen; the row holds them
// and is white after them.
TEST(Repair, FaultsKeepThePixelsBeforeThem) {
    const std::vector<int> ref = changes_of({100, 50, 1578});
    const struct {
        const char* what;
        DecoderSetup setup;
        G3Bits bits;  // one line before the damaged one, which is last
        LineStatus status;
        std::vector<int> kept;  // the runs the row holds
    } cases[] = {
        {"two white make-up codes", kMh, G3Bits().eol().line({1728}).white(100).black(50).white_make_up(64).white_make_up(64).eol(),
         LineStatus::make_up_in_a_row, {100, 50}},
        {"a black make-up code and EOL", kMh, G3Bits().eol().line({1728}).white(1000).black_make_up(64).eol(),
         LineStatus::make_up_in_a_row, {1000}},
        {"ten 0 bits and a 1", kMh, G3Bits().eol().line({1728}).white(100).black(50).white(7).zeros(10).bits("1").line({1728}),
         LineStatus::zeros_no_eol, {100, 50, 7}},
        // Noticed at the white run after the width: the black run is cut there.
        {"too long", kMh, G3Bits().eol().line({1728}).line({1000, 800, 100}), LineStatus::too_long, {1000, 728}},
        {"two-dimensional: an extension code", kMr,
         G3Bits().eol_tag(true).line({100, 50, 1578}).bits("0").horizontal(false, 300, 20).bits("0000001111"),
         LineStatus::illegal_code, {300, 20}},
        {"T.6: an extension code", kMmr, G3Bits().two_d_line({}, ref, 1728).horizontal(false, 300, 20).bits("0000001111"),
         LineStatus::illegal_code, {300, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        G3Bits bits = c.bits;
        bits.zeros(40);
        brenna::BufferSource source(bits.bytes().data(), bits.bytes().size());
        DecoderState state;
        ASSERT_TRUE(brenna::decoder_open(state, source, c.setup));
        Bytes row(brenna::kRowBufferSize);
        LineResult r{};
        do r = brenna::decode_line(state, row.data(), 1728);
        while (r == LineResult{LineStatus::line, 0});
        ASSERT_EQ(r, (LineResult{LineStatus::line, 1728}));
        r = brenna::decode_line(state, row.data(), 1728);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.damaged());
        int kept = 0;
        for (int run : c.kept) kept += run;
        EXPECT_EQ(r.pixels, kept);
        std::vector<int> runs = c.kept;
        if (runs.size() % 2 == 0) runs.push_back(0);  // white after a black run
        runs.back() += 1728 - kept;
        EXPECT_EQ(first_bytes(row, 1728), pack_runs(runs, 1728));
    }
}

// The damaged line's own EOL is found again even where the fault was seen
// inside it: a black make-up code and EOL is noticed after the EOL's first
// eight 0 bits, so a search from there would take the next line's EOL.
TEST(Repair, ResyncFindsTheDamagedLinesOwnEol) {
    for (int fill : {0, 5}) {
        SCOPED_TRACE(fill);
        G3Bits bits;
        bits.eol().line({10, 1718}).white(1000).black_make_up(64).eol(fill).white(20).black(1708).eol(fill);
        bits.line({30, 1698}).rtc();
        brenna::BufferSource source(bits.bytes().data(), bits.bytes().size());
        DecoderState state;
        ASSERT_TRUE(brenna::decoder_open(state, source, kMh));
        Bytes row(brenna::kRowBufferSize);
        EXPECT_EQ(brenna::decode_line(state, row.data(), 1728), (LineResult{LineStatus::line, 0}));
        EXPECT_EQ(brenna::decode_line(state, row.data(), 1728), (LineResult{LineStatus::line, 1728}));
        EXPECT_EQ(brenna::decode_line(state, row.data(), 1728), (LineResult{LineStatus::make_up_in_a_row, 1000}));
        ASSERT_TRUE(brenna::resync(state, 1728));
        for (int white : {20, 30}) {
            EXPECT_EQ(brenna::decode_line(state, row.data(), 1728), (LineResult{LineStatus::line, 1728}));
            EXPECT_EQ(first_bytes(row, 1728), pack_runs({white, 1728 - white}, 1728)) << white;
        }
        EXPECT_EQ(brenna::count_eols(state), 6);
    }
    // No EOL after the fault: nothing to go on with.
    G3Bits cut;
    cut.eol().line({1728}).white(100).white_make_up(64).white_make_up(64);
    brenna::BufferSource source(cut.bytes().data(), cut.bytes().size());
    DecoderState state;
    ASSERT_TRUE(brenna::decoder_open(state, source, kMh));
    Bytes row(brenna::kRowBufferSize);
    while (brenna::decode_line(state, row.data(), 1728).is_line()) {
    }
    EXPECT_FALSE(brenna::resync(state, 1728));
    EXPECT_EQ(brenna::decode_line(state, row.data(), 1728).status, LineStatus::end_of_data);
}

// A line whose EOL has one of its 0 bits flipped, wherever: the line is
// whole, and the next line follows that EOL. Where the line does not make
// the width, the first EOL after its start ends it.
TEST(Repair, ResyncTakesAnEolWithOneBitFlipped) {
    for (const DecoderSetup setup : {kMh, kMr}) {
        const bool two_d = setup.coding == Coding::t4_two_d;
        for (int flipped = 0; flipped <= 11; ++flipped) {
            SCOPED_TRACE(testing::Message() << (two_d ? "2-D " : "1-D ") << flipped);
            std::string eol = "000000000001";
            if (flipped < 11) eol[static_cast<std::size_t>(flipped)] = '1';
            G3Bits bits;
            bits.eol();
            if (two_d) bits.bits("1");
            bits.white(11).black(1717);  // its last code ends in a 1
            // The one bit after the flipped EOL's 1 is its tag: 1-D next.
            bits.bits(flipped < 11 ? eol : "1").bits(two_d ? "1" : "");
            bits.white(20).black(1708).eol();
            if (two_d) bits.bits("1");
            bits.white(30).black(1698).eol();
            if (two_d) bits.bits("1");
            bits.zeros(40);
            brenna::BufferSource source(bits.bytes().data(), bits.bytes().size());
            DecoderState state;
            ASSERT_TRUE(brenna::decoder_open(state, source, setup));
            Bytes row(brenna::kRowBufferSize);
            EXPECT_EQ(brenna::decode_line(state, row.data(), 1728), (LineResult{LineStatus::line, 0}));
            const LineResult r = brenna::decode_line(state, row.data(), 1728);
            ASSERT_TRUE(r.damaged()) << static_cast<int>(r.status) << " " << r.pixels;
            // The row holds the whole line where the fault is seen after it.
            if (r.pixels == 1728) {
                EXPECT_EQ(first_bytes(row, 1728), pack_runs({11, 1717}, 1728));
            }
            ASSERT_TRUE(brenna::resync(state, 1728));
            // Without an EOL at all, the next line is lost.
            for (int white : flipped < 11 ? std::vector<int>{20, 30} : std::vector<int>{30}) {
                EXPECT_EQ(brenna::decode_line(state, row.data(), 1728), (LineResult{LineStatus::line, 1728}));
                EXPECT_EQ(first_bytes(row, 1728), pack_runs({white, 1728 - white}, 1728)) << white;
            }
        }
    }
}

// In two-dimensional data the line after the damaged one is coded against
// the true line; the decoder takes the repaired row as its reference, and
// goes on with the next line's tag.
TEST(Repair, TwoDimensionalLineAfterResyncUsesTheRepairedRow) {
    const std::vector<int> above = {100, 50, 1578};
    // The damaged line as repaired: white 300 and black 20 decoded, white
    // (from the row above) after them.
    const std::vector<int> repaired = {300, 20, 1408};
    const std::vector<int> after = {302, 18, 10, 5, 1393};
    G3Bits bits;
    bits.eol_tag(true).line({100, 50, 1578}).bits("0");
    bits.horizontal(false, 300, 20).bits("0000001111").eol_tag(false);
    bits.two_d_line(changes_of(repaired), changes_of(after), 1728).eol_tag(true);
    bits.line({7, 1721}).bits("1").rtc_2d();
    brenna::BufferSource source(bits.bytes().data(), bits.bytes().size());
    DecoderState state;
    ASSERT_TRUE(brenna::decoder_open(state, source, kMr));
    Bytes row(brenna::kRowBufferSize);
    Bytes previous;
    EXPECT_EQ(brenna::decode_line(state, row.data(), 1728), (LineResult{LineStatus::line, 0}));
    EXPECT_EQ(brenna::decode_line(state, row.data(), 1728), (LineResult{LineStatus::line, 1728}));
    previous = first_bytes(row, 1728);
    EXPECT_EQ(previous, pack_runs(above, 1728));
    const LineResult damaged = brenna::decode_line(state, row.data(), 1728);
    ASSERT_EQ(damaged, (LineResult{LineStatus::illegal_code, 320}));
    brenna::repair_row(row.data(), previous.data(), damaged.pixels, 1728);
    EXPECT_EQ(first_bytes(row, 1728), pack_runs(repaired, 1728));
    ASSERT_TRUE(brenna::resync(state, 1728));
    brenna::set_reference_row(state, row.data(), 1728);
    EXPECT_EQ(brenna::decode_line(state, row.data(), 1728), (LineResult{LineStatus::line, 1728}));
    EXPECT_EQ(first_bytes(row, 1728), pack_runs(after, 1728));
    EXPECT_EQ(brenna::decode_line(state, row.data(), 1728), (LineResult{LineStatus::line, 1728}));
    EXPECT_EQ(first_bytes(row, 1728), pack_runs({7, 1721}, 1728));

    // T.6 has no EOLs to go back into step at.
    DecoderState t6;
    brenna::BufferSource none(bits.bytes().data(), bits.bytes().size());
    ASSERT_TRUE(brenna::decoder_open(t6, none, kMmr));
    EXPECT_FALSE(brenna::resync(t6, 1728));
}

// A reference row of any content gives the changing elements a coder would
// have used: lines coded against them decode to their runs.
TEST(Repair, ReferenceRowsOfEveryShape) {
    const std::vector<std::vector<int>> rows = {
        {13}, {0, 13}, {1, 1, 1, 1, 9}, {6, 1, 6}, {12, 1}, {0, 1, 12}, {0, 7, 6}, {5, 3, 2, 3}};
    for (const auto& reference : rows) {
        for (const auto& line : rows) {
            G3Bits bits;
            bits.two_d_line(changes_of(reference), changes_of(line), 13);
            bits.zeros(40);
            brenna::BufferSource source(bits.bytes().data(), bits.bytes().size());
            DecoderState state;
            ASSERT_TRUE(brenna::decoder_open(state, source, kMmr));
            brenna::set_reference_row(state, pack_runs(reference, 13).data(), 13);
            Bytes row(brenna::kRowBufferSize);
            EXPECT_EQ(brenna::decode_line(state, row.data(), 13), (LineResult{LineStatus::line, 13}));
            EXPECT_EQ(first_bytes(row, 13), pack_runs(line, 13));
        }
    }
}

TEST(Repair, RepairRowTakesThePlacesFromAbove) {
    const Bytes above = pack_runs({3, 20, 7}, 30);
    const struct {
        int pixels;
        std::vector<int> expected;
    } cases[] = {
        {0, {3, 20, 7}},       // nothing kept
        {2, {3, 20, 7}},       // in the first byte: the kept white, then the rest from above
        {8, {2, 1, 5, 15, 7}},  // a byte boundary
        {13, {2, 1, 10, 10, 7}},
        {30, {2, 1, 27}},      // everything kept
        {40, {2, 1, 27}},      // more than the width: everything kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixels);
        // A damaged row of black 1 at 2 and white after it, and stray bits
        // past the width in its last byte.
        Bytes row = pack_runs({2, 1, 27}, 30);
        row.back() |= 0x03;
        brenna::repair_row(row.data(), above.data(), c.pixels, 30);
        EXPECT_EQ(row, pack_runs(c.expected, 30));
    }
    Bytes row = pack_runs({2, 1, 27}, 30);
    brenna::repair_row(row.data(), nullptr, 2, 30);
    EXPECT_EQ(row, pack_runs({30}, 30));  // white after the kept places
}

// Lines with no EOLs: each line's codes follow the last line's at the next
// bit, each of the width; an EOL before a line is passed, and a line that an
// EOL cuts short is a line of the wrong size.
TEST(Repair, LinesWithoutEols) {
    const std::vector<std::vector<int>> lines = {{1728}, {0, 1728}, {5, 1000, 723}, {64, 1664}};
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb);
        G3Bits bits;
        for (const auto& l : lines) bits.runs(l);
        bits.eol(3);
        bits.white(500);
        bits.eol();
        bits.white(1728);
        bits.align();
        const Bytes data = msb ? bits.msb_bytes() : bits.bytes();
        EXPECT_FALSE(brenna::begins_with_eol(data.data(), data.size()));
        const auto got = g3_test::decode_all(data, 1728, {Coding::t4_no_eol, msb});
        ASSERT_GE(got.size(), 7u);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(got[i].result, 1728) << i;
            EXPECT_EQ(got[i].row, pack_runs(lines[i], 1728)) << i;
        }
        EXPECT_EQ(got[4].result, 500);
        EXPECT_EQ(got[5].result, 1728);
        EXPECT_EQ(got[6].result, g3_test::kEndOfData);
    }
    EXPECT_TRUE(brenna::begins_with_eol(G3Bits().eol().line({1728}).bytes().data(), 4));
    EXPECT_TRUE(brenna::begins_with_eol(G3Bits().eol(4).line({1728}).msb_bytes().data(), 4));
    EXPECT_FALSE(brenna::begins_with_eol(G3Bits().line({1728}).bytes().data(), 4));
}

// Two-dimensional EOLs with fill bits count towards an RTC when tagged 1; one
// tagged 0 is the next line's, and stays.
TEST(Repair, TwoDimensionalCountEolsWithFill) {
    G3Bits bits;
    bits.eol_tag(true).line({1728}).bits("1").eol_tag(true, 3).eol_tag(true, 9).eol_tag(false, 2);
    bits.vertical(0).eol_tag(true).line({1728}).bits("1").rtc_2d();
    const auto data = bits.bytes();
    brenna::BufferSource source(data.data(), data.size());
    DecoderState state;
    ASSERT_TRUE(brenna::decoder_open(state, source, kMr));
    Bytes row(brenna::kRowBufferSize);
    EXPECT_EQ(brenna::decode_line(state, row.data(), 1728), (LineResult{LineStatus::line, 0}));
    EXPECT_EQ(brenna::decode_line(state, row.data(), 1728), (LineResult{LineStatus::line, 1728}));
    EXPECT_EQ(brenna::decode_line(state, row.data(), 1728), (LineResult{LineStatus::line, 0}));
    EXPECT_EQ(brenna::count_eols(state), 1);
    // The EOL tagged 0 and its two-dimensional line.
    EXPECT_EQ(brenna::decode_line(state, row.data(), 1728), (LineResult{LineStatus::line, 0}));
    EXPECT_EQ(brenna::decode_line(state, row.data(), 1728), (LineResult{LineStatus::line, 1728}));
    EXPECT_EQ(brenna::decode_line(state, row.data(), 1728), (LineResult{LineStatus::line, 1728}));
    EXPECT_EQ(brenna::decode_line(state, row.data(), 1728), (LineResult{LineStatus::line, 0}));
    EXPECT_EQ(brenna::count_eols(state), 5);
}

}  // namespace
