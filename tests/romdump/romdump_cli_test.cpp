// romdump run as a program: the real X11 font in all its forms, the road on
// to ardith, the keys that stop it, and every way a run can fail.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "bytes.h"
#include "cli.h"
#include "fontfile/glyph.h"
#include "fontfile/jis.h"
#include "messages.h"
#include "../fontfile/swapped_pairs.h"

namespace {

using kt_test::Bytes;
using kt_test::TempDir;
namespace fs = std::filesystem;

// A record is one 16 by 16 glyph: 16 rows of 2 bytes, top row first, the leftmost dot in bit 0x80
// of the first byte of its row.
constexpr std::size_t kRecord = 32;
constexpr std::size_t kFileSize = 6802 * kRecord;  // 217664
const fs::path kJ78 = "/usr/share/fonts/X11/misc/j78-16.pcf.gz";
const fs::path kUnifont = "/usr/share/fonts/X11/misc/unifont.pcf.gz";

using romdump_test::kCannotOpen;
using romdump_test::kRangeLines;

// Runs romdump with no arguments inside `dir`, so that relative font names and the kfont16 it
// writes belong to that folder. A `font` of nullopt leaves ROMDUMP_FONT unset, which is a
// different case from passing an empty string.
kt_test::RunResult romdump(const fs::path& dir, const std::optional<std::string>& font,
                           std::optional<std::string> input = std::nullopt) {
    kt_test::RunOptions options;
    options.cwd = dir;
    options.env["ROMDUMP_FONT"] = font;
    options.input = std::move(input);
    return kt_test::run_program(kt_test::program_path("romdump"), {}, options);
}

// Cuts record n, counted from 0, out of a file of 32-byte records. A record that is not wholly
// inside the file comes back empty, so a comparison with a real glyph fails instead of reading
// past the end. In a file of 217664 bytes record 6801 ends exactly at the end and is returned,
// while 6802 is empty.
Bytes record(const Bytes& file, std::size_t n) {
    if ((n + 1) * kRecord > file.size()) return {};
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(n * kRecord),
                 file.begin() + static_cast<std::ptrdiff_t>((n + 1) * kRecord));
}

// A small JIS font: 2121 blank, 2221 and 3021 with ink, nothing else.
std::string small_bdf() {
    // BDF gives codes in decimal: 8481 is 2121, 8737 is 2221 and 12321 is 3021. With ascent 14 and
    // a box 16 high starting 2 below the baseline, the top row lands at 14 - (16 - 2) = 0, so
    // these glyphs fill the 16-dot cell exactly. The tests rely on this text for both the bytes of
    // records 94 and 453 and the wording of kMissing.
    std::string s =
        "STARTFONT 2.1\nFONTBOUNDINGBOX 16 16 0 -2\nSTARTPROPERTIES 2\nCHARSET_REGISTRY \"JISX0208.1983\"\n"
        "FONT_ASCENT 14\nENDPROPERTIES\nCHARS 3\n"
        "STARTCHAR a\nENCODING 8481\nBBX 0 0 0 0\nBITMAP\nENDCHAR\n";
    for (const char* code : {"8737", "12321"}) {
        s += std::string("STARTCHAR b\nENCODING ") + code + "\nBBX 16 16 0 -2\nBITMAP\n";
        // Even rows are 0FF0 and odd rows F00F, so a record that is off by a row or has its bytes
        // exchanged cannot compare equal.
        for (int r = 0; r < 16; ++r) s += r % 2 ? "F00F\n" : "0FF0\n";
        s += "ENDCHAR\n";
    }
    return s + "ENDFONT\n";
}

// What a run from small_bdf() says after its range lines.
const std::string kMissing =
    "romdump: the font has no glyph for 6799 of the 6802 codes: 2122 2123 2124 2125 2126 2127 2128 2129 and 6791 "
    "more; their records are blank\n";

// Both are needed: the font is the input, and pcf2bdf supplies the independent reading of it that
// the records are compared with.
bool have_x11_font() { return fs::exists(kJ78) && !kt_test::find_on_path("pcf2bdf").empty(); }
// This has to be a macro, because GTEST_SKIP returns from the function it stands in. Inside a
// helper function it would only leave the helper and the test would run on. The do/while makes it
// one statement, usable after an unbraced if.
#define NEED_X11_FONT()                                                                                      \
    do {                                                                                                     \
        if (!have_x11_font())                                                                                \
            GTEST_SKIP() << "needs xfonts-intl-japanese and pcf2bdf (the README's test command installs them)"; \
    } while (0)

// ASSERT_EQ returns from this function only. The calling test records the failure but goes on, and
// then meets the file the command should have made.
void shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
// Single quotes keep the shell from splitting or expanding the path. They hold only for paths that
// contain no single quote themselves.
std::string sq(const fs::path& p) { return "'" + p.string() + "'"; }

// The glyphs of a BDF font (as pcf2bdf writes it) by their code, each made
// an N by N record here: its rows placed by its BBX against the font's
// FONT_ASCENT, its left column at its x offset. Every glyph must fit the cell.
std::map<unsigned, Bytes> bdf_records(const fs::path& bdf, int n = 16) {
    std::ifstream in(bdf);
    std::map<unsigned, Bytes> glyphs;
    std::string line;
    // Bytes per row, rounded up to whole bytes: 2 for 14 and for 16 dots, 3 for 24.
    const std::size_t d = static_cast<std::size_t>((n + 7) / 8);
    int font_ascent = 0;
    unsigned code = 0;
    // `row` is also the state of the reader: -1 outside a bitmap, otherwise the number of bitmap
    // rows read so far. Any line whose first word is none of the keywords is taken as a bitmap row
    // while row is between 0 and h - 1, and is passed over otherwise.
    int w = 0, h = 0, x = 0, y = 0, row = -1;
    Bytes cell;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "FONT_ASCENT") {
            words >> font_ascent;
        } else if (key == "ENCODING") {
            words >> code;
        } else if (key == "BBX") {
            words >> w >> h >> x >> y;
        } else if (key == "BITMAP") {
            row = 0;
            // Starting from an all-zero cell leaves everything outside the glyph's box blank, and
            // keeps ink of the glyph before from showing through.
            cell.assign(d * static_cast<std::size_t>(n), 0);
        } else if (key == "ENDCHAR") {
            // Only a glyph with all its h rows is kept. One with a box of no height is complete at
            // once and becomes a blank cell, as 2121 does in small_bdf(). If a code comes twice,
            // the later glyph replaces the earlier.
            if (row == h) glyphs[code] = cell;
            row = -1;
        } else if (row >= 0 && row < h) {
            // h + y is the height of the glyph's top edge above the baseline, so the difference
            // from the ascent is the number of blank rows over it. For jiskan24, with ascent 22
            // and a box of 24 rows starting at -2, this is 22 - 22 = 0. A glyph 10 high at y 0 in
            // a font of ascent 14 would start at row 4.
            const int top = font_ascent - (h + y);
            const int cy = top + row;
            // Checked before any dot is set, since cy and cx are used as indexes into the cell.
            // The empty map that is returned also fails the size checks the tests make next.
            if (x < 0 || x + w > n || cy < 0 || cy >= n) {
                ADD_FAILURE() << "code " << code << " does not fit " << n << " dots: BBX " << w << " " << h << " " << x
                              << " " << y;
                return {};
            }
            for (int px = 0; px < w; ++px) {
                // Each hex digit holds four dots with the leftmost in its highest bit. Dot 5, for
                // example, is in digit 1 under the mask 8 >> 1 = 4.
                const int digit = std::stoi(line.substr(static_cast<std::size_t>(px / 4), 1), nullptr, 16);
                if (!(digit & (8 >> (px % 4)))) continue;
                const int cx = x + px;
                // The dot moves by the x offset, so source and target bits need not line up: dot 5
                // of a glyph with offset 3 has cx 8 and becomes bit 0x80 of the second byte of the
                // row.
                cell[static_cast<std::size_t>(cy) * d + static_cast<std::size_t>(cx / 8)] |=
                    static_cast<std::uint8_t>(0x80 >> (cx % 8));
            }
            ++row;
        }
    }
    return glyphs;
}

// Every record of a kfont file (records of `size` bytes, assigned order) is
// the glyph of its code, or blank where the font has none. `font_code` gives
// the font's code for a code of the file (a 1983 font read for 1978 has the
// characters of the 22 exchanged pairs at each other's codes).
void expect_records(const Bytes& kfont, const std::map<unsigned, Bytes>& glyphs, std::size_t size,
                    const std::function<std::uint16_t(std::uint16_t)>& font_code = nullptr) {
    // A wrong size ends the check here, so the slices below stay inside the file. The assertion
    // leaves only this function, and the calling test continues.
    ASSERT_EQ(kfont.size(), 6802 * size);
    // Runs through all the ranges without being reset, because the records follow each other with
    // no gap where the codes have one. Code 222E is record 107 and the next assigned code, 2330,
    // is record 108.
    std::size_t n = 0;
    for (const fontfile::JisRange& range : fontfile::kAssignedRanges)
        for (std::uint16_t code = range.start; code <= range.end; code = fontfile::next_jis_code(code), ++n) {
            // An empty std::function tests false, so without a mapping the code is looked up as it
            // is. The mapping changes only where the glyph is sought, never which record is
            // examined.
            const auto found = glyphs.find(font_code ? font_code(code) : code);
            const Bytes expected = found == glyphs.end() ? Bytes(size, 0) : found->second;
            const Bytes got(kfont.begin() + static_cast<std::ptrdiff_t>(n * size),
                            kfont.begin() + static_cast<std::ptrdiff_t>((n + 1) * size));
            // Stops at the first difference. One record too many or too few shifts all that
            // follow, and would otherwise give thousands of failures.
            if (got != expected) {
                ADD_FAILURE() << "record " << n << " is not the glyph of " << std::hex << code;
                return;
            }
        }
}

// The BDF written by pcf2bdf and read by bdf_records() is the yardstick, so romdump's own reader
// is not measured against itself. The last part goes one step further and has ardith spread the
// packed records over the full grid.
TEST(RomdumpX11Font, GzipPcfPlainPcfAndBdfGiveTheSameFileAndArdithPlacesIt) {
    NEED_X11_FONT();
    TempDir dir;
    shell("gzip -dc " + sq(kJ78) + " > " + sq(dir / "j78.pcf"));
    shell(sq(kt_test::find_on_path("pcf2bdf")) + " -o " + sq(dir / "j78.bdf") + " " + sq(dir / "j78.pcf"));
    const std::map<unsigned, Bytes> glyphs = bdf_records(dir / "j78.bdf");
    // One glyph for each 1978 code. The lookups with at() below depend on it, as at() throws for a
    // code that is missing.
    ASSERT_EQ(glyphs.size(), 6802u);

    Bytes first;
    // Unset and empty mean the default font, the gzip-compressed PCF.
    const std::vector<std::optional<std::string>> fonts = {kJ78.string(), (dir / "j78.pcf").string(),
                                                           (dir / "j78.bdf").string(), std::nullopt, ""};
    // The five runs write the same kfont16 in the same folder, each replacing the one before. The
    // first result is kept and the others must equal it byte for byte.
    for (const auto& font : fonts) {
        SCOPED_TRACE(font ? "ROMDUMP_FONT=" + *font : "ROMDUMP_FONT unset");
        kt_test::RunResult r = romdump(dir.path(), font);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kRangeLines);
        EXPECT_EQ(r.err, "");
        const Bytes k = kt_test::read_bytes(dir / "kfont16");
        ASSERT_EQ(k.size(), kFileSize);
        if (first.empty()) first = k;
        EXPECT_TRUE(k == first);
    }
    // Every record is the font's glyph of its code, in the assigned order.
    EXPECT_EQ(record(first, 94), glyphs.at(0x2221));
    EXPECT_EQ(record(first, 108), glyphs.at(0x2330));
    // Fixed numbers that tie the order down without the range table: row 21 has 94 codes, so 2221
    // is record 94, and 14 more codes up to 222E put 2330 at 94 + 14 = 108.
    EXPECT_EQ(record(first, 453), glyphs.at(0x3021));
    EXPECT_EQ(record(first, 6801), glyphs.at(0x737E));
    // Walks the same table of ranges as expect_records(), but uses at(), since this font has to
    // hold a glyph for every code.
    std::size_t n = 0;
    for (const fontfile::JisRange& range : fontfile::kAssignedRanges)
        for (std::uint16_t code = range.start; code <= range.end; code = fontfile::next_jis_code(code), ++n)
            if (record(first, n) != glyphs.at(code)) {
                ADD_FAILURE() << "record " << n << " is not the glyph of " << std::hex << code;
                return;
            }

    // The range lines, saved to a file, make ardith put every glyph at its grid position.
    kt_test::write_text(dir / "kfont16.map", kRangeLines);
    // The file names given to ardith are relative, so the run has to start in the folder that
    // holds kfont16 and its map.
    kt_test::RunOptions options;
    options.cwd = dir.path();
    kt_test::RunResult a = kt_test::run_program(kt_test::program_path("ardith"),
                                                {"kfont16", "font16", "16", "-m", "-fkfont16.map"}, options);
    EXPECT_EQ(a.status, 0) << a.out;
    const Bytes grid = kt_test::read_bytes(dir / "font16");
    // The grid keeps a place for unassigned codes too. Rows 21 to 73 are 83 rows of 94 codes, 7802
    // places, of which 6802 have a glyph and 1000 must be blank.
    ASSERT_EQ(grid.size(), 7802 * kRecord);
    for (int index = 0; index < 7802; ++index) {
        // Goes from the position back to the code, so that places without an assigned code are
        // visited as well and are compared with a blank record.
        const std::uint16_t code = fontfile::code_at_grid_index(index);
        const auto found = glyphs.find(code);
        const Bytes expected = found == glyphs.end() ? Bytes(kRecord, 0) : found->second;
        if (record(grid, static_cast<std::size_t>(index)) != expected) {
            ADD_FAILURE() << "grid glyph " << index << " (code " << std::hex << code << ") is wrong";
            return;
        }
    }
}

// The font is encoded by Unicode while kfont16 is in JIS order, so a record can be right only if
// its JIS code was converted to the matching Unicode character.
TEST(RomdumpX11Font, GnuUnifontThroughIconv) {
    if (!fs::exists(kUnifont) || kt_test::find_on_path("pcf2bdf").empty())
        GTEST_SKIP() << "needs xfonts-unifont and pcf2bdf (the README's test command installs them)";
    TempDir dir;
    shell("gzip -dc " + sq(kUnifont) + " > " + sq(dir / "u.pcf") + " && " +
          sq(kt_test::find_on_path("pcf2bdf")) + " -o " + sq(dir / "u.bdf") + " " + sq(dir / "u.pcf"));
    kt_test::RunResult r = romdump(dir.path(), kUnifont.string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kRangeLines);
    EXPECT_EQ(r.err, "");
    const Bytes k = kt_test::read_bytes(dir / "kfont16");
    ASSERT_EQ(k.size(), kFileSize);
    // Unifont's kanji fill the cell as the X11 JIS fonts do: compare a few by
    // their Unicode characters. (Its narrow glyphs are checked by the unit tests.)
    std::ifstream in(dir / "u.bdf");
    // Collects a cut-down BDF text: the FONT_ASCENT line and five whole characters. That is all
    // bdf_records() needs, though it is not a complete font.
    std::string bdf_only_cjk, line;
    bool keep = false;
    std::string block;
    while (std::getline(in, line)) {
        // Without the ascent, bdf_records() would count from 0 and place every glyph too high,
        // outside the cell.
        if (line.rfind("FONT_ASCENT", 0) == 0) bdf_only_cjk += line + "\n";
        // Clearing before the line is added makes the block start with its own STARTCHAR, and
        // drops the font's header or the character before.
        if (line.rfind("STARTCHAR", 0) == 0) block.clear();
        block += line + "\n";
        if (line.rfind("ENCODING ", 0) == 0) {
            const unsigned u = static_cast<unsigned>(std::stoul(line.substr(9)));
            // The code is known only after STARTCHAR has gone by, so the lines are gathered first
            // and the decision waits in `keep` until ENDCHAR.
            keep = u == 0x4E9C || u == 0x8155 || u == 0x9FA0 || u == 0x3042 || u == 0x9C3A;
        }
        if (line == "ENDCHAR" && keep) bdf_only_cjk += block;
    }
    kt_test::write_text(dir / "cjk.bdf", bdf_only_cjk);
    const std::map<unsigned, Bytes> glyphs = bdf_records(dir / "cjk.bdf");
    // Guards the at() calls below, and shows that each of the five characters was present,
    // complete and within the 16-dot cell.
    ASSERT_EQ(glyphs.size(), 5u);
    EXPECT_EQ(record(k, 453), glyphs.at(0x4E9C));   // JIS 3021
    EXPECT_EQ(record(k, 3417), glyphs.at(0x8155));  // JIS 4F53, the last of range 11
    EXPECT_EQ(record(k, 6801), glyphs.at(0x9FA0));  // JIS 737E
    EXPECT_EQ(record(k, 171), glyphs.at(0x3042));   // JIS 2422, hiragana a
    EXPECT_EQ(record(k, 471), glyphs.at(0x9C3A));   // JIS 3033 meant 鰺 in 1978 (鯵 from 1983 on)
}

const fs::path kMisc = "/usr/share/fonts/X11/misc";

// A bitmap font of the X11 misc folder as BDF (by pcf2bdf), or empty when
// the font or pcf2bdf is missing.
fs::path x11_bdf(const TempDir& dir, const std::string& name) {
    // The .pcf and .bdf files are written to `dir`. Tests that list the folder romdump ran in
    // therefore use another folder for these.
    const fs::path pcf = kMisc / (name + ".pcf.gz");
    if (!fs::exists(pcf) || kt_test::find_on_path("pcf2bdf").empty()) return {};
    const fs::path bdf = dir / (name + ".bdf");
    const std::string command = "gzip -dc " + sq(pcf) + " > " + sq(dir / (name + ".pcf")) + " && " +
                                sq(kt_test::find_on_path("pcf2bdf")) + " -o " + sq(bdf) + " " +
                                sq(dir / (name + ".pcf"));
    // A failed conversion gives an empty path just as a missing font does, and the callers skip
    // their test for both.
    if (std::system(command.c_str()) != 0) return {};
    return bdf;
}

// Like romdump(), with the cell size in dots passed as text in ROMDUMP_SIZE. ROMDUMP_JIS is not
// set here, and the tests then expect the records and range lines of 1978.
kt_test::RunResult romdump_at(const fs::path& dir, const std::string& font, const std::string& size) {
    kt_test::RunOptions options;
    options.cwd = dir;
    options.env["ROMDUMP_FONT"] = font;
    options.env["ROMDUMP_SIZE"] = size;
    return kt_test::run_program(kt_test::program_path("romdump"), {}, options);
}

// bdf_records() computes the expected cells from the font's own boxes and ascent, for the same
// cell size that romdump is given. A mistake in placing rows or columns shows as a differing
// record.
TEST(RomdumpX11Font, BitmapFontsAtTheirOwnSizeArePlacedByTheirMetrics) {
    // jiskan24 (xfonts-base): 24-dot glyphs, ascent 22; k14: 14-dot glyphs,
    // ascent 12, at 14 dots and in the 16-dot cell, where the font's ascent
    // line is the top of the cell and its glyphs sit at the top left, with
    // a warning. Both are fonts of 1983, read for 1978.
    struct Case {
        const char* font;
        int n;
    };
    // k14 appears twice to tell the font's size from the cell's: at 14 dots it fills the cell, at
    // 16 it leaves two rows and two columns over.
    const std::vector<Case> cases = {{"jiskan24", 24}, {"k14", 14}, {"k14", 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.font) + " at " + std::to_string(c.n));
        TempDir dir;
        const fs::path bdf = x11_bdf(dir, c.font);
        // The skip leaves the whole test, not just this case, so cases after a missing font are
        // not run either.
        if (bdf.empty()) GTEST_SKIP() << "needs xfonts-base and pcf2bdf (the README's test command installs them)";
        const std::map<unsigned, Bytes> glyphs = bdf_records(bdf, c.n);
        // At least, not exactly: a font of 1983 also has codes that 1978 lacks. They are never
        // looked up, because expect_records() walks only the 1978 codes.
        ASSERT_GE(glyphs.size(), 6802u);
        const kt_test::RunResult r = romdump_at(dir.path(), (kMisc / (std::string(c.font) + ".pcf.gz")).string(),
                                                std::to_string(c.n));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kRangeLines);
        // The font has a glyph for every code.
        EXPECT_EQ(r.err, c.n == 16 ? "romdump: the font's glyphs are at most 14 by 14 dots, smaller than the 16-dot "
                                     "cell; they stand at its top left\n"
                                   : "");
        const std::string name = c.n == 16 ? "kfont16" : "kfont" + std::to_string(c.n);
        const Bytes kfont = kt_test::read_bytes(dir / name);
        // Has to equal the cell size bdf_records() uses, bytes per row times rows: 3 * 24 = 72 for
        // 24 dots, 2 * 14 = 28 for 14 and 2 * 16 = 32 for 16.
        const std::size_t size = static_cast<std::size_t>(fontfile::glyph_size(c.n, c.n));
        // The font is of 1983 but the file is in the order of 1978, so for the 22 exchanged pairs
        // the glyph is sought at the partner's code. Other codes map to themselves.
        expect_records(kfont, glyphs, size, kt_test::other_of_pair);
        if (c.n == 16) {
            // The bottom two rows and the right two columns of every record are blank.
            for (std::size_t at = 0; at < kfont.size(); at += 2) {
                // Two bytes make a row, so bytes 28 to 31 of each 32-byte record are rows 14 and
                // 15. In the rows above, the mask 0x03 on the second byte picks out columns 14 and
                // 15.
                const bool bottom = at % 32 >= 28;
                if ((bottom && (kfont[at] || kfont[at + 1])) || (kfont[at + 1] & 0x03)) {
                    ADD_FAILURE() << "ink outside the top left 14 by 14 dots at byte " << at;
                    break;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The editions: the X11 fonts of 1978 (j78-16), 1983 (jiskan16) and 1990
// (j90-16) are each other's oracles, and JIS X 0213's plane 1
// (jiskan16-2004-1, xfonts-jisx0213) is a font of 1990.

// The range lines that 1983 and 1990 add after the twelve of 1978.
const std::string kRangeLines1983 = kRangeLines +
                                    "6802 8762 8769 \n6810 8778 8784 \n6817 8796 8810 \n6832 8818 8825 \n"
                                    "6840 8830 8830 \n6841 10273 10304 \n6873 29729 29732 \n";
// Each line gives the first record, the first code and the last code, in decimal. The counts
// chain: 8762 to 8769 are 8 codes, so the next line starts at 6802 + 8 = 6810. The last line is
// the only one that differs from 1983: it ends at 29734 (7426) and not at 29732 (7424), which
// makes 6879 records against 6877.
const std::string kRangeLines1990 = kRangeLines +
                                    "6802 8762 8769 \n6810 8778 8784 \n6817 8796 8810 \n6832 8818 8825 \n"
                                    "6840 8830 8830 \n6841 10273 10304 \n6873 29729 29734 \n";

// Pairs a font file's name, without its .pcf.gz, with the edition whose code assignments it
// follows.
struct EditionFont {
    const char* name;
    fontfile::JisEdition edition;
};
// The first three also serve as oracles, one for each edition. The fourth is only read, as a
// second font with the assignments of 1990.
const std::vector<EditionFont> kEditionFonts = {{"j78-16", fontfile::JisEdition::jis1978},
                                                {"jiskan16", fontfile::JisEdition::jis1983},
                                                {"j90-16", fontfile::JisEdition::jis1990},
                                                {"jiskan16-2004-1", fontfile::JisEdition::jis1990}};

// The edition goes to romdump as its year in ROMDUMP_JIS. It says how the output is to be read,
// and need not be the edition of the font.
kt_test::RunResult romdump_jis(const fs::path& dir, const fs::path& font, fontfile::JisEdition edition) {
    kt_test::RunOptions options;
    options.cwd = dir;
    options.env["ROMDUMP_FONT"] = font.string();
    options.env["ROMDUMP_JIS"] = std::to_string(fontfile::edition_year(edition));
    return kt_test::run_program(kt_test::program_path("romdump"), {}, options);
}

// The codes of an edition in the order of its file.
std::vector<std::uint16_t> edition_codes(fontfile::JisEdition edition) {
    // The place of a code in this list is its record number in kfont16, which is how the tests
    // below go from a record to its code.
    std::vector<std::uint16_t> codes;
    for (const fontfile::JisRange& r : fontfile::edition_ranges(edition))
        for (std::uint16_t c = r.start; c <= r.end; c = fontfile::next_jis_code(c)) codes.push_back(c);
    return codes;
}

// True when exactly one of the two is 1978. The pairs were exchanged between 1978 and 1983, so
// only going across that step moves a character; 1983 and 1990 have them at the same codes.
bool across_1978(fontfile::JisEdition a, fontfile::JisEdition b) {
    return (a == fontfile::JisEdition::jis1978) != (b == fontfile::JisEdition::jis1978);
}

// Reads each of the four fonts for each of the three editions, twelve runs in all. Every record is
// checked twice: exactly, against the font's own glyph for the character, and statistically,
// against the font that belongs to the edition asked for.
TEST(RomdumpJisEditions, TheX11FontsOfTheThreeEditionsAreEachOthersOracles) {
    TempDir fonts;
    std::map<std::string, std::map<unsigned, Bytes>> glyphs;
    for (const EditionFont& f : kEditionFonts) {
        const fs::path bdf = x11_bdf(fonts, f.name);
        if (bdf.empty()) GTEST_SKIP() << "needs xfonts-intl-japanese, xfonts-jisx0213 and pcf2bdf";
        glyphs[f.name] = bdf_records(bdf);
    }
    // The counts agree with the last range lines: 6873 + 4 = 6877 codes for 1983 and 6873 + 6 =
    // 6879 for 1990.
    ASSERT_EQ(glyphs["j78-16"].size(), 6802u);
    ASSERT_EQ(glyphs["jiskan16"].size(), 6877u);
    ASSERT_EQ(glyphs["j90-16"].size(), 6879u);
    const std::map<fontfile::JisEdition, const char*> oracle = {{fontfile::JisEdition::jis1978, "j78-16"},
                                                                {fontfile::JisEdition::jis1983, "jiskan16"},
                                                                {fontfile::JisEdition::jis1990, "j90-16"}};
    const Bytes blank(kRecord, 0);
    for (const auto& [asked, oracle_name] : oracle) {
        const std::vector<std::uint16_t> codes = edition_codes(asked);
        const std::map<unsigned, Bytes>& want = glyphs[oracle_name];
        for (const EditionFont& f : kEditionFonts) {
            SCOPED_TRACE(std::string(f.name) + " read for " + std::to_string(fontfile::edition_year(asked)));
            TempDir dir;
            const kt_test::RunResult r = romdump_jis(dir.path(), kMisc / (std::string(f.name) + ".pcf.gz"), asked);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, asked == fontfile::JisEdition::jis1978   ? kRangeLines
                             : asked == fontfile::JisEdition::jis1983 ? kRangeLines1983
                                                                      : kRangeLines1990);
            const Bytes kfont = kt_test::read_bytes(dir / "kfont16");
            ASSERT_EQ(kfont.size(), codes.size() * kRecord);
            const std::map<unsigned, Bytes>& have = glyphs[f.name];
            // Every record is the font's glyph of the character its code
            // means in the edition asked for, or blank where the font's own
            // edition has no such character, and those codes are reported.
            std::vector<std::uint16_t> lacking;
            // alike counts the records equal to the oracle's glyph at the same code, pairs_alike
            // those of them at a code of an exchanged pair, and pair_codes all such codes met.
            std::size_t alike = 0, pairs_alike = 0, pair_codes = 0;
            for (std::size_t k = 0; k < codes.size(); ++k) {
                const std::uint16_t code = codes[k];
                // The font's own code for the character. When a 1983 font is read for 1978, code
                // 3033 is looked up at its partner; when it is read for 1990, it stays 3033.
                const std::uint16_t own = across_1978(asked, f.edition) ? kt_test::other_of_pair(code) : code;
                // Asks about the font's own code in the font's own edition. The 1978 font read for
                // 1983 lacks the 75 codes beyond 6802, whose records must be blank.
                const bool in_font = fontfile::in_edition(own, f.edition);
                if (!in_font) lacking.push_back(code);
                const Bytes got = record(kfont, k);
                // The edition, not the map, decides whether a glyph is due. If the edition has the
                // code but the BDF gave no glyph for it, at() throws and the test fails, so no
                // blank record slips through.
                const Bytes expected = in_font ? have.at(own) : blank;
                if (got != expected) {
                    ADD_FAILURE() << "record " << k << " of code " << std::hex << code;
                    break;
                }
                // The oracle: where the two fonts draw the character alike.
                const auto o = want.find(code);
                // This looks up the asked code, not `own`: the oracle is a font of the edition
                // asked for, so its characters already stand at that edition's codes.
                if (o != want.end() && got == o->second) {
                    ++alike;
                    if (kt_test::other_of_pair(code) != code) ++pairs_alike;
                }
                pair_codes += kt_test::other_of_pair(code) != code;
            }
            // 22 pairs of two codes each. It shows that the loop met every pair, so that the count
            // of pairs_alike is out of 44.
            ASSERT_EQ(pair_codes, 44u);
            // Read for its own edition the font is compared with itself, so every record must
            // match and nothing may have moved.
            if (std::string(f.name) == oracle_name) {
                EXPECT_EQ(alike, codes.size());
            } else {
                // Most glyphs of the two fonts are alike, and so are most of
                // the 44 codes of the pairs, which no unmoved code would be.
                EXPECT_GT(alike, 5800u);
                EXPECT_GE(pairs_alike, 36u);
            }
            if (lacking.empty()) {
                EXPECT_EQ(r.err, "");
            } else {
                std::string named;
                // romdump names at most eight codes and counts the rest. The 1978 font read for
                // 1983 lacks 75, so eight names are followed by "and 67 more"; the 1983 font read
                // for 1990 lacks only 7425 and 7426, and both are named with no count after them.
                for (std::size_t i = 0; i < 8 && i < lacking.size(); ++i) {
                    // Holds the longest text with room to spare: a space, four hex digits and the
                    // closing zero are 6 bytes.
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "%s%04X", i ? " " : "", lacking[i]);
                    named += hex;
                }
                if (lacking.size() > 8) named += " and " + std::to_string(lacking.size() - 8) + " more";
                EXPECT_EQ(r.err, "romdump: the font has no glyph for " + std::to_string(lacking.size()) + " of the " +
                                     std::to_string(codes.size()) + " codes: " + named +
                                     "; their records are blank\n");
            }
        }
    }
}

// Follows one font through three programs: romdump packs the records, ardith spreads them over the
// grid using the printed range lines, and sorbel packs the grid font and unpacks it again. Each
// step uses the files of the step before, so a failed run ends the test with an assertion.
TEST(RomdumpJisEditions, TheSameFontUnderEveryEditionAndTheRoadThroughArdithAndSorbel) {
    NEED_X11_FONT();
    struct Case {
        const char* font;
        fontfile::JisEdition edition;
        std::vector<std::string> count;  // sorbel's glyph count option
        std::size_t glyphs;              // of the grid-order font
    };
    // The count option is a plus sign and a difference from 7806, which needs no option: "+-4"
    // stands with 7802 and "+2" with 7808. The grid of 1978 ends at 737E; the codes 7421 to 7424
    // add 4 places, and 7425 and 7426 two more.
    const std::vector<Case> cases = {{"j78-16", fontfile::JisEdition::jis1978, {"+-4"}, 7802},
                                     {"jiskan16", fontfile::JisEdition::jis1983, {}, 7806},
                                     {"j90-16", fontfile::JisEdition::jis1990, {"+2"}, 7808}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font);
        TempDir dir;
        const kt_test::RunResult r = romdump_jis(dir.path(), kMisc / (std::string(c.font) + ".pcf.gz"), c.edition);
        ASSERT_EQ(r.status, 0);
        // The map is what romdump has just printed and not an expected text, so the test covers
        // the output of one program as the input of the next.
        kt_test::write_text(dir / "kfont16.map", r.out);
        kt_test::RunOptions in_dir;
        in_dir.cwd = dir.path();
        ASSERT_EQ(kt_test::run_program(kt_test::program_path("ardith"),
                                       {"kfont16", "font16", "16", "-m", "-fkfont16.map"}, in_dir)
                      .status,
                  0);
        const Bytes font = kt_test::read_bytes(dir / "font16");
        // Must hold before the loop below, which reads from the grid font through iterators that
        // do no range check.
        ASSERT_EQ(font.size(), c.glyphs * kRecord);
        // Every code of the edition at its grid position.
        const Bytes kfont = kt_test::read_bytes(dir / "kfont16");
        const std::vector<std::uint16_t> codes = edition_codes(c.edition);
        for (std::size_t k = 0; k < codes.size(); ++k) {
            // The same glyph has two positions. Code 3021 is record 453 of kfont16, at byte 14496,
            // but fifteen full rows of 94 after 2121 in the grid, so index 1410 at byte 45120.
            const std::size_t at = static_cast<std::size_t>(fontfile::grid_index(codes[k])) * kRecord;
            ASSERT_TRUE(std::equal(font.begin() + static_cast<std::ptrdiff_t>(at),
                                   font.begin() + static_cast<std::ptrdiff_t>(at + kRecord),
                                   kfont.begin() + static_cast<std::ptrdiff_t>(k * kRecord)))
                << std::hex << codes[k];
        }
        std::vector<std::string> make = {"font16", "font16.pk", "16", "16"};
        std::vector<std::string> back = {"font16.pk", "font16.back", "r", "-"};
        // Packing and unpacking get the same count option, as both have to agree on the number of
        // glyphs.
        make.insert(make.end(), c.count.begin(), c.count.end());
        back.insert(back.end(), c.count.begin(), c.count.end());
        ASSERT_EQ(kt_test::run_program(kt_test::program_path("sorbel"), make, in_dir).status, 0);
        ASSERT_EQ(kt_test::run_program(kt_test::program_path("sorbel"), back, in_dir).status, 0);
        EXPECT_TRUE(kt_test::read_bytes(dir / "font16.back") == font);
    }
}

// A 24-dot font is asked for at 20 dots, at 16 and with an empty ROMDUMP_SIZE, which means 16. The
// first glyph is already too large, and the empty folder afterwards shows that no kfont16, whole
// or partial, was left behind.
TEST(RomdumpX11Font, ABitmapFontLargerThanTheCellIsRefusedWithItsGlyphSize) {
    const fs::path font = kMisc / "jiskan24.pcf.gz";
    if (!fs::exists(font)) GTEST_SKIP() << "needs xfonts-base (the README's test command installs it)";
    for (const char* size : {"20", "16", ""}) {
        SCOPED_TRACE(size);
        // The size as the message names it: an empty setting is reported as the 16 dots it stands
        // for.
        const std::string cell = *size ? size : "16";
        kt_test::CliExpectation c{{}, nullptr, std::nullopt, "",
                                  "romdump: font " + font.string() +
                                      ": the glyph of code 2121 is 24 by 24 dots at 0, 22 against the font's ascent "
                                      "22, which does not fit a " + cell + " by " + cell + " cell\n",
                                  1, [](const fs::path& d) { EXPECT_EQ(kt_test::list_folder(d), ""); }};
        const kt_test::Environment env = {{"ROMDUMP_FONT", font.string()}, {"ROMDUMP_SIZE", std::string(size)}};
        kt_test::expect_cli_case(kt_test::program_path("romdump"), c, env);
    }
}

// Takes the ENCODING of code 3021 out of an otherwise good font. The character must be reported by
// name and position; the run may not pass over it, nor give the glyph the code of the character
// before.
TEST(RomdumpX11Font, ABdfCharacterWithoutItsEncodingMakesTheFontDamaged) {
    TempDir fonts;
    const fs::path bdf = x11_bdf(fonts, "j78-16");
    if (bdf.empty()) GTEST_SKIP() << "needs xfonts-intl-japanese and pcf2bdf";
    std::string text = kt_test::read_text(bdf);
    // The newline in the search text keeps a longer number that begins with 12321 from matching.
    const std::size_t at = text.find("ENCODING 12321\n");
    ASSERT_NE(at, std::string::npos);
    text.erase(at, std::string("ENCODING 12321\n").size());
    // Searches backwards from the removed line for the start of the same character. "STARTCHAR "
    // is 10 characters long, so the name runs from start + 10 to the end of that line.
    const std::size_t start = text.rfind("STARTCHAR", at);
    const std::string name = text.substr(start + 10, text.find('\n', start) - start - 10);
    // Counts the newlines before STARTCHAR and adds 1, as lines are numbered from 1. The removed
    // line comes after it, so taking it out does not change this number.
    const std::size_t line = static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(start), '\n')) + 1;
    kt_test::write_text(fonts / "damaged.bdf", text);
    // Run with and without an earlier kfont16: a refused font must neither create the file nor
    // alter one that is there.
    for (bool old : {false, true}) {
        SCOPED_TRACE(old ? "with a kfont16" : "without a kfont16");
        kt_test::CliExpectation c{{},
                                  [old](const fs::path& d) {
                                      if (old) kt_test::write_text(d / "kfont16", "an older kfont16");
                                  },
                                  std::nullopt,
                                  "",
                                  "romdump: font " + (fonts / "damaged.bdf").string() + ": BDF line " +
                                      std::to_string(line) + ": the character " + name + " has no ENCODING\n",
                                  1,
                                  [old](const fs::path& d) {
                                      EXPECT_EQ(kt_test::list_folder(d), old ? "kfont16" : "");
                                      if (old) {
                                          EXPECT_EQ(kt_test::read_text(d / "kfont16"), "an older kfont16");
                                      }
                                  }};
        const kt_test::Environment env = {{"ROMDUMP_FONT", (fonts / "damaged.bdf").string()}};
        kt_test::expect_cli_case(kt_test::program_path("romdump"), c, env);
    }
}

// A lone --help or --version is one of the suite's conventions (see the
// robustness tests).
TEST(Romdump, ALoneFileArgumentIsTheFontAndAnyOtherArgumentIsAUsageError) {
    TempDir fonts;
    kt_test::write_text(fonts / "f.bdf", small_bdf());
    fs::create_directory(fonts / "folder");
    // A real font under a name that looks like an option. Copied into the folder of each run, it
    // shows that "-h" is refused even though a file of that name is there to be read.
    kt_test::write_text(fonts / "-h", small_bdf());
    std::string usage;
    {
        const kt_test::RunResult help = kt_test::run_program(kt_test::program_path("romdump"), {"--help"});
        // The expected text is taken from romdump itself: what --help prints on standard output
        // must appear unchanged on standard error for each usage error.
        usage = help.out;
    }
    ASSERT_EQ(usage.rfind("Usage: romdump [font_file]\n", 0), 0u);
    const auto in_fonts = [&](const char* name) { return (fonts / name).string(); };
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    // An argument counts as a font only if it is alone and names an existing file that is not a
    // folder. A name of no file is therefore a usage error here, while the same name in
    // ROMDUMP_FONT is reported as a font that cannot be opened.
    const std::vector<Case> usage_cases = {
        {"an unknown option", {"--bogus"}},
        {"--help with more", {"--help", "x"}},
        {"two fonts", {in_fonts("f.bdf"), in_fonts("f.bdf")}},
        {"a name of no file", {in_fonts("none.bdf")}},
        {"a folder", {in_fonts("folder")}},
        {"-h, also the name of a file in the folder", {"-h"}},
        {"an empty argument", {""}},
    };
    for (const Case& c : usage_cases) {
        SCOPED_TRACE(c.what);
        for (bool old : {false, true}) {
            kt_test::CliExpectation e{c.args,
                                      [old, &fonts](const fs::path& d) {
                                          if (old) kt_test::write_text(d / "kfont16", "an older kfont16");
                                          fs::copy_file(fonts / "-h", d / "-h");
                                      },
                                      std::nullopt,
                                      "",
                                      usage,
                                      1,
                                      [old](const fs::path& d) {
                                          EXPECT_EQ(kt_test::list_folder(d), old ? "-h kfont16" : "-h");
                                          if (old) {
                                              EXPECT_EQ(kt_test::read_text(d / "kfont16"), "an older kfont16");
                                          }
                                      }};
            // ROMDUMP_FONT names a good font throughout. A run that ignored the bad argument would
            // succeed and write kfont16, so the expectations would catch it.
            kt_test::expect_cli_case(kt_test::program_path("romdump"), e, {{"ROMDUMP_FONT", in_fonts("f.bdf")}});
        }
    }
    // A lone file is the font, in place of ROMDUMP_FONT (which names no file here).
    TempDir dir;
    kt_test::RunOptions options;
    options.cwd = dir.path();
    // With the variable naming no file, the run can succeed only if the argument takes its place.
    options.env["ROMDUMP_FONT"] = in_fonts("none.bdf");
    const kt_test::RunResult r = kt_test::run_program(kt_test::program_path("romdump"), {in_fonts("f.bdf")}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kRangeLines);
    EXPECT_EQ(r.err, kMissing);
    TempDir by_variable;
    const kt_test::RunResult v = romdump(by_variable.path(), in_fonts("f.bdf"));
    EXPECT_EQ(v.out, kRangeLines);
    // The font given as an argument and the same font given by the variable must lead to the same
    // bytes.
    EXPECT_TRUE(kt_test::read_bytes(dir / "kfont16") == kt_test::read_bytes(by_variable / "kfont16"));
}

// ---------------------------------------------------------------------------

TEST(Romdump, StandardInputHoldsNoKey) {
    TempDir dir;
    kt_test::write_text(dir / "f.bdf", small_bdf());
    kt_test::RunResult full = romdump(dir.path(), "f.bdf");
    ASSERT_EQ(full.status, 0);
    EXPECT_EQ(full.err, kMissing);
    const Bytes whole = kt_test::read_bytes(dir / "kfont16");
    ASSERT_EQ(whole.size(), kFileSize);
    // Sixteen words of two bytes, one for each row, in the alternating pattern of small_bdf().
    // This pins the byte order inside a row and the order of the rows.
    EXPECT_EQ(record(whole, 94), Bytes(kt_test::hex(std::string(8, ' ') + "0ff0 f00f 0ff0 f00f 0ff0 f00f 0ff0 f00f "
                                                                         "0ff0 f00f 0ff0 f00f 0ff0 f00f 0ff0 f00f")));
    EXPECT_EQ(record(whole, 453), record(whole, 94));
    EXPECT_EQ(record(whole, 95), Bytes(kRecord, 0));  // 2222: not in the font

    // Keys are read at the terminal, never from a script's data on standard
    // input: without a terminal the run is whole, whatever standard input holds.
    for (const std::string& input : {std::string("x"), std::string("q\n"), std::string()}) {
        // The file is overwritten before each run, so equality afterwards proves that this run
        // wrote it and not the one before.
        kt_test::write_text(dir / "kfont16", "old");
        kt_test::RunResult r = romdump(dir.path(), "f.bdf", input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kRangeLines);
        EXPECT_EQ(r.err, kMissing);
        EXPECT_EQ(kt_test::read_bytes(dir / "kfont16"), whole) << input;
    }
}

// Runs romdump with a terminal (a pseudo-terminal) as standard input, with
// `typed` typed before it starts; in the foreground process group of the
// terminal, or in a background one.
struct TerminalRun {
    // Stays -1 when there is no pseudo-terminal or when the process was ended by a signal, so it
    // never equals an exit status.
    int status = -1;
    bool restored = false;  // the terminal's settings afterwards are those from before
    std::string out;
};

TerminalRun run_at_terminal(const fs::path& dir, const std::string& typed, bool background = false) {
    TerminalRun result;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return result;
    }
    termios before{};
    tcgetattr(slave, &before);
    // Typing into the master side before the fork leaves the bytes waiting in the terminal's
    // input, so they are there whenever romdump first looks and the result does not depend on
    // timing.
    if (!typed.empty()) {
        EXPECT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    }
    const std::string program = kt_test::program_path("romdump");
    const std::string out = (dir / "out.txt").string();
    const pid_t pid = fork();
    if (pid == 0) {
        // The order matters: only a session leader without a controlling terminal can take one, so
        // setsid() comes before TIOCSCTTY. The child's process group then becomes the foreground
        // group of the pseudo-terminal.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Both outputs share one open file and so one write position. Range lines and messages
        // follow each other in it and do not overwrite each other.
        dup2(fd, 1);
        dup2(fd, 2);
        close(master);
        // From here on failures leave with _exit(), which runs none of the exit handlers and
        // flushes none of the buffers this child inherited from the test program. The codes 124 to
        // 127 tell the cases apart.
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("ROMDUMP_FONT", "f.bdf", 1);
        // A second fork is needed here: the first child stays behind as session leader in the
        // foreground group, while the second becomes the background job.
        if (background) {
            const pid_t job = fork();
            if (job == 0) {
                // Gives the job a process group of its own, which is not the terminal's foreground
                // group. By default the system stops such a process when it reads from the
                // terminal or changes its settings.
                setpgid(0, 0);
                execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            int job_status = 0;
            // WUNTRACED makes waitpid() return for a stopped job too. Without it a job stopped for
            // touching the terminal would be waited for until the deadline.
            waitpid(job, &job_status, WUNTRACED);
            if (WIFSTOPPED(job_status)) {  // stopped for touching the terminal
                kill(job, SIGKILL);
                _exit(125);
            }
            _exit(WIFEXITED(job_status) ? WEXITSTATUS(job_status) : 124);
        }
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int wstatus = 0;
    // Polls every 5 milliseconds and gives up after a minute, so a romdump that sits waiting for a
    // key fails the test and does not hang it. After the kill the child is still waited for, so
    // that it does not stay behind as a zombie.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid, &wstatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            ADD_FAILURE() << "romdump did not end";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    termios after{};
    // The test keeps its own slave descriptor open until this point, so the settings can still be
    // read after romdump has gone. Compared are the local and input flags and the VMIN and VTIME
    // values, which together govern how keys are read.
    tcgetattr(slave, &after);
    result.restored = after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag &&
                      after.c_cc[VMIN] == before.c_cc[VMIN] && after.c_cc[VTIME] == before.c_cc[VTIME];
    close(slave);
    close(master);
    result.out = kt_test::read_text(dir / "out.txt");
    return result;
}

// The three runs share a folder, and the sizes 217664, 32 and 217664 show that each run put its
// own kfont16 in place of the last.
TEST(Romdump, AKeyAtTheTerminalStopsTheRunAndTheTerminalIsRestored) {
    TempDir dir;
    kt_test::write_text(dir / "f.bdf", small_bdf());
    // No key: the whole run.
    TerminalRun r = run_at_terminal(dir.path(), "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kRangeLines + kMissing);
    EXPECT_TRUE(r.restored);
    EXPECT_EQ(fs::file_size(dir / "kfont16"), kFileSize);
    // A key typed (without Enter): the first record only.
    r = run_at_terminal(dir.path(), "q");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0 8481 8750 \n");
    EXPECT_TRUE(r.restored);
    EXPECT_EQ(fs::file_size(dir / "kfont16"), kRecord);
    // In the background the terminal is left alone and its keys belong to
    // the foreground: the whole run.
    r = run_at_terminal(dir.path(), "q\n", true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kRangeLines + kMissing);
    EXPECT_TRUE(r.restored);
    EXPECT_EQ(fs::file_size(dir / "kfont16"), kFileSize);
}

// ---------------------------------------------------------------------------
// Failures: the font is read and checked before "kfont16" is touched.

void patch32(Bytes& b, std::size_t at, std::uint32_t v) {  // least significant byte first, as in the table of contents
    // The bytes from at to at + 3 must lie inside b. The value 0x7FFFFFF0 is stored as F0 FF FF
    // 7F.
    for (int k = 0; k < 4; ++k) b[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
}
// Finds a table's entry in the table of contents of a PCF file: a 4-byte mark, the number of
// tables, then 16 bytes for each with type, format, size and offset. The offset is therefore at +
// 12 of the returned position. Only the lowest byte of the count and of the type is compared, so
// it serves for fewer than 256 tables and small type numbers.
std::size_t table_entry(const Bytes& pcf, std::uint32_t type) {
    for (std::size_t k = 0; k < pcf[4]; ++k)
        if (pcf[8 + 16 * k] == type) return 8 + 16 * k;
    // 0 means not found. It cannot be mistaken for an entry, as the first one starts at byte 8.
    return 0;
}

// Each case damages one thing in a good font or names a file that is no usable font. The older
// kfont16 put in the folder first must still be there unchanged, beside status 1 and the exact
// message.
TEST(Romdump, BadFontsEndTheRunBeforeKfont16IsTouched) {
    NEED_X11_FONT();
    TempDir fonts;
    shell("gzip -dc " + sq(kJ78) + " > " + sq(fonts / "j78.pcf"));
    shell(sq(kt_test::find_on_path("pcf2bdf")) + " -o " + sq(fonts / "j78.bdf") + " " + sq(fonts / "j78.pcf"));
    const Bytes pcf = kt_test::read_bytes(fonts / "j78.pcf");
    const Bytes gz = kt_test::read_bytes(kJ78);
    const std::string bdf = kt_test::read_text(fonts / "j78.bdf");

    struct Case {
        const char* what;
        std::string font;                              // ROMDUMP_FONT, relative to the folder
        std::function<void(const fs::path&)> setup;   // writes the font
        std::string err;
    };
    // Captures by value, because the function it returns is called long after the arguments are
    // gone.
    auto bytes_file = [](const std::string& name, Bytes b) {
        return [name, b](const fs::path& d) { kt_test::write_bytes(d / name, b); };
    };
    auto text_file = [](const std::string& name, std::string s) {
        return [name, s](const fs::path& d) { kt_test::write_text(d / name, s); };
    };
    Bytes metrics_far = pcf;
    // Type 4 is the metrics table. Only its offset in the table of contents changes, to a place
    // far beyond the file; the table itself stays as it was.
    patch32(metrics_far, table_entry(pcf, 4) + 12, 0x7FFFFFF0);
    Bytes glyphs_absurd = pcf;  // compressed metrics: a 16-bit count of 65535
    {
        // Puts the table's offset together from its three lowest bytes, enough for files below 16
        // MB. The shifts bind tighter than the | between them.
        const std::size_t at = pcf[table_entry(pcf, 4) + 12] | pcf[table_entry(pcf, 4) + 13] << 8 |
                               pcf[table_entry(pcf, 4) + 14] << 16;
        // Compressed metrics begin with a 4-byte format and then a 2-byte count. Setting both
        // bytes to FF gives 65535 whichever byte order the table uses.
        glyphs_absurd[at + 4] = 0xFF;
        glyphs_absurd[at + 5] = 0xFF;
    }
    std::string bdf_box = bdf;
    // The inner search finds the character of code 3021 and the outer one the first box after it,
    // so only that glyph is changed. 14 is the length of the text replaced. The new top edge is
    // 9999 - 2 = 9997, the number in the expected message.
    bdf_box.replace(bdf_box.find("BBX 16 16 0 -2", bdf_box.find("ENCODING 12321")), 14, "BBX 9999 9999 0 -2");
    const std::vector<Case> cases = {
        {"no such font", "none.pcf", nullptr, "romdump: font none.pcf: cannot open it: No such file or directory\n"},
        {"a folder", "sub", [](const fs::path& d) { fs::create_directory(d / "sub"); },
         "romdump: font sub: cannot read it: Is a directory\n"},
        {"an empty file", "e.pcf", bytes_file("e.pcf", {}), "romdump: font e.pcf: not a BDF or PCF font\n"},
        {"a PCF cut short", "cut.pcf", bytes_file("cut.pcf", Bytes(pcf.begin(), pcf.begin() + 300000)),
         "romdump: font cut.pcf: the bitmaps table is cut short or its counts exceed it\n"},
        {"a PCF whose table lies past the end", "far.pcf", bytes_file("far.pcf", metrics_far),
         "romdump: font far.pcf: the metrics table lies past the end of the file\n"},
        {"a PCF with an absurd glyph count", "count.pcf", bytes_file("count.pcf", glyphs_absurd),
         "romdump: font count.pcf: the metrics table is cut short or its counts exceed it\n"},
        {"a gzip file cut short", "cut.pcf.gz", bytes_file("cut.pcf.gz", Bytes(gz.begin(), gz.begin() + 100000)),
         "romdump: font cut.pcf.gz: gzip: the compressed data is cut short\n"},
        {"a BDF cut short", "cut.bdf", text_file("cut.bdf", bdf.substr(0, bdf.size() / 2)),
         "romdump: font cut.bdf: the BDF font ends inside a character\n"},
        {"a BDF with an absurd bounding box", "box.bdf", text_file("box.bdf", bdf_box),
         "romdump: font box.bdf: the glyph of code 3021 is 9999 by 9999 dots at 0, 9997 against the font's "
         "ascent 14, which does not fit a 16 by 16 cell\n"},
        {"a font of another character set", "/usr/share/fonts/X11/misc/a18rk.pcf.gz", nullptr,
         "romdump: font /usr/share/fonts/X11/misc/a18rk.pcf.gz: its character set is JISX0201.1976-0; romdump "
         "reads JISC6226, JISX0208, JISX0213 plane 1 and ISO10646-1 fonts\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto setup = c.setup;
        kt_test::CliExpectation e{{},
                                  [setup](const fs::path& d) {
                                      kt_test::write_text(d / "kfont16", "an older kfont16");
                                      // The cases that name a font outside the folder, or none at
                                      // all, have an empty function here, and calling that would
                                      // throw.
                                      if (setup) setup(d);
                                  },
                                  std::nullopt,
                                  "",
                                  c.err,
                                  1,
                                  [](const fs::path& d) {
                                      EXPECT_EQ(kt_test::read_text(d / "kfont16"), "an older kfont16");
                                  }};
        const kt_test::Environment env = {{"ROMDUMP_FONT", c.font}};
        kt_test::expect_cli_case(kt_test::program_path("romdump"), e, env);
    }
}

TEST(Romdump, OutputFailures) {
    struct Case {
        const char* what;
        // Empty for exactly one case, the one that loses the range lines; the loop below
        // recognises that case by it.
        std::function<void(const fs::path&)> setup;
        std::string font;
        std::string out, err;
        int status;
        std::string left;  // what the folder holds afterwards
    };
    const std::vector<Case> cases = {
        {"kfont16 cannot be created", [](const fs::path& d) { fs::create_directory(d / "kfont16"); }, "f.bdf", "",
         kCannotOpen, 1, "f.bdf kfont16"},
        {"kfont16 cannot be created in a missing folder",
         [](const fs::path& d) { fs::create_symlink(d / "no" / "such", d / "kfont16"); }, "f.bdf", "", kCannotOpen, 1,
         "f.bdf kfont16"},
        {"the disk is full", [](const fs::path& d) { fs::create_symlink("/dev/full", d / "kfont16"); }, "f.bdf",
         kRangeLines, "romdump: cannot write kfont16: No space left on device\n", 1, "f.bdf kfont16"},
        {"the font is kfont16 itself",
         [](const fs::path& d) { fs::copy_file(d / "f.bdf", d / "kfont16"); }, "kfont16", "",
         "romdump: the font kfont16 is the output file kfont16; it is left as it is\n", 1, "f.bdf kfont16"},
        // The range lines are what ardith needs next: losing them is a
        // failure, though kfont16 is whole.
        {"the range lines cannot be written", nullptr, "f.bdf", "", "", 1, "f.bdf kfont16 out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every other case needs something special at the name kfont16, so a missing setup
        // identifies this one. It also needs a different command line and additional checks.
        const bool lost_lines = c.setup == nullptr;
        const auto setup = c.setup;
        kt_test::CliExpectation e{{},
                                  [setup](const fs::path& d) {
                                      // Comes before the case's own setup, since one of them
                                      // copies f.bdf to kfont16.
                                      kt_test::write_text(d / "f.bdf", small_bdf());
                                      if (setup) setup(d);
                                  },
                                  std::nullopt,
                                  c.out,
                                  c.err,
                                  c.status,
                                  [c, lost_lines](const fs::path& d) {
                                      EXPECT_EQ(kt_test::list_folder(d), c.left);
                                      if (c.font == "kfont16") {
                                          EXPECT_EQ(kt_test::read_text(d / "kfont16"), small_bdf());
                                      }
                                      // Standard error went to the file "out", so its text is
                                      // checked here and the expected err of the case is empty.
                                      // The missing glyphs are reported first, then the lost
                                      // output.
                                      if (lost_lines) {
                                          EXPECT_EQ(fs::file_size(d / "kfont16"), kFileSize);
                                          EXPECT_EQ(kt_test::read_text(d / "out"),
                                                    kMissing + "romdump: cannot write to standard output\n");
                                      }
                                  }};
        std::string program = kt_test::program_path("romdump");
        if (lost_lines) {
            // The shell is there only for the redirections: writing to /dev/full fails as on a
            // full disk. exec puts romdump in the shell's place, so the status seen is romdump's
            // own.
            e.args = {"-c", "exec '" + program + "' > /dev/full 2> out"};
            program = "/bin/sh";
        }
        kt_test::expect_cli_case(program, e, {{"ROMDUMP_FONT", c.font}});
    }
}

// Under a file-size limit the write fails (and is reported, status 1, no
// signal), and an existing kfont16 stays as it was: the new one is written
// beside it and put in place only when whole.
TEST(Romdump, AFileSizeLimitLeavesTheOldKfont16AsItWas) {
    if (kt_test::find_on_path("prlimit").empty()) GTEST_SKIP() << "prlimit (util-linux) is missing";
    // Longer than the whole new file of 217664 bytes, and longer than the limit, so any writing
    // into it or shortening of it would show.
    const std::string old(300000, 'k');
    // prlimit sets the limit and then runs romdump under it. The 100000 bytes allowed are less
    // than half of the file to be written, so the failure comes in the middle. The folder listing
    // afterwards also shows that the unfinished new file was removed.
    kt_test::CliExpectation e{{"--fsize=100000", kt_test::program_path("romdump")},
                              [&old](const fs::path& d) {
                                  kt_test::write_text(d / "f.bdf", small_bdf());
                                  kt_test::write_text(d / "kfont16", old);
                              },
                              std::nullopt,
                              kRangeLines,
                              "romdump: cannot write kfont16: File too large\n",
                              1,
                              [&old](const fs::path& d) {
                                  EXPECT_EQ(kt_test::list_folder(d), "f.bdf kfont16");
                                  EXPECT_EQ(kt_test::read_text(d / "kfont16"), old);
                              }};
    kt_test::expect_cli_case(kt_test::find_on_path("prlimit"), e, {{"ROMDUMP_FONT", "f.bdf"}});
}

}  // namespace
