// The G3 decoder on crafted bit strings: the codes, the EOL rules, the row
// limit, the page search, and damaged data that must end cleanly.
#include <random>

#include <gtest/gtest.h>

#include "decoded_lines.h"
#include "g3_bits.h"
#include "g3_decoder.h"
#include "t4_codes.h"

namespace {

using brenna::DecoderState;
using g3_test::Bytes;
using g3_test::G3Bits;
using g3_test::pack_runs;

using g3_test::decode_all;
using g3_test::Line;
using g3_test::results;
using g3_test::code_of;

// The decoder's code lists against the code words spelled from T.4's tables
// in the tests' own bit writer.
TEST(T4Tables, CodeListsAreTheRecommendations) {
    auto check = [](const brenna::T4Code* first, const brenna::T4Code* last, bool black) {
        for (const brenna::T4Code* c = first; c != last; ++c)
            EXPECT_EQ(c->bits, g3_test::t4_code(black, c->run)) << (black ? "black " : "white ") << c->run;
    };
    check(std::begin(brenna::kWhiteTerminating), std::end(brenna::kWhiteTerminating), false);
    check(std::begin(brenna::kBlackTerminating), std::end(brenna::kBlackTerminating), true);
    check(std::begin(brenna::kWhiteMakeUp), std::end(brenna::kWhiteMakeUp), false);
    check(std::begin(brenna::kBlackMakeUp), std::end(brenna::kBlackMakeUp), true);
    check(std::begin(brenna::kExtendedMakeUp), std::end(brenna::kExtendedMakeUp), false);
    EXPECT_EQ(std::size(brenna::kWhiteTerminating) + std::size(brenna::kWhiteMakeUp), 64u + 27u);
    EXPECT_EQ(std::size(brenna::kExtendedMakeUp), 13u);
}

TEST(T4Tables, BuiltCompleteFromTheCodeLists) {
    EXPECT_TRUE(brenna::kWhiteTable.complete);
    EXPECT_TRUE(brenna::kBlackTable.complete);
    // Eight 0 bits start no code: the EOL mark.
    EXPECT_EQ(brenna::kWhiteTable.entries[0].value, brenna::kEolMark);
    EXPECT_EQ(brenna::kBlackTable.entries[0].length, 8);
    // White run 2 is 0111: index bits 1110 from bit 0, i.e. the low nibble 0xE.
    EXPECT_EQ(brenna::kWhiteTable.entries[0x0E].value, 2);
    EXPECT_EQ(brenna::kWhiteTable.entries[0xFE].length, 4);
}

// Every run of both colours, 0 to 2560, comes back as one line of that length;
// and longer runs, coded with make-up codes of 2560 chained, up to 16000.
TEST(G3Decoder, EveryRunOfBothColours) {
    std::vector<int> runs;
    for (int run = 1; run <= 2560; ++run) runs.push_back(run);
    for (int run = 2561; run <= 16000; run += 61) runs.push_back(run);
    for (int run : {2623, 2624, 2687, 5119, 5120, 5183, 5184, 7680, 7743, 7744, 15999, 16000}) runs.push_back(run);
    for (int run : runs) {
        G3Bits w;
        w.line({run});
        ASSERT_EQ(results(decode_all(w.bytes(), 16000)), (std::vector<int>{run, -1})) << "white " << run;
        G3Bits b;
        b.line({0, run});
        const std::vector<Line> lines = decode_all(b.bytes(), 16000);
        ASSERT_EQ(results(lines), (std::vector<int>{run, -1})) << "black " << run;
        ASSERT_EQ(lines[0].row, pack_runs({0, run}, 16000)) << "black " << run;
    }
}

// The code words of runs written as numbers: white, and black.
std::string t4_words(bool black, const std::string& runs) {
    std::string bits;
    std::size_t at = 0;
    while (at < runs.size()) {
        std::size_t end = runs.find(' ', at);
        if (end == std::string::npos) end = runs.size();
        bits += std::string(g3_test::t4_code(black, std::stoi(runs.substr(at, end - at)))) + " ";
        at = end + 1;
    }
    return bits;
}
std::string t4(const std::string& runs) { return t4_words(false, runs); }
std::string t4b(const std::string& runs) { return t4_words(true, runs); }

struct Case {
    const char* what;
    G3Bits data;
    int width;
    std::vector<int> results;
    std::vector<std::vector<int>> rows;  // the runs of each line above 0, in order (empty: not checked)
};

TEST(G3Decoder, CraftedLines) {
    const std::vector<Case> cases = {
        {"make-up 1728 and terminating 0, then an empty line",
         G3Bits().eol().white(1728).eol().eol(), 1728, {0, 1728, 0, -1}, {{1728}}},
        {"a line that begins black begins with white 0",
         G3Bits().line({0, 5, 1723}), 1728, {1728, -1}, {{0, 5, 1723}}},
        {"black make-up and terminating code are one run",
         G3Bits().line({10, 200, 1518}), 1728, {1728, -1}, {{10, 200, 1518}}},
        {"pixels of every phase within a byte",
         G3Bits().line({3, 1, 1, 2, 7, 9, 1705}), 1728, {1728, -1}, {{3, 1, 1, 2, 7, 9, 1705}}},
        {"two white make-up codes in a row",
         G3Bits().white_make_up(64).white_make_up(64).white(0).eol().line({1728}), 1728, {-3, 0, 1728, -1}, {}},
        // The decoder goes on where it stopped: black 0 and the EOL read as
        // white 13, black 4, white 3 and an EOL, a line of 20 pixels.
        {"two black make-up codes in a row",
         G3Bits().white(0).black_make_up(64).black_make_up(128).black(0).eol().line({1728}), 1728,
         {-3, 20, 1728, -1}, {}},
        {"make-up codes of 2560 chained, then a make-up and a terminating code",
         G3Bits().bits(t4("2560 2560 1728 17")).black(3).eol().line({1728}), 8000, {6868, 1728, -1},
         {{6865, 3}, {1728}}},
        {"black chains as well", G3Bits().white(1).bits(t4b("2560 2560 0")).white(2).eol(), 8000, {5123, -1},
         {{1, 5120, 2}}},
        {"2560 then 2560 then EOL ends a white line there", G3Bits().bits(t4("2560 2560")).eol().line({1728}), 8000,
         {5120, 1728, -1}, {{5120}, {1728}}},
        {"a make-up code other than 2560 before another", G3Bits().bits(t4("1728 2560 0")).eol().line({1728}), 8000,
         {-3, 0, 1728, -1}, {}},
        {"a black make-up code other than 2560 before another",
         G3Bits().white(0).bits(t4b("64 2560 0")).eol().line({1728}), 8000, {-3, 20, 1728, -1}, {}},
        {"two make-up codes after 2560", G3Bits().bits(t4("2560 64 64 0")).eol().line({1728}), 8000,
         {-3, 0, 1728, -1}, {}},
        {"a chain longer than the widest line",
         G3Bits().bits(t4("2560 2560 2560 2560 2560 2560 2560 0")).eol().line({1728}), 16000, {-4, 0, 1728, -1}, {}},
        {"white make-up code and EOL end the line, the next starts clean",
         G3Bits().white_make_up(128).eol().line({1728}), 1728, {128, 1728, -1}, {{128}, {1728}}},
        // The rest of that EOL (3 zeros and a 1) and the next EOL read as white 20 and an EOL.
        {"black make-up code and EOL",
         G3Bits().white(10).black_make_up(64).eol().eol().line({1728}), 1728, {-3, 20, 1728, -1}, {}},
        {"fill bits before an EOL", G3Bits().white(1728).eol(13).white(1728).eol(4), 1728, {1728, 1728, -1}, {}},
        {"ten zeros after a code ending in 1 (white 7: 1111)",
         G3Bits().white(7).zeros(10).bits("1").line({1728}), 1728, {-2, 1728, -1}, {}},
        {"ten zeros after a code ending in 0 (white 3: 1000) make an EOL",
         G3Bits().white(3).zeros(10).bits("1").line({1728}), 1728, {3, 1728, -1}, {{3}, {1728}}},
        {"a line of 5 pixels", G3Bits().line({5}), 1728, {5, -1}, {{5}}},
        {"a line of 1725 pixels", G3Bits().line({1700, 25}), 1725, {1725, -1}, {{1700, 25}}},
        {"a white run up to the row limit plus 7 goes on", G3Bits().line({1735}), 1728, {1735, -1}, {}},
        // The EOL of the stopped line then comes back as an empty line.
        {"a white run that ends at the row limit plus 8 stops", G3Bits().line({1736}).line({1728}), 1728,
         {-4, 0, 1728, -1}, {}},
        {"the limit rounds the width down to whole bytes", G3Bits().line({1727}).line({1728}), 1725,
         {1727, -4, 0, -1}, {}},
        // Short runs are read two at a time (white and black), but the row
        // limit still holds after each white run.
        {"short runs: a white run to the limit and a black one go on", G3Bits().line({10, 10, 3, 1}), 16, {24, -1},
         {}},
        // The black 2 left and the EOL read as white 5 and an EOL.
        {"short runs: a white run past the limit stops", G3Bits().line({10, 10, 4, 2}).line({16}), 16,
         {-4, 5, 16, -1}, {}},
        {"a black run past the limit is returned whole", G3Bits().line({1700, 100}), 1728, {1800, -1}, {}},
        {"data that ends after a line's EOL, without RTC", G3Bits().eol().line({1728}), 1728, {0, 1728, -1},
         {{1728}}},
        {"data that ends inside a line", G3Bits().eol().white(100).black(3), 1728, {0, -1}, {}},
        {"no data at all", G3Bits(), 1728, {-1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Line> lines = decode_all(c.data.bytes(), c.width);
        EXPECT_EQ(results(lines), c.results);
        std::size_t next_row = 0;
        for (const Line& l : lines) {
            if (l.result <= 0 || next_row >= c.rows.size()) continue;
            EXPECT_EQ(l.row, pack_runs(c.rows[next_row], c.width)) << "line with result " << l.result;
            ++next_row;
        }
    }
}

// Runs alternating white and black, white first, that make `total` pixels
// and end with a run of the colour asked for: drawn from `seed` with 0 to
// `longest` pixels each, or (`unit` not empty) `unit` again and again.
std::vector<int> runs_to(int total, bool last_black, int longest, unsigned seed, const std::vector<int>& unit = {}) {
    std::mt19937 random(seed);
    std::vector<int> runs;
    int sum = 0;
    for (;;) {
        const bool black = runs.size() % 2 == 1;
        const int left = total - sum;
        const int next = unit.empty() ? static_cast<int>(random() % static_cast<unsigned>(longest + 1))
                                      : unit[runs.size() % unit.size()];
        if (black == last_black && left <= next) {
            runs.push_back(left);
            return runs;
        }
        runs.push_back(std::min(next, left));
        sum += runs.back();
    }
}

// One-dimensional lines of short runs are laid several runs a lookup, up to
// the row's end and the limit; the one-dimensional lines of the
// two-dimensional coding are read a run (or a pair) at a time. Each line,
// after it an EOL and a line of one white run (EOLs tagged 1 in the
// two-dimensional coding), must give the same results and rows both ways, up
// to the first fault (after which the tag bits make the data differ); and a
// line whose runs make the width must give those runs.
TEST(G3Decoder, ShortRunsAsTheRunByRunReading) {
    struct ShortRunCase {
        std::string what;
        int width;
        std::vector<int> runs;
        std::string tail;   // bits after the runs, before the EOL
        bool ends = false;  // the data ends after them
    };
    std::vector<ShortRunCase> cases;
    // The widths where the register starts (209 pixels: 27 bytes), narrow
    // and very wide rows, rows of every phase in a byte.
    for (int width : {1, 2, 7, 8, 9, 100, 155, 208, 209, 216, 217, 1725, 1728, 2432, 16000})
        for (bool last_black : {false, true}) {
            cases.push_back({"runs of 0 to 3 pixels to the width", width, runs_to(width, last_black, 3, width), ""});
            cases.push_back({"runs of 0 to 12 pixels to the width", width, runs_to(width, last_black, 12, width), ""});
        }
    for (int width : {13, 209, 1728, 16000}) {
        const int limit = width / 8 * 8 + 7;
        for (int end : {limit - 8, limit - 1, limit, limit + 1}) {
            cases.push_back({"short runs, the last a white one, to the limit and around it", width,
                             runs_to(end, false, 3, end), ""});
            cases.push_back({"short runs, the last a black one, to the limit and around it", width,
                             runs_to(end, true, 3, end), ""});
            std::vector<int> after = runs_to(end, true, 3, end);
            after.push_back(2);
            cases.push_back({"a black run to the limit and around it, then a white one", width, after, ""});
        }
    }
    // Entries at the table's limits: 31 pixels (white 28 and black 3, 9
    // bits), 32 (white 30 and black 2), a black run to the pattern's 17th
    // pixel and one past it, zero-length runs.
    for (const std::vector<int>& unit : std::vector<std::vector<int>>{
             {28, 3}, {29, 2}, {30, 2}, {14, 3}, {14, 4}, {15, 2, 0, 1}, {0, 0, 1, 1}, {0, 1, 1, 0}, {3, 16}, {2, 20}})
        for (int width : {216, 1728})
            cases.push_back({"runs of a table limit again and again", width, runs_to(width, false, 0, 0, unit), ""});
    for (unsigned seed = 1; seed <= 24; ++seed) {
        const int width = seed % 3 == 0 ? 300 : 1728;
        cases.push_back({"runs of 0 to 40 pixels", width, runs_to(width, seed % 2 == 0, 40, seed), ""});
    }
    // Make-up codes right after short runs, of either colour, chained up to
    // the widest row; the EOL and faults among them.
    auto joined = [](std::vector<int> a, const std::vector<int>& b) {
        if (a.size() % 2 == 1 && !b.empty()) {
            a.back() += b.front();  // the same colour: one run
            a.insert(a.end(), b.begin() + 1, b.end());
        } else {
            a.insert(a.end(), b.begin(), b.end());
        }
        return a;
    };
    cases.push_back({"a white make-up code after short runs", 1728,
                     joined(runs_to(500, true, 3, 1), runs_to(1228, false, 3, 2, {200, 1, 2, 1})), ""});
    cases.push_back({"a black make-up code after short runs", 1728,
                     joined(runs_to(500, false, 3, 3), runs_to(1228, false, 3, 4, {1, 130, 2, 1})), ""});
    cases.push_back({"make-up codes of 2560 chained after short runs", 16000,
                     joined(runs_to(900, true, 2, 5), runs_to(15100, false, 2, 6, {5300, 1, 6000})), ""});
    // The most pixels a lookup lays (31), from every place in the row's last
    // bytes that the register reaches.
    for (int width : {216, 240, 1744})
        for (int start = 0; start < 64; ++start)
            cases.push_back({"runs of 31 pixels a lookup from every place", width,
                             joined({start, 3}, runs_to(width - start - 3, false, 0, 0, {28, 3})), ""});
    cases.push_back({"a white make-up code and the EOL after short runs", 1728, runs_to(1000, true, 3, 7), "11011"});
    cases.push_back({"a black make-up code and the EOL after short runs", 1728, runs_to(1000, false, 3, 8),
                     "0000001111"});
    cases.push_back(
        {"two white make-up codes after short runs", 1728, runs_to(1000, true, 3, 9), "11011 11011 00110101"});
    cases.push_back({"fill bits before the EOL after short runs", 1728, runs_to(1728, true, 3, 10), "00000"});
    cases.push_back({"ten 0 bits and a 1 after short runs", 1728, runs_to(900, true, 3, 11), "0000000000 1"});
    cases.push_back({"the data ends inside short runs", 1728, runs_to(900, true, 3, 12), "", true});
    cases.push_back({"the data ends inside short runs after a code cut off", 1728, runs_to(900, true, 3, 13),
                     "00000011", true});

    for (const ShortRunCase& c : cases) {
        SCOPED_TRACE(c.what + ", width " + std::to_string(c.width) + ", " + std::to_string(c.runs.size()) + " runs");
        auto coded = [&c](bool two_d) {
            G3Bits bits;
            bits.runs(c.runs).bits(c.tail);
            if (!c.ends) {
                bits.eol().bits(two_d ? "1" : "");
                bits.runs({c.width}).eol().bits(two_d ? "1" : "");
            }
            return bits.bytes();
        };
        const std::vector<Line> one_d = decode_all(coded(false), c.width);
        const std::vector<Line> two_d = decode_all(coded(true), c.width, {brenna::Coding::t4_two_d, false});
        for (std::size_t i = 0; i < one_d.size() && i < two_d.size(); ++i) {
            ASSERT_EQ(one_d[i].result, two_d[i].result) << "line " << i;
            ASSERT_EQ(one_d[i].row, two_d[i].row) << "line " << i;
            if (one_d[i].result < 0) break;
        }
        // The first line's whole row buffer as well: the bytes after the
        // row's are not cleared, and are changed by nothing but black runs
        // past the width.
        const Bytes data[2] = {coded(false), coded(true)};
        Bytes rows[2];
        for (int k = 0; k < 2; ++k) {
            brenna::BufferSource source(data[k].data(), data[k].size());
            DecoderState state;
            const brenna::Coding coding = k == 0 ? brenna::Coding::t4_one_d : brenna::Coding::t4_two_d;
            ASSERT_TRUE(brenna::decoder_open(state, source, {coding, false}));
            rows[k].assign(brenna::kRowBufferSize, 0xA5);
            brenna::decode_line(state, rows[k].data(), c.width);
        }
        ASSERT_EQ(rows[0], rows[1]);
        int sum = 0;
        for (int run : c.runs) sum += run;
        if (sum == c.width && c.tail.empty() && !c.ends) {
            EXPECT_EQ(results(one_d), (std::vector<int>{c.width, c.width, -1}));
            EXPECT_EQ(one_d[0].row, pack_runs(c.runs, c.width));
        }
    }
}

// A row is all 0 after the line's last pixel, whatever the buffer held.
TEST(G3Decoder, RowsAreClearedBeforeEachLine) {
    G3Bits bits;
    bits.line({0, 1728}).line({1720, 8});
    const std::vector<Line> lines = decode_all(bits.bytes(), 1728);
    ASSERT_EQ(results(lines), (std::vector<int>{1728, 1728, -1}));
    EXPECT_EQ(lines[1].row, pack_runs({1720, 8}, 1728));
}

// The longest line a 16000-pixel row can code (single-pixel runs, 9000
// bytes) decodes wherever in the window it begins: after n bytes of an empty
// line (an EOL with fill bits), for every n up to past the refill mark.
TEST(G3Decoder, LongestLineAtEveryStartInTheWindow) {
    std::vector<int> ones(16000, 1);
    G3Bits line;
    line.line(ones);
    const Bytes& coded = line.bytes();
    ASSERT_GE(coded.size(), 9000u);
    const Bytes expected_row = pack_runs(ones, 16000);
    Bytes row(brenna::kRowBufferSize);
    Bytes data;
    for (std::size_t n = 0; n <= brenna::kRefillMark + 24; ++n) {
        if (n == 1) continue;  // an EOL takes 12 bits
        data.assign(n, 0);
        if (n != 0) data.back() = 0x80;  // the EOL's 1 bit, the last of the n bytes
        data.insert(data.end(), coded.begin(), coded.end());
        brenna::BufferSource source(data.data(), data.size());
        DecoderState state;
        ASSERT_TRUE(brenna::decoder_open(state, source));
        if (n != 0) {
            ASSERT_EQ(code_of(brenna::decode_line(state, row.data(), 16000)), 0) << n;
        }
        ASSERT_EQ(code_of(brenna::decode_line(state, row.data(), 16000)), 16000) << "line starting at " << n;
        ASSERT_EQ(Bytes(row.begin(), row.begin() + 2000), expected_row) << n;
        ASSERT_EQ(code_of(brenna::decode_line(state, row.data(), 16000)), -1) << n;
    }
}

// A coded line longer than any row can code (zero-length runs: white 0 and
// black 0 again and again) runs past the window's data: Out of DATA.
TEST(G3Decoder, LineRunningPastTheWindow) {
    G3Bits bits;
    bits.eol();
    for (int i = 0; i < 20000; ++i) bits.white(0).black(0);
    bits.white(1728).eol().line({1728});
    ASSERT_GT(bits.bytes().size(), brenna::kWindowData);
    EXPECT_EQ(results(decode_all(bits.bytes(), 1728)), (std::vector<int>{0, -5}));
}

// Lines far into the data, across many refills of the window.
TEST(G3Decoder, LongDataAcrossRefills) {
    G3Bits bits;
    bits.eol();
    for (int i = 0; i < 3000; ++i) bits.line({i % 1700, 28, 1700 - i % 1700});
    const std::vector<Line> lines = decode_all(bits.bytes(), 1728);
    ASSERT_EQ(lines.size(), 3002u);
    EXPECT_EQ(lines[0].result, 0);
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(lines[static_cast<std::size_t>(i) + 1].result, 1728) << i;
        ASSERT_EQ(lines[static_cast<std::size_t>(i) + 1].row, pack_runs({i % 1700, 28, 1700 - i % 1700}, 1728)) << i;
    }
}

// count_eols takes EOLs with and without fill bits, and stops at the first
// thing that is not one: a line, zeros that end in no 1 bit of the data.
TEST(G3Decoder, CountEolsCountsEolsWithAndWithoutFill) {
    G3Bits bits;
    bits.eol().eol().eol(4).eol().eol(13).line({1728}).zeros(9).bits("1").line({1728});
    brenna::BufferSource source(bits.bytes().data(), bits.bytes().size());
    DecoderState state;
    ASSERT_TRUE(brenna::decoder_open(state, source));
    Bytes row(brenna::kRowBufferSize);
    // The first EOL is an empty line; count_eols then finds the other four.
    EXPECT_EQ(code_of(brenna::decode_line(state, row.data(), 1728)), 0);
    EXPECT_EQ(brenna::count_eols(state), 4);
    EXPECT_EQ(brenna::count_eols(state), 0);
    // Nine 0 bits and a 1 are no EOL: nothing is counted, nothing passed.
    EXPECT_EQ(code_of(brenna::decode_line(state, row.data(), 1728)), 1728);
    EXPECT_EQ(brenna::count_eols(state), 0);
    EXPECT_EQ(code_of(brenna::decode_line(state, row.data(), 1728)), -2);

    // The zeros at the end of the data and the sentinel after them are no EOL.
    G3Bits end;
    end.eol().line({1728}).eol().zeros(20);
    brenna::BufferSource end_source(end.bytes().data(), end.bytes().size());
    ASSERT_TRUE(brenna::decoder_open(state, end_source));
    EXPECT_EQ(code_of(brenna::decode_line(state, row.data(), 1728)), 0);
    EXPECT_EQ(code_of(brenna::decode_line(state, row.data(), 1728)), 1728);
    EXPECT_EQ(brenna::count_eols(state), 1);
    // (decode_line takes the zeros and the sentinel's EOL as one more EOL.)
    EXPECT_EQ(code_of(brenna::decode_line(state, row.data(), 1728)), 0);
    EXPECT_EQ(code_of(brenna::decode_line(state, row.data(), 1728)), -1);
}

// Pages 1 to 3, each a leading EOL, one line and an RTC; the line of page p
// is white p, black 1728 - p.
Bytes three_pages(int gap_bits = 0) {
    G3Bits bits;
    for (int p = 1; p <= 3; ++p) {
        bits.eol();
        for (int i = 0; i < 40; ++i) bits.line({p, 1728 - p});
        bits.rtc();
        bits.zeros(gap_bits);
    }
    return bits.bytes();
}

TEST(G3Decoder, SkipPageFindsEveryRtc) {
    for (int gap : {0, 1, 5}) {
        SCOPED_TRACE(gap);
        const Bytes data = three_pages(gap);
        for (int page = 2; page <= 3; ++page) {
            brenna::BufferSource source(data.data(), data.size());
            DecoderState state;
            ASSERT_TRUE(brenna::decoder_open(state, source));
            for (int p = 2; p <= page; ++p) ASSERT_EQ(brenna::skip_page(state), 0);
            Bytes row(brenna::kRowBufferSize);
            int r;
            while ((r = code_of(brenna::decode_line(state, row.data(), 1728))) == 0) {
            }
            EXPECT_EQ(r, 1728);
            EXPECT_EQ(Bytes(row.begin(), row.begin() + 216), pack_runs({page, 1728 - page}, 1728));
        }
        brenna::BufferSource source(data.data(), data.size());
        DecoderState state;
        ASSERT_TRUE(brenna::decoder_open(state, source));
        EXPECT_EQ(brenna::skip_page(state), 0);
        EXPECT_EQ(brenna::skip_page(state), 0);
        EXPECT_EQ(brenna::skip_page(state), 0);
        EXPECT_EQ(brenna::skip_page(state), 1);
    }
}

// Five EOLs are a page end for skip_page too, with or without fill bits
// (byte-aligned EOLs are two bytes each, 00 80); four are not.
TEST(G3Decoder, SkipPageNeedsFiveEols) {
    auto skip = [](const G3Bits& bits) {
        brenna::BufferSource source(bits.bytes().data(), bits.bytes().size());
        DecoderState state;
        EXPECT_TRUE(brenna::decoder_open(state, source));
        const int found = brenna::skip_page(state);
        Bytes row(brenna::kRowBufferSize);
        // What follows the page end is the next page's line, white 5.
        if (found == 0) {
            EXPECT_EQ(code_of(brenna::decode_line(state, row.data(), 1728)), 1728);
            EXPECT_EQ(row[0], 0x07);
        }
        return found;
    };
    // A line's own EOL and four more.
    EXPECT_EQ(skip(G3Bits().eol().line({1728}).eol().eol().eol().eol().line({5, 1723})), 0);
    EXPECT_EQ(skip(G3Bits().eol().line({1728}).eol().eol().eol().line({5, 1723})), 1);
    for (int fill : {4, 12}) {
        SCOPED_TRACE(fill);
        // After the last line's own EOL.
        for (int eols : {4, 3}) {
            G3Bits aligned;
            aligned.eol();
            for (int i = 0; i < 3; ++i) aligned.line({1728});
            for (int i = 0; i < eols; ++i) aligned.align().eol(fill);
            aligned.line({5, 1723});
            EXPECT_EQ(skip(aligned), eols == 4 ? 0 : 1) << eols;
        }
    }
}

// A page found far into a file, after windows of data without an RTC.
TEST(G3Decoder, SkipPageAcrossRefills) {
    G3Bits bits;
    bits.eol();
    for (int i = 0; i < 8000; ++i) bits.line({100 + i % 50, 1628 - i % 50});
    bits.rtc().line({7, 1721}).rtc();
    brenna::BufferSource source(bits.bytes().data(), bits.bytes().size());
    DecoderState state;
    ASSERT_TRUE(brenna::decoder_open(state, source));
    ASSERT_EQ(brenna::skip_page(state), 0);
    Bytes row(brenna::kRowBufferSize);
    EXPECT_EQ(code_of(brenna::decode_line(state, row.data(), 1728)), 1728);
    EXPECT_EQ(Bytes(row.begin(), row.begin() + 216), pack_runs({7, 1721}, 1728));
}

// Damaged data of every kind ends: every call returns a known result, and
// the data is used up after a bounded number of calls.
TEST(G3Decoder, DamagedDataEnds) {
    std::vector<std::pair<const char*, Bytes>> inputs;
    std::mt19937 random(1993);
    for (std::size_t size : {1u, 7u, 100u, 5000u, 40000u}) {
        Bytes b(size);
        for (auto& v : b) v = static_cast<std::uint8_t>(random());
        inputs.push_back({"random bytes", b});
    }
    inputs.push_back({"endless zeros", Bytes(50000, 0)});
    inputs.push_back({"all ones", Bytes(50000, 0xFF)});
    G3Bits make_ups;
    for (int i = 0; i < 20000; ++i) make_ups.white_make_up(64);
    inputs.push_back({"endless make-up codes", make_ups.bytes()});
    G3Bits eols;
    for (int i = 0; i < 20000; ++i) eols.eol();
    inputs.push_back({"endless EOLs", eols.bytes()});
    G3Bits cut;
    cut.eol();
    for (int i = 0; i < 100; ++i) cut.line({i, 1728 - i});
    Bytes cut_bytes = cut.bytes();
    cut_bytes.resize(cut_bytes.size() / 2);
    inputs.push_back({"a cut file", cut_bytes});

    for (const auto& [what, data] : inputs) {
        SCOPED_TRACE(what);
        for (int width : {1, 864, 1728, 16000}) {
            const std::vector<Line> lines = decode_all(data, width, {}, data.size() * 8 + 10);
            ASSERT_FALSE(lines.empty());
            const int last = lines.back().result;
            EXPECT_TRUE(last == -1 || last == -5) << last;
            for (const Line& l : lines) EXPECT_GE(l.result, -5);
        }
        brenna::BufferSource source(data.data(), data.size());
        DecoderState state;
        ASSERT_TRUE(brenna::decoder_open(state, source));
        int pages = 0;
        while (brenna::skip_page(state) == 0) ASSERT_LT(++pages, 100000);
        EXPECT_EQ(brenna::skip_page(state), 1);
        EXPECT_EQ(brenna::count_eols(state), 0);
        Bytes row(brenna::kRowBufferSize);
        EXPECT_EQ(code_of(brenna::decode_line(state, row.data(), 1728)), -1);
    }
}

}  // namespace
