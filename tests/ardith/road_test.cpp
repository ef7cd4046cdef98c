// The road that romdump feeds: an assigned-order source of 6802 glyphs of
// 16 by 16 dots and the twelve range lines give a grid-order font of 7802
// glyphs, every glyph at the position of its JIS code.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "bytes.h"
#include "cli.h"
#include "fontfile/jis.h"

namespace {

using kt_test::Bytes;
using kt_test::TempDir;
namespace fs = std::filesystem;

// Makes a whole font with the real program, once from generated glyphs and once from an X11 font
// where that is installed. range_lines turns the library's range table into the map, and
// build_and_check writes source and map, runs ardith and compares the result position by position
// through the fontfile lookups. Both tests then look at a few positions whose numbers are written
// out, so that a mistake shared by the table and the lookups would still show.
constexpr std::size_t kGlyph = 32;

// The twelve range lines as romdump prints them ("%u %u %u \n").
std::string range_lines() {
    std::string lines;
    // The number of the source glyph that the next range begins with: the lengths of the ranges so
    // far. The first range has 108 codes and the second 10, so the second starts at 108 and the
    // third at 118.
    unsigned counter = 0;
    for (const fontfile::JisRange& r : fontfile::kAssignedRanges) {
        lines += std::to_string(counter) + " " + std::to_string(r.start) + " " + std::to_string(r.end) + " \n";
        counter += static_cast<unsigned>(fontfile::range_length(r));
    }
    return lines;
}

// Builds the grid-order font from an assigned-order source, checks it glyph
// by glyph against the source and returns it.
Bytes build_and_check(const TempDir& dir, const Bytes& assigned) {
    // 6802 * 32 bytes. This function returns a value, so it can use only EXPECT here: the ASSERT
    // macros return without one.
    EXPECT_EQ(assigned.size(), 217664u);
    kt_test::write_bytes(dir / "kfont16", assigned);
    kt_test::write_text(dir / "kfont16.map", range_lines());
    kt_test::RunOptions options;
    // The arguments are bare file names, so the program has to run in the folder that holds them.
    options.cwd = dir.path();
    kt_test::RunResult r =
        kt_test::run_program(kt_test::program_path("ardith"), {"kfont16", "font16", "16", "-m", "-fkfont16.map"}, options);
    EXPECT_EQ(r.status, 0);
    // These lines are written out and not derived from kAssignedRanges, so a wrong entry in that
    // table shows here.
    EXPECT_EQ(r.out,
              "   0(      0), 2121(\x81\x40) -> 222e(\x81\xac)\n"
              " 108(   3456), 2330(\x82\x4f) -> 2339(\x82\x58)\n"
              " 118(   3776), 2341(\x82\x60) -> 235a(\x82\x79)\n"
              " 144(   4608), 2361(\x82\x81) -> 237a(\x82\x9a)\n"
              " 170(   5440), 2421(\x82\x9f) -> 2473(\x82\xf1)\n"
              " 253(   8096), 2521(\x83\x40) -> 2576(\x83\x96)\n"
              " 339(  10848), 2621(\x83\x9f) -> 2638(\x83\xb6)\n"
              " 363(  11616), 2641(\x83\xbf) -> 2658(\x83\xd6)\n"
              " 387(  12384), 2721(\x84\x40) -> 2741(\x84\x60)\n"
              " 420(  13440), 2751(\x84\x70) -> 2771(\x84\x91)\n"
              " 453(  14496), 3021(\x88\x9f) -> 4f53(\x98\x72)\n"
              "3418( 109376), 5021(\x98\x9f) -> 737e(\xea\x9e)\n");
    Bytes grid = kt_test::read_bytes(dir / "font16");
    EXPECT_EQ(grid.size(), 7802u * kGlyph);  // the -m file of 7801 glyphs grew by code 737E
    // EXPECT does not stop the function, and the loop below would read past the end of a shorter
    // file.
    if (grid.size() != 7802u * kGlyph) return grid;
    for (int index = 0; index < 7802; ++index) {
        const std::uint16_t code = fontfile::code_at_grid_index(index);
        const Bytes at_grid(grid.begin() + index * kGlyph, grid.begin() + (index + 1) * kGlyph);
        // The test asks whether there is a number, not whether it is nonzero: source glyph 0, code
        // 2121, counts as assigned.
        if (std::optional<int> n = fontfile::assigned_index(code)) {
            const Bytes from_source(assigned.begin() + *n * kGlyph, assigned.begin() + (*n + 1) * kGlyph);
            if (at_grid != from_source) {
                // Returning at the first difference keeps one shifted range from producing
                // thousands of failures.
                ADD_FAILURE() << "code " << std::hex << code << " is not source glyph " << std::dec << *n;
                return grid;
            }
        } else if (at_grid != Bytes(kGlyph, 0)) {
            // 7802 - 6802 = 1000 positions have no character. They must keep the zeros that -m
            // gave them.
            ADD_FAILURE() << "unassigned code " << std::hex << code << " is not blank";
            return grid;
        }
    }
    return grid;
}

// The index must be below the number of glyphs in the font; callers assert the size first.
Bytes glyph_at(const Bytes& font, std::size_t index) {
    return Bytes(font.begin() + index * kGlyph, font.begin() + (index + 1) * kGlyph);
}

TEST(ArdithRoad, GeneratedPatternsReachTheirGridPositions) {
    Bytes assigned;
    // The first two bytes hold the glyph number, high byte first, and the XOR applies to the other
    // bytes only. No glyph is blank, so a position that was not written cannot pass for a copied
    // one.
    for (unsigned n = 0; n < 6802; ++n)
        for (unsigned k = 0; k < kGlyph; ++k)
            assigned.push_back(static_cast<std::uint8_t>(k < 2 ? (k == 0 ? n >> 8 : n) : (n * 31 + k * 7) ^ 0x5A));
    TempDir dir;
    Bytes grid = build_and_check(dir, assigned);
    // build_and_check returns the font even when its checks fail, so the size is asserted again
    // before glyphs are picked out.
    ASSERT_EQ(grid.size(), 7802u * kGlyph);
    EXPECT_EQ(glyph_at(grid, 1410), glyph_at(assigned, 453));   // code 3021
    EXPECT_EQ(glyph_at(grid, 7801), glyph_at(assigned, 6801));  // code 737E, the last one
    // The first range fills positions 0 to 107 without a gap, so index and source number are still
    // the same here.
    EXPECT_EQ(glyph_at(grid, 94), glyph_at(assigned, 94));      // code 2221
}

// The X11 font j78-16 holds exactly the 6802 characters of JIS C 6226-1978,
// 16 by 16 each; pcf2bdf shows it as BDF.
Bytes j78_assigned_order(const fs::path& bdf) {
    std::ifstream in(bdf);
    Bytes assigned(6802 * kGlyph, 0);
    // Counts bitmap rows for each glyph number. Only the number of keys is used, which tells how
    // many different glyphs were found.
    std::map<int, int> seen;
    std::string line;
    // row is -1 outside a bitmap and otherwise the number of the next bitmap line; that is how the
    // loop tells hex digits from other lines.
    int code = -1, row = -1;
    while (std::getline(in, line)) {
        if (line.rfind("ENCODING ", 0) == 0) {
            code = std::stoi(line.substr(9));
        } else if (line.rfind("BBX ", 0) == 0) {
            EXPECT_EQ(line, "BBX 16 16 0 -2");  // every glyph fills the cell
        } else if (line == "BITMAP") {
            row = 0;
        } else if (line == "ENDCHAR") {
            EXPECT_EQ(row, 16);
            row = -1;
        } else if (row >= 0 && row < 16) {
            std::optional<int> n = fontfile::assigned_index(static_cast<std::uint16_t>(code));
            EXPECT_TRUE(n) << code;
            // An empty result fails the caller's size assertion, so the test ends there.
            if (!n) return {};
            ++seen[*n];
            const unsigned bits = static_cast<unsigned>(std::stoul(line, nullptr, 16));
            // Each bitmap line is one row of 16 dots, stored as two bytes with the left half
            // first, the order of the generated source.
            assigned[*n * kGlyph + row * 2] = static_cast<std::uint8_t>(bits >> 8);
            assigned[*n * kGlyph + row * 2 + 1] = static_cast<std::uint8_t>(bits);
            ++row;
        }
    }
    EXPECT_EQ(seen.size(), 6802u);
    return assigned;
}

TEST(ArdithRoad, TheX11FontOf1978) {
    const fs::path pcf = "/usr/share/fonts/X11/misc/j78-16.pcf.gz";
    const std::string pcf2bdf = kt_test::find_on_path("pcf2bdf");
    if (!fs::exists(pcf) || pcf2bdf.empty())
        GTEST_SKIP() << "needs xfonts-intl-japanese and pcf2bdf (the README's test command installs them)";
    TempDir dir;
    // Unpacks the font into the temporary folder and converts it there; the && makes a failed
    // unpacking show in the exit status.
    const std::string command = "zcat '" + pcf.string() + "' > '" + (dir / "j78.pcf").string() + "' && '" + pcf2bdf +
                                "' -o '" + (dir / "j78.bdf").string() + "' '" + (dir / "j78.pcf").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Bytes assigned = j78_assigned_order(dir / "j78.bdf");
    ASSERT_EQ(assigned.size(), 6802u * kGlyph);
    Bytes grid = build_and_check(dir, assigned);
    ASSERT_EQ(grid.size(), 7802u * kGlyph);
    EXPECT_EQ(glyph_at(grid, 1410), glyph_at(assigned, 453));
    EXPECT_NE(glyph_at(grid, 1410), Bytes(kGlyph, 0));  // 亜 has ink
    EXPECT_EQ(glyph_at(grid, 7801), glyph_at(assigned, 6801));
}

}  // namespace
