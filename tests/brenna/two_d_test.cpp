// The two-dimensional decoders (T.4 modified READ, T.6) and the bit order, on
// data coded by the tests' own writer: every mode, lines against their
// reference, page ends, the window, the page search, and damaged data.
#include <random>

#include <gtest/gtest.h>

#include "decoded_lines.h"
#include "g3_bits.h"
#include "g3_decoder.h"
#include "t4_codes.h"

namespace {

using brenna::Coding;
using brenna::DecoderSetup;
using brenna::DecoderState;
using g3_test::code_of;
using g3_test::Bytes;
using g3_test::changes_of;
using g3_test::G3Bits;
using g3_test::pack_runs;

using g3_test::decode_all;
using g3_test::Line;
using g3_test::results;

constexpr DecoderSetup kMr{Coding::t4_two_d, false};
constexpr DecoderSetup kMmr{Coding::t6, false};

// The mode table against the codes spelled from T.4's Table 4.
TEST(ModeTable, CodesAreTheRecommendations) {
    const struct {
        brenna::Mode mode;
        int offset;
        const char* bits;
    } expected[] = {
        {brenna::Mode::pass, 0, "0001"},        {brenna::Mode::horizontal, 0, "001"},
        {brenna::Mode::vertical, 0, "1"},       {brenna::Mode::vertical, 1, "011"},
        {brenna::Mode::vertical, 2, "000011"},  {brenna::Mode::vertical, 3, "0000011"},
        {brenna::Mode::vertical, -1, "010"},    {brenna::Mode::vertical, -2, "000010"},
        {brenna::Mode::vertical, -3, "0000010"}, {brenna::Mode::extension, 0, "0000001"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.bits);
        // Every index that begins with the code finds it.
        G3Bits code;
        code.bits(e.bits);
        const unsigned index = code.bytes()[0];
        const unsigned length = static_cast<unsigned>(std::string_view(e.bits).size());
        for (unsigned rest = 0; rest < (1u << (8 - length)); ++rest) {
            const brenna::ModeEntry m = brenna::kModeTable.entries[(index & ((1u << length) - 1)) | rest << length];
            EXPECT_EQ(m.mode, e.mode);
            EXPECT_EQ(m.offset, e.offset);
            EXPECT_EQ(m.length, static_cast<int>(length));
        }
    }
    EXPECT_EQ(brenna::kModeTable.entries[0].mode, brenna::Mode::eol);
    EXPECT_EQ(brenna::kModeTable.entries[0x80].mode, brenna::Mode::invalid);
}

// Rows of runs: each line coded against the one before, every mode met.
std::vector<std::vector<int>> sample_rows(int width, int count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::vector<int>> rows;
    std::vector<int> last = {width};
    for (int r = 0; r < count; ++r) {
        std::vector<int> runs;
        const int kind = r % 4;
        if (kind == 0 || r == 0) {
            // Random runs, long ones too.
            int x = 0;
            bool first = true;
            while (x < width) {
                int run = static_cast<int>(random() % (r % 8 == 0 ? 3000 : 40)) + (first ? 0 : 1);
                first = false;
                run = std::min(run, width - x);
                runs.push_back(run);
                x += run;
            }
        } else {
            // The line before with its edges moved a little (vertical codes)
            // or a lot (horizontal), or parts dropped (pass codes).
            std::vector<int> c = changes_of(last);
            std::vector<int> moved;
            int previous = -1;
            for (std::size_t k = 0; k < c.size(); ++k) {
                const int shift = kind == 1 ? static_cast<int>(random() % 7) - 3 : static_cast<int>(random() % 11) - 5;
                int v = std::clamp(c[k] + shift, previous + 1, width - 1);
                if (kind == 3 && random() % 3 == 0 && k + 1 < c.size()) {
                    ++k;  // two edges go: a pass
                    continue;
                }
                if (v <= previous) continue;
                moved.push_back(v);
                previous = v;
            }
            int x = 0;
            for (int v : moved) {
                runs.push_back(v - x);
                x = v;
            }
            runs.push_back(width - x);
        }
        rows.push_back(runs);
        last = runs;
    }
    return rows;
}

// Pages of rows coded two-dimensionally (every fourth line one-dimensional
// in T.4) decode to their rows, at widths up to the widest.
TEST(TwoDimensional, RowsComeBackAtEveryWidth) {
    for (int width : {1728, 2048, 2432, 1216, 864, 5, 2624, 4000, 8000, 16000}) {
        SCOPED_TRACE(width);
        const std::vector<std::vector<int>> rows = sample_rows(width, 40, static_cast<unsigned>(width));
        G3Bits mr;
        G3Bits mmr;
        std::vector<int> reference;  // T.6 begins against a white line
        std::vector<int> mr_reference;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const std::vector<int> c = changes_of(rows[r]);
            const bool one_d = r % 4 == 0;
            mr.eol_tag(one_d);
            if (one_d) {
                mr.runs(rows[r]);
            } else {
                mr.two_d_line(mr_reference, c, width);
            }
            mr_reference = c;
            mmr.two_d_line(reference, c, width);
            reference = c;
        }
        mr.rtc_2d();
        mmr.eofb();
        const std::vector<Line> a = decode_all(mr.bytes(), width, kMr);
        const std::vector<Line> b = decode_all(mmr.bytes(), width, kMmr);
        // The page's first EOL (an empty line), the rows (each taking the EOL
        // after it), five empty lines of the RTC, the end.
        ASSERT_EQ(a.size(), rows.size() + 7);
        ASSERT_EQ(b.size(), rows.size() + 2);  // the rows, the EOFB, the end
        EXPECT_EQ(b[rows.size()].result, g3_test::kPageEnd);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            ASSERT_EQ(a[r + 1].result, width) << "T.4 line " << r;
            ASSERT_EQ(a[r + 1].row, pack_runs(rows[r], width)) << "T.4 line " << r;
            ASSERT_EQ(b[r].result, width) << "T.6 line " << r;
            ASSERT_EQ(b[r].row, pack_runs(rows[r], width)) << "T.6 line " << r;
        }
    }
}

// The bits most significant first read the same.
TEST(TwoDimensional, EitherBitOrder) {
    const std::vector<std::vector<int>> rows = sample_rows(1728, 12, 7);
    G3Bits one_d;
    G3Bits mmr;
    std::vector<int> reference;
    for (const auto& runs : rows) {
        one_d.eol().line(runs);
        mmr.two_d_line(reference, changes_of(runs), 1728);
        reference = changes_of(runs);
    }
    mmr.eofb();
    for (auto [coding, bits] : {std::pair{Coding::t4_one_d, one_d}, std::pair{Coding::t6, mmr}}) {
        const std::vector<Line> lsb = decode_all(bits.bytes(), 1728, {coding, false});
        const std::vector<Line> msb = decode_all(bits.msb_bytes(), 1728, {coding, true});
        ASSERT_EQ(results(lsb), results(msb));
        for (std::size_t k = 0; k < lsb.size(); ++k) EXPECT_EQ(lsb[k].row, msb[k].row);
        // And the other order reads as damage, never as the rows.
        const std::vector<Line> wrong = decode_all(bits.msb_bytes(), 1728, {coding, false});
        EXPECT_NE(results(wrong), results(lsb));
    }
}

struct Case {
    const char* what;
    DecoderSetup setup;
    G3Bits data;
    int width;
    std::vector<int> results;
};

TEST(TwoDimensional, CraftedLines) {
    const std::vector<Case> cases = {
        {"T.4: a page of two lines and an RTC", kMr,
         G3Bits().eol_tag(true).line({3, 5, 8}).bits("0").vertical(0).vertical(0).vertical(0).eol_tag(true).rtc_2d(),
         16, {0, 16, 16, 0, 0, 0, 0, 0, 0, -1}},
        {"T.4: an empty line tagged two-dimensional", kMr, G3Bits().eol_tag(false).eol_tag(true).line({16}), 16,
         {0, 0, 16, -1}},
        // The decoder goes on at the code after the line's end: one more line.
        {"T.4: codes after the line's end", kMr, G3Bits().eol_tag(false).vertical(0).vertical(0).eol_tag(true), 16,
         {0, -4, 16, -1}},
        {"T.4: an EOL inside a two-dimensional line gives the line so far", kMr,
         G3Bits().eol_tag(false).horizontal(false, 4, 2).eol_tag(true).line({16}), 16, {0, 6, 16, -1}},
        {"T.4: fill bits before the EOL of a two-dimensional line", kMr,
         G3Bits().eol_tag(false).vertical(0).eol(7).bits("1").line({16}), 16, {0, 16, 16, -1}},
        {"T.6: a vertical code outside the line", kMmr, G3Bits().vertical(3).vertical(0).eofb(), 16,
         {-7, 16, -6, -1}},
        {"T.6: a horizontal run past the line's end", kMmr, G3Bits().horizontal(false, 10, 10).vertical(0).eofb(), 16,
         {-4, 16, -6, -1}},
        // After the extension code's first bit, 0000011 reads as VR3 (outside the
        // line), and its last two 1 bits as two more lines.
        {"T.6: an extension code", kMmr, G3Bits().bits("0000001111").vertical(0).eofb(), 16,
         {-7, -7, 16, 16, 16, -6, -1}},
        {"T.6: a pass code, then the rest", kMmr,
         G3Bits().horizontal(false, 2, 3).vertical(0).two_d_line({2, 5}, {8, 9}, 16).eofb(), 16, {16, 16, -6, -1}},
        {"T.6: one EOL is no EOFB", kMmr, G3Bits().vertical(0).eol().vertical(0), 16, {16, -2, 16, -1}},
        {"T.6: the next page after the EOFB begins at the next byte, against white", kMmr,
         G3Bits().horizontal(false, 1, 15).eofb().align().horizontal(false, 2, 14).eofb(), 16, {16, -6, 16, -6, -1}},
        {"T.6: data that ends inside a line", kMmr, G3Bits().vertical(0).horizontal(false, 3, 2), 16, {16, -1}},
        {"T.6: no data", kMmr, G3Bits(), 16, {-1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(results(decode_all(c.data.bytes(), c.width, c.setup)), c.results);
    }
}

// The rows of the page after an EOFB: coded against a white line again.
TEST(TwoDimensional, NextPageStartsWhite) {
    G3Bits bits;
    bits.horizontal(false, 1, 15).eofb().align().two_d_line({}, {2}, 16).eofb();
    const std::vector<Line> lines = decode_all(bits.bytes(), 16, kMmr);
    ASSERT_EQ(results(lines), (std::vector<int>{16, -6, 16, -6, -1}));
    EXPECT_EQ(lines[2].row, pack_runs({2, 14}, 16));
}

// A longest two-dimensional line of 16000 pixels (single-pixel runs against
// a white line: horizontal codes, 12 bits for every two pixels) decodes
// wherever it begins in the window.
TEST(TwoDimensional, LongestLineAtEveryStartInTheWindow) {
    const std::vector<int> reference_runs = {16000};
    const std::vector<int> runs(16000, 1);
    G3Bits page;
    page.eol_tag(true).line(reference_runs).bits("0");
    const std::size_t second_line = page.bytes().size();
    page.two_d_line(changes_of(reference_runs), changes_of(runs), 16000).eol_tag(true);
    ASSERT_GE(page.bytes().size() - second_line, 12000u);
    const Bytes& coded = page.bytes();
    const Bytes expected = pack_runs(runs, 16000);
    Bytes row(brenna::kRowBufferSize);
    Bytes data;
    for (std::size_t n = 0; n <= brenna::kRefillMark + 24; ++n) {
        if (n == 1) continue;  // an EOL and its tag take 13 bits
        data.assign(n, 0);
        if (n != 0) data.back() = 0xC0;  // the EOL's 1 bit and the tag 1, the last bits of the n bytes
        data.insert(data.end(), coded.begin(), coded.end());
        brenna::BufferSource source(data.data(), data.size());
        DecoderState state;
        ASSERT_TRUE(brenna::decoder_open(state, source, kMr));
        if (n != 0) {
            ASSERT_EQ(code_of(brenna::decode_line(state, row.data(), 16000)), 0) << n;
        }
        ASSERT_EQ(code_of(brenna::decode_line(state, row.data(), 16000)), 0) << n;  // the page's own EOL
        ASSERT_EQ(code_of(brenna::decode_line(state, row.data(), 16000)), 16000) << n;
        ASSERT_EQ(code_of(brenna::decode_line(state, row.data(), 16000)), 16000) << "second line, data starting at " << n;
        ASSERT_EQ(Bytes(row.begin(), row.begin() + 2000), expected) << n;
    }
}

// Pages found by the page search: T.4 two-dimensional RTCs and T.6 EOFBs,
// far into the data as well.
TEST(TwoDimensional, SkipPage) {
    for (Coding coding : {Coding::t4_two_d, Coding::t6}) {
        SCOPED_TRACE(static_cast<int>(coding));
        G3Bits bits;
        for (int p = 1; p <= 3; ++p) {
            std::vector<int> reference;
            const int lines = p == 2 ? 5000 : 30;
            for (int i = 0; i < lines; ++i) {
                const std::vector<int> c = {p + i % 7, 900 + i % 5, 1000};
                if (coding == Coding::t6) {
                    bits.two_d_line(reference, c, 1728);
                } else {
                    bits.eol_tag(i % 3 == 0);
                    if (i % 3 == 0)
                        bits.white(c[0]).black(c[1] - c[0]).white(c[2] - c[1]).black(1728 - c[2]);
                    else
                        bits.two_d_line(reference, c, 1728);
                }
                reference = c;
            }
            if (coding == Coding::t6)
                bits.eofb().align();
            else
                bits.rtc_2d();
        }
        for (int page = 2; page <= 3; ++page) {
            brenna::BufferSource source(bits.bytes().data(), bits.bytes().size());
            DecoderState state;
            ASSERT_TRUE(brenna::decoder_open(state, source, {coding, false}));
            for (int p = 2; p <= page; ++p) ASSERT_EQ(brenna::skip_page(state), 0);
            Bytes row(brenna::kRowBufferSize);
            int r;
            while ((r = code_of(brenna::decode_line(state, row.data(), 1728))) == 0) {
            }
            ASSERT_EQ(r, 1728) << page;
            EXPECT_EQ(Bytes(row.begin(), row.begin() + 216), pack_runs({page, 900 - page, 100, 728}, 1728)) << page;
        }
        brenna::BufferSource source(bits.bytes().data(), bits.bytes().size());
        DecoderState state;
        ASSERT_TRUE(brenna::decoder_open(state, source, {coding, false}));
        for (int p = 1; p <= 3; ++p) EXPECT_EQ(brenna::skip_page(state), 0) << p;
        EXPECT_EQ(brenna::skip_page(state), 1);
    }
}

// Damaged data of every kind ends, in every coding and bit order: known
// results only, and the data used up after a bounded number of calls.
TEST(TwoDimensional, DamagedDataEnds) {
    std::vector<Bytes> inputs;
    std::mt19937 random(2026);
    for (std::size_t size : {1u, 9u, 300u, 7000u, 70000u}) {
        Bytes b(size);
        for (auto& v : b) v = static_cast<std::uint8_t>(random());
        inputs.push_back(b);
    }
    inputs.push_back(Bytes(50000, 0));
    inputs.push_back(Bytes(50000, 0xFF));
    G3Bits horizontals;
    for (int i = 0; i < 30000; ++i) horizontals.bits("001").white(0).black(0);
    inputs.push_back(horizontals.bytes());
    G3Bits eols;
    for (int i = 0; i < 20000; ++i) eols.eol_tag(i % 2 == 0);
    inputs.push_back(eols.bytes());
    const std::vector<std::vector<int>> rows = sample_rows(1728, 60, 3);
    G3Bits good;
    std::vector<int> reference;
    for (const auto& runs : rows) {
        good.two_d_line(reference, changes_of(runs), 1728);
        reference = changes_of(runs);
    }
    Bytes flipped = good.bytes();
    for (std::size_t k = 0; k < flipped.size(); k += 97) flipped[k] ^= 0x10;
    inputs.push_back(flipped);
    Bytes cut = good.bytes();
    cut.resize(cut.size() / 2);
    inputs.push_back(cut);

    for (const Bytes& data : inputs) {
        for (Coding coding : {Coding::t4_two_d, Coding::t6}) {
            for (bool msb : {false, true}) {
                for (int width : {1, 1728, 16000}) {
                    SCOPED_TRACE(testing::Message() << data.size() << " bytes, coding " << static_cast<int>(coding)
                                                    << (msb ? " msb" : "") << " width " << width);
                    const std::vector<Line> lines = decode_all(data, width, {coding, msb}, data.size() * 8 + 10);
                    ASSERT_FALSE(lines.empty());
                    const int last = lines.back().result;
                    EXPECT_TRUE(last == -1 || last == -5) << last;
                    for (const Line& l : lines) EXPECT_GE(l.result, g3_test::kIllegalCode);
                }
                brenna::BufferSource source(data.data(), data.size());
                DecoderState state;
                ASSERT_TRUE(brenna::decoder_open(state, source, {coding, msb}));
                int pages = 0;
                while (brenna::skip_page(state) == 0) ASSERT_LT(++pages, 100000);
                EXPECT_EQ(brenna::skip_page(state), 1);
            }
        }
    }
}

}  // namespace
