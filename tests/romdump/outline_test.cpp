// romdump on outline fonts: every record checked against FreeType's own
// monochrome rendering done from outside (python3-freetype), the whole road
// at 24 and 48 dots through ardith and sorbel and back, faces of a
// collection, codes the font lacks, and every setting or font that is refused.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "bytes.h"
#include "cli.h"
#include "fontfile/jis.h"
#include "../fontfile/swapped_pairs.h"
#include "messages.h"
#include "outline_source.h"

namespace {

using kt_test::Bytes;
using kt_test::TempDir;
namespace fs = std::filesystem;

const fs::path kMincho = "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf";
const fs::path kMinchoP = "/usr/share/fonts/opentype/ipafont-mincho/ipamp.ttf";  // proportional kana
const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";     // no kanji
const char kPython[] = "/usr/bin/python3";

// The codes a report names: up to eight, then how many more.
const std::string kCodeList = "[0-9A-F]{4}( [0-9A-F]{4}){0,7}( and [0-9]+ more)?";

using romdump_test::kCannotOpen;
using romdump_test::kRangeLines;

#define NEED_FONT(path)                                                                                   \
    do {                                                                                                  \
        if (!fs::exists(path)) GTEST_SKIP() << "needs " << (path) << " (the README's test command installs it)"; \
    } while (0)

std::size_t record_size(int n) { return static_cast<std::size_t>(fontfile::glyph_size(n, n)); }

kt_test::RunResult romdump(const fs::path& dir, const std::string& font, std::optional<std::string> size,
                           std::optional<std::string> face = std::nullopt,
                           std::optional<std::string> edition = std::nullopt) {
    kt_test::RunOptions options;
    options.cwd = dir;
    options.env["ROMDUMP_FONT"] = font;
    options.env["ROMDUMP_SIZE"] = std::move(size);
    options.env["ROMDUMP_FACE"] = std::move(face);
    options.env["ROMDUMP_JIS"] = std::move(edition);
    return kt_test::run_program(kt_test::program_path("romdump"), {}, options);
}

kt_test::RunResult run_in(const fs::path& dir, const std::string& program, const std::vector<std::string>& args) {
    kt_test::RunOptions options;
    options.cwd = dir;
    return kt_test::run_program(kt_test::program_path(program), args, options);
}

Bytes record(const Bytes& file, std::size_t n, std::size_t size) {
    if ((n + 1) * size > file.size()) return {};
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(n * size),
                 file.begin() + static_cast<std::ptrdiff_t>((n + 1) * size));
}

// The codes of the twelve ranges in assigned order.
std::vector<std::uint16_t> assigned_codes() {
    std::vector<std::uint16_t> codes;
    for (const fontfile::JisRange& r : fontfile::kAssignedRanges)
        for (std::uint16_t c = r.start; c <= r.end; c = fontfile::next_jis_code(c)) codes.push_back(c);
    return codes;
}

// A collection of two fonts made of two TrueType files: each table
// directory moved behind the collection's header, its offsets moved along.
Bytes collection_of(const Bytes& a, const Bytes& b) {
    auto be32 = [](Bytes& d, std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) d[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
    };
    auto get32 = [](const Bytes& d, std::size_t at) {
        return std::uint32_t{d[at]} << 24 | std::uint32_t{d[at + 1]} << 16 | std::uint32_t{d[at + 2]} << 8 | d[at + 3];
    };
    Bytes out(20, 0);
    out[0] = 't', out[1] = 't', out[2] = 'c', out[3] = 'f';
    be32(out, 4, 0x00010000);
    be32(out, 8, 2);
    for (const Bytes* font : {&a, &b}) {
        while (out.size() % 4) out.push_back(0);
        const std::size_t base = out.size();
        be32(out, font == &a ? 12 : 16, static_cast<std::uint32_t>(base));
        Bytes moved = *font;
        const std::size_t tables = static_cast<std::size_t>(moved[4] << 8 | moved[5]);
        for (std::size_t k = 0; k < tables; ++k)
            be32(moved, 12 + 16 * k + 8, get32(moved, 12 + 16 * k + 8) + static_cast<std::uint32_t>(base));
        out.insert(out.end(), moved.begin(), moved.end());
    }
    return out;
}

// Where a table of a TrueType file begins, or 0.
std::size_t table_offset(const Bytes& font, const char* tag) {
    const std::size_t tables = static_cast<std::size_t>(font[4] << 8 | font[5]);
    for (std::size_t k = 0; k < tables; ++k) {
        const std::size_t at = 12 + 16 * k;
        if (std::equal(tag, tag + 4, font.begin() + static_cast<std::ptrdiff_t>(at)))
            return std::size_t{font[at + 8]} << 24 | std::size_t{font[at + 9]} << 16 | std::size_t{font[at + 10]} << 8 |
                   font[at + 11];
    }
    return 0;
}

// Sets two 16-bit numbers (most significant byte first) of a table.
void set_pair(Bytes& font, const char* tag, std::size_t at, int first, int second) {
    const std::size_t base = table_offset(font, tag) + at;
    font[base] = static_cast<std::uint8_t>(first >> 8);
    font[base + 1] = static_cast<std::uint8_t>(first);
    font[base + 2] = static_cast<std::uint8_t>(second >> 8);
    font[base + 3] = static_cast<std::uint8_t>(second);
}

// ---------------------------------------------------------------------------

TEST(OutlinePlacement, BaselineAndPen) {
    struct Baseline {
        int n;
        long ascender, descender;
        int row;
    };
    const std::vector<Baseline> baselines = {
        {24, 1802, -246, 21},  // IPA Mincho: 21.12
        {16, 1802, -246, 14},  // 14.08
        {48, 1802, -246, 42},  // 42.23
        {1, 1802, -246, 1},    // 0.88
        {3, 1, -1, 2},         // 1.5: a half rounds down the cell
        {7, 0, -100, 0},       // all below the baseline
        {4, -1, -3, -2},       // a baseline above the cell
        {24, 0, 0, 24},        // no usable metrics: the bottom edge
    };
    for (const Baseline& b : baselines)
        EXPECT_EQ(romdump::baseline_row(b.n, b.ascender, b.descender), b.row)
            << b.n << " " << b.ascender << " " << b.descender;
    struct Pen {
        int n;
        long advance;
        int column;
    };
    const std::vector<Pen> pens = {{24, 24, 0}, {24, 12, 6}, {24, 13, 5}, {24, 0, 12},
                                   {24, 25, -1}, {24, 26, -1}, {24, 27, -2}, {1, 1, 0}};
    for (const Pen& p : pens) EXPECT_EQ(romdump::pen_column(p.n, p.advance), p.column) << p.n << " " << p.advance;
    struct Centred {
        int n;
        long top, bottom;
        int row;
    };
    const std::vector<Centred> centred = {
        {24, 21, -3, 21},   // exactly the cell
        {24, 20, -3, 20},   // one row to spare: it goes below
        {24, 20, -2, 21},   // two to spare: one above, one below
        {24, 30, 0, 27},    // taller than the cell: cut evenly at both edges
        {100, 84, -14, 85},
    };
    for (const Centred& c : centred)
        EXPECT_EQ(romdump::centred_baseline(c.n, c.top, c.bottom), c.row) << c.n << " " << c.top << " " << c.bottom;
}

// ---------------------------------------------------------------------------

bool have_python_freetype() {
    if (!fs::exists(kPython)) return false;
    return std::system((std::string(kPython) + " -c 'import freetype' 2>/dev/null").c_str()) == 0;
}

// The records of these codes as tests/romdump/freetype_render.py renders them.
// The codes mean what they mean in the JIS edition of `year`.
std::map<std::uint16_t, Bytes> rendered_outside(const fs::path& font, int face, int n,
                                                const std::vector<std::uint16_t>& codes, int year = 1978) {
    std::vector<std::string> args = {(kt_test::source_dir() / "tests/romdump/freetype_render.py").string(),
                                     "--jis=" + std::to_string(year), font.string(), std::to_string(face),
                                     std::to_string(n)};
    for (std::uint16_t c : codes) {
        char text[8];
        std::snprintf(text, sizeof text, "%04X", c);
        args.push_back(text);
    }
    kt_test::RunResult r = kt_test::run_program(kPython, args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::uint16_t, Bytes> records;
    std::istringstream lines(r.out);
    std::string code, hex;
    while (lines >> code >> hex) records[static_cast<std::uint16_t>(std::stoul(code, nullptr, 16))] = kt_test::hex(hex);
    EXPECT_EQ(records.size(), codes.size());
    return records;
}

TEST(RomdumpOutline, RecordsAreFreeTypesOwnMonochromeRenderingPlacedInTheCell) {
    NEED_FONT(kMincho);
    NEED_FONT(kMinchoP);
    if (!have_python_freetype()) GTEST_SKIP() << "needs python3-freetype (the README's test command installs it)";
    TempDir dir;
    const Bytes mincho = kt_test::read_bytes(kMincho);
    kt_test::write_bytes(dir / "mincho.ttc", collection_of(mincho, kt_test::read_bytes(kMinchoP)));
    // IPA Mincho's ascender and descender are 1802 and -246 in hhea and in
    // OS/2 alike, one em of 2048. With the line spacing of hhea made 2400
    // and -600, the typographic ones of OS/2 still place the glyphs; with
    // those no longer one em (1900 and -300), hhea's do.
    Bytes spacing = mincho;
    set_pair(spacing, "hhea", 4, 2400, -600);
    kt_test::write_bytes(dir / "spacing.ttf", spacing);
    set_pair(spacing, "OS/2", 68, 1900, -300);
    kt_test::write_bytes(dir / "hhea.ttf", spacing);

    // A few codes of every range: its first and last, and two between.
    const std::vector<std::uint16_t> all = assigned_codes();
    std::vector<std::size_t> picks;
    std::size_t start = 0;
    for (const fontfile::JisRange& r : fontfile::kAssignedRanges) {
        const std::size_t length = static_cast<std::size_t>(fontfile::range_length(r));
        for (std::size_t k : {std::size_t{0}, length / 3, 2 * length / 3, length - 1}) picks.push_back(start + k);
        start += length;
    }
    std::vector<std::uint16_t> codes;
    for (std::size_t i : picks) codes.push_back(all[i]);

    struct Case {
        fs::path font;
        std::optional<std::string> face;  // ROMDUMP_FACE
        fs::path oracle_font;
        int oracle_face;
        int n;
        std::string file;
    };
    const std::vector<Case> cases = {
        {kMincho, std::nullopt, kMincho, 0, 24, "kfont24"},
        {kMincho, std::nullopt, kMincho, 0, 48, "kfont48"},
        {kMincho, "0", kMincho, 0, 16, "kfont16"},
        {kMincho, std::nullopt, kMincho, 0, 13, "kfont13"},  // rows of 2 bytes, 3 padding bits
        {kMincho, std::nullopt, kMincho, 0, 7, "kfont7"},    // a cell smaller than a byte
        {kMincho, std::nullopt, kMincho, 0, 200, "kfont200"},  // glyphs over 16 whole bytes wide, at every shift
        {dir / "mincho.ttc", "1", dir / "mincho.ttc", 1, 24, "kfont24"},  // proportional kana, centred
        {kMinchoP, std::nullopt, kMinchoP, 0, 37, "kfont37"},
        {dir / "hhea.ttf", std::nullopt, dir / "hhea.ttf", 0, 24, "kfont24"},  // the baseline 2 rows higher
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font.string() + " face " + c.face.value_or("unset") + " at " + std::to_string(c.n));
        kt_test::RunResult r = romdump(dir.path(), c.font.string(), std::to_string(c.n), c.face);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kRangeLines);
        // IPA Mincho has a glyph for every code; a few of its glyphs reach
        // past the cell at some sizes, which one line tells.
        EXPECT_TRUE(r.err.empty() || std::regex_match(r.err, std::regex("romdump: [0-9]+ of the 6802 glyphs lose dots "
                                                                        "at the edges of the " +
                                                                        std::to_string(c.n) + "-dot cell: " +
                                                                        kCodeList + "\n")))
            << r.err;
        const Bytes file = kt_test::read_bytes(dir / c.file);
        const std::size_t g = record_size(c.n);
        ASSERT_EQ(file.size(), 6802 * g);
        const std::map<std::uint16_t, Bytes> expected = rendered_outside(c.oracle_font, c.oracle_face, c.n, codes);
        std::size_t inked = 0;
        for (std::size_t k = 0; k < picks.size(); ++k) {
            const Bytes got = record(file, picks[k], g);
            EXPECT_EQ(kt_test::to_hex(got), kt_test::to_hex(expected.at(codes[k]))) << "code " << std::hex << codes[k];
            if (got != Bytes(g, 0)) ++inked;
        }
        EXPECT_GE(inked, picks.size() - 1);  // only 2121, the ideographic space, is blank
        // The padding bits at the end of every row stay 0.
        const int pad = 8 * fontfile::bytes_per_row(c.n) - c.n;
        if (pad > 0) {
            const std::uint8_t mask = static_cast<std::uint8_t>((1u << pad) - 1);
            const std::size_t d = static_cast<std::size_t>(fontfile::bytes_per_row(c.n));
            for (std::size_t at = d - 1; at < file.size(); at += d)
                if (file[at] & mask) {
                    ADD_FAILURE() << "padding bits set at byte " << at;
                    break;
                }
        }
        fs::remove(dir / c.file);
    }
    // Face 0 of the collection is the first font itself.
    ASSERT_EQ(romdump(dir.path(), (dir / "mincho.ttc").string(), "24").status, 0);
    const Bytes from_collection = kt_test::read_bytes(dir / "kfont24");
    ASSERT_EQ(romdump(dir.path(), kMincho.string(), "24").status, 0);
    EXPECT_TRUE(kt_test::read_bytes(dir / "kfont24") == from_collection);
    ASSERT_EQ(romdump(dir.path(), (dir / "mincho.ttc").string(), "24", "1").status, 0);
    EXPECT_FALSE(kt_test::read_bytes(dir / "kfont24") == from_collection);
    // The typographic em box places the glyphs, whatever hhea says; hhea's
    // metrics move them.
    ASSERT_EQ(romdump(dir.path(), (dir / "spacing.ttf").string(), "24").status, 0);
    EXPECT_TRUE(kt_test::read_bytes(dir / "kfont24") == from_collection);
    ASSERT_EQ(romdump(dir.path(), (dir / "hhea.ttf").string(), "24").status, 0);
    EXPECT_FALSE(kt_test::read_bytes(dir / "kfont24") == from_collection);
    // A font that is no plain file (a pipe) is read whole and gives the same.
    kt_test::RunOptions options;
    options.cwd = dir.path();
    options.env["ROMDUMP_SIZE"] = "24";
    kt_test::RunResult r = kt_test::run_program(
        "/bin/bash", {"-c", "ROMDUMP_FONT=<(cat '" + kMincho.string() + "') '" + kt_test::program_path("romdump") + "'"},
        options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kRangeLines);
    EXPECT_TRUE(kt_test::read_bytes(dir / "kfont24") == from_collection);
}

// FreeType's own census of a font at n dots (freetype_render.py --ink): for
// every code of the twelve ranges in order, whether the font has a glyph for
// it and the black dots of its monochrome rendering, uncut.
struct Census {
    std::vector<std::uint16_t> codes;
    std::vector<bool> has_glyph;
    std::vector<std::size_t> dots;
    int missing() const { return static_cast<int>(std::count(has_glyph.begin(), has_glyph.end(), false)); }
    // How a report names them: the first eight codes, and how many more.
    std::string first_missing() const {
        std::string text;
        int named = 0;
        for (std::size_t k = 0; k < codes.size(); ++k) {
            if (has_glyph[k] || ++named > 8) continue;
            char hex[8];
            std::snprintf(hex, sizeof hex, "%s%04X", named == 1 ? "" : " ", codes[k]);
            text += hex;
        }
        if (missing() > 8) text += " and " + std::to_string(missing() - 8) + " more";
        return text;
    }
};
Census census(const fs::path& font, int n) {
    kt_test::RunResult r = kt_test::run_program(
        kPython, {(kt_test::source_dir() / "tests/romdump/freetype_render.py").string(), "--ink", font.string(), "0",
                  std::to_string(n)});
    EXPECT_EQ(r.status, 0) << r.err;
    Census c;
    std::istringstream lines(r.out);
    std::string code;
    int has = 0;
    std::size_t dots = 0;
    while (lines >> code >> has >> dots) {
        c.codes.push_back(static_cast<std::uint16_t>(std::stoul(code, nullptr, 16)));
        c.has_glyph.push_back(has != 0);
        c.dots.push_back(dots);
    }
    EXPECT_EQ(c.dots.size(), 6802u);
    return c;
}

std::size_t black_dots(const Bytes& record) {
    std::size_t n = 0;
    for (std::uint8_t b : record) n += static_cast<std::size_t>(__builtin_popcount(b));
    return n;
}

TEST(RomdumpOutline, EachEditionsCodesAreRenderedAtTheCharactersTheyMeanThere) {
    NEED_FONT(kMincho);
    if (!have_python_freetype()) GTEST_SKIP() << "needs python3-freetype (the README's test command installs it)";
    const std::size_t g = record_size(24);
    std::map<int, Bytes> files;
    for (int year : {1978, 1983, 1990}) {
        TempDir dir;
        const kt_test::RunResult r = romdump(dir.path(), kMincho.string(), "24", std::nullopt, std::to_string(year));
        EXPECT_EQ(r.status, 0) << year;
        files[year] = kt_test::read_bytes(dir / "kfont24");
    }
    ASSERT_EQ(files[1978].size(), 6802 * g);
    ASSERT_EQ(files[1983].size(), 6877 * g);
    ASSERT_EQ(files[1990].size(), 6879 * g);
    // The 44 codes of the pairs, one by one, under 1978 and 1990: FreeType's
    // rendering of the character the code means in that edition.
    const std::vector<std::uint16_t> codes = assigned_codes();
    std::vector<std::uint16_t> pair_codes;
    for (const kt_test::PairCodes& p : kt_test::swapped_pair_codes()) {
        pair_codes.push_back(p.level1);
        pair_codes.push_back(p.level2);
    }
    ASSERT_EQ(pair_codes.size(), 44u);
    for (int year : {1978, 1990}) {
        const std::map<std::uint16_t, Bytes> expected = rendered_outside(kMincho, 0, 24, pair_codes, year);
        for (std::uint16_t code : pair_codes) {
            const std::size_t k = static_cast<std::size_t>(std::find(codes.begin(), codes.end(), code) - codes.begin());
            EXPECT_EQ(kt_test::to_hex(record(files[year], k, g)), kt_test::to_hex(expected.at(code)))
                << year << " " << std::hex << code;
        }
    }
    // The two characters of a pair are drawn differently, so the pairs are
    // exchanged between 1978 and 1990; every other record of 1978 is the same
    // in all three editions, which add their records after them.
    for (std::size_t k = 0; k < codes.size(); ++k) {
        const bool paired = kt_test::other_of_pair(codes[k]) != codes[k];
        EXPECT_EQ(record(files[1978], k, g) == record(files[1990], k, g), !paired) << std::hex << codes[k];
        EXPECT_TRUE(record(files[1983], k, g) == record(files[1990], k, g)) << std::hex << codes[k];
    }
    EXPECT_TRUE(std::equal(files[1983].begin(), files[1983].end(), files[1990].begin()));
    // What 1983 and 1990 add (row 2's signs, row 8's box drawing, 7421 to
    // 7426) is FreeType's rendering of their characters too.
    std::vector<std::uint16_t> added;
    for (std::size_t r = 12; r < fontfile::edition_ranges(fontfile::JisEdition::jis1990).size(); ++r) {
        const fontfile::JisRange range = fontfile::edition_ranges(fontfile::JisEdition::jis1990)[r];
        for (std::uint16_t c = range.start; c <= range.end; c = fontfile::next_jis_code(c)) added.push_back(c);
    }
    ASSERT_EQ(added.size(), 77u);
    const std::map<std::uint16_t, Bytes> expected = rendered_outside(kMincho, 0, 24, added, 1990);
    for (std::size_t k = 0; k < added.size(); ++k)
        EXPECT_EQ(kt_test::to_hex(record(files[1990], 6802 + k, g)), kt_test::to_hex(expected.at(added[k])))
            << std::hex << added[k];
}

// The peak resident size in KB of one run of romdump in `dir`, or -1.
long peak_kb(const fs::path& dir, const std::string& font, const std::string& size) {
    const std::string program = kt_test::program_path("romdump");
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        setenv("ROMDUMP_FONT", font.c_str(), 1);
        setenv("ROMDUMP_SIZE", size.c_str(), 1);
        if (std::freopen("/dev/null", "r", stdin) == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr ||
            std::freopen("/dev/null", "w", stderr) == nullptr)
            _exit(127);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

TEST(RomdumpOutline, RecordsGoToTheFileAsTheyAreMadeSoMemoryStaysSmallAtEverySize) {
    NEED_FONT(kMincho);
    if (kt_test::kSanitized) GTEST_SKIP() << "AddressSanitizer's shadow memory is no measure of romdump's own";
    // 6802 records of 400 dots are 136 MB; held together they would show.
    for (int n : {16, 400}) {
        SCOPED_TRACE(n);
        TempDir dir;
        const long kb = peak_kb(dir.path(), kMincho.string(), std::to_string(n));
        ASSERT_GT(kb, 0);
        EXPECT_LT(kb, 16 * 1024);
        EXPECT_EQ(fs::file_size(dir / ("kfont" + std::to_string(n))), 6802u * record_size(n));
    }
}

TEST(RomdumpOutline, ACodeTheFontLacksGivesABlankRecord) {
    NEED_FONT(kDejaVu);
    if (!have_python_freetype()) GTEST_SKIP() << "needs python3-freetype (the README's test command installs it)";
    TempDir dir;
    kt_test::RunResult r = romdump(dir.path(), kDejaVu.string(), "24");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kRangeLines);
    // One line tells how many codes the font lacks (FreeType counts them
    // too); DejaVu's few wide glyphs reach past the 24-dot cell.
    const int missing = census(kDejaVu, 24).missing();
    EXPECT_GT(missing, 6000);
    EXPECT_TRUE(std::regex_match(
        r.err, std::regex("romdump: the font has no glyph for " + std::to_string(missing) + " of the 6802 codes: " +
                          census(kDejaVu, 24).first_missing() +
                          "; their records are blank\n(romdump: [0-9]+ of the 6802 glyphs lose dots "
                          "at the edges of the 24-dot cell: " + kCodeList + "\n)?")))
        << r.err;
    const Bytes file = kt_test::read_bytes(dir / "kfont24");
    ASSERT_EQ(file.size(), 6802 * record_size(24));
    const Bytes blank(record_size(24), 0);
    EXPECT_NE(record(file, 339, 72), blank);   // 2621, Greek capital alpha
    EXPECT_NE(record(file, 387, 72), blank);   // 2721, Cyrillic capital A
    EXPECT_EQ(record(file, 170, 72), blank);   // 2421, hiragana small a
    EXPECT_EQ(record(file, 453, 72), blank);   // 3021, the first kanji
    EXPECT_EQ(record(file, 6801, 72), blank);  // 737E
}

TEST(RomdumpOutline, AFontWithoutAnEmBoxIsPlacedByItsKanjiAndLosesNoDots) {
    // Droid Sans Fallback marks no em box, and its line spacing (hhea 267
    // and -68 of 256) would put the baseline so low that the tops of its
    // kanji fall outside the cell.
    const fs::path droid = "/usr/share/fonts-droid-fallback/truetype/DroidSansFallback.ttf";
    NEED_FONT(droid);
    if (!have_python_freetype()) GTEST_SKIP() << "needs python3-freetype (the README's test command installs it)";
    const std::vector<std::uint16_t> codes = assigned_codes();
    const std::vector<std::uint16_t> picks = {0x2121, 0x2132, 0x214A, 0x2367, 0x2422, 0x2521,
                                              0x3021, 0x4F53, 0x5021, 0x737E};
    for (int n : {24, 100}) {
        SCOPED_TRACE(std::to_string(n) + " dots");
        TempDir dir;
        const kt_test::RunResult r = romdump(dir.path(), droid.string(), std::to_string(n));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kRangeLines);
        const Census c = census(droid, n);
        EXPECT_EQ(r.err, "romdump: the font has no glyph for " + std::to_string(c.missing()) + " of the 6802 codes: " +
                             c.first_missing() + "; their records are blank\n");
        const Bytes file = kt_test::read_bytes(dir / ("kfont" + std::to_string(n)));
        const std::size_t g = record_size(n);
        ASSERT_EQ(file.size(), 6802 * g);
        std::size_t fewer = 0;
        for (std::size_t k = 0; k < codes.size(); ++k)
            if (black_dots(record(file, k, g)) < c.dots[k]) {
                if (++fewer <= 5) ADD_FAILURE() << "code " << std::hex << codes[k] << " lost dots";
            }
        EXPECT_EQ(fewer, 0u);
        // And the records are where the independent placement puts them.
        const std::map<std::uint16_t, Bytes> expected = rendered_outside(droid, 0, n, picks);
        for (std::uint16_t code : picks) {
            const std::size_t k = static_cast<std::size_t>(std::find(codes.begin(), codes.end(), code) - codes.begin());
            EXPECT_EQ(kt_test::to_hex(record(file, k, g)), kt_test::to_hex(expected.at(code))) << std::hex << code;
        }
    }
}

// ---------------------------------------------------------------------------

TEST(RomdumpOutline, TheWholeRoadAt24And48DotsThroughArdithAndSorbelAndBack) {
    NEED_FONT(kMincho);
    const std::vector<std::uint16_t> codes = assigned_codes();
    for (int n : {24, 48}) {
        SCOPED_TRACE(std::to_string(n) + " dots");
        TempDir dir;
        const std::string N = std::to_string(n), kfont = "kfont" + N, font = "font" + N;
        kt_test::RunResult r = romdump(dir.path(), kMincho.string(), N);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.out, kRangeLines);
        kt_test::write_text(dir / (kfont + ".map"), r.out);
        const Bytes assigned = kt_test::read_bytes(dir / kfont);
        const std::size_t g = record_size(n);
        ASSERT_EQ(assigned.size(), 6802 * g);

        // ardith places every record at its code's grid position.
        r = run_in(dir.path(), "ardith", {kfont, font, N, "-m", "-f" + kfont + ".map"});
        ASSERT_EQ(r.status, 0) << r.out;
        const Bytes grid = kt_test::read_bytes(dir / font);
        ASSERT_EQ(grid.size(), 7802 * g);
        std::vector<Bytes> expected(7802, Bytes(g, 0));
        for (std::size_t k = 0; k < codes.size(); ++k)
            expected[static_cast<std::size_t>(fontfile::grid_index(codes[k]))] = record(assigned, k, g);
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (record(grid, i, g) != expected[i]) {
                ADD_FAILURE() << "grid glyph " << i << " is not its code's record";
                break;
            }

        // sorbel in both formats, and each recovered to the same glyphs.
        for (const char* format : {"", "H"}) {
            SCOPED_TRACE(*format ? "huge format" : "normal format");
            const std::string pk = font + format + ".pk", back = font + format + ".back";
            std::vector<std::string> args = {font, pk, N, N, "+-4"};
            if (*format) args.push_back(format);
            r = run_in(dir.path(), "sorbel", args);
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_LT(fs::file_size(dir / pk), grid.size());
            r = run_in(dir.path(), "sorbel", {pk, back, "r", "-", "+-4"});
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_TRUE(kt_test::read_bytes(dir / back) == grid);
        }
    }
}

// ---------------------------------------------------------------------------

TEST(RomdumpOutline, RefusedSettingsAndFontsLeaveTheOutputUntouched) {
    NEED_FONT(kMincho);
    NEED_FONT(kMinchoP);
    const Bytes mincho = kt_test::read_bytes(kMincho);
    TempDir fonts;
    kt_test::write_bytes(fonts / "two.ttc", collection_of(mincho, kt_test::read_bytes(kMinchoP)));
    kt_test::write_bytes(fonts / "cut.ttf", Bytes(mincho.begin(), mincho.begin() + 4096));
    kt_test::write_bytes(fonts / "half.ttf", Bytes(mincho.begin(), mincho.begin() + mincho.size() / 2));
    Bytes glyf = mincho;  // IPA Mincho's glyf table lies at 240452 and holds 7530768 bytes
    for (std::size_t at = 240452 + 100000; at < 240452 + 7530768; at += 7) glyf[at] = 0xFF;
    kt_test::write_bytes(fonts / "glyf.ttf", glyf);
    Bytes junk = {'O', 'T', 'T', 'O'};
    for (int k = 0; k < 2560; ++k) junk.push_back(static_cast<std::uint8_t>(k));
    kt_test::write_bytes(fonts / "junk.otf", junk);
    kt_test::write_text(fonts / "f.bdf",
                        "STARTFONT 2.1\nFONTBOUNDINGBOX 16 16 0 -2\nSTARTPROPERTIES 2\nCHARSET_REGISTRY "
                        "\"JISX0208.1983\"\nFONT_ASCENT 14\nENDPROPERTIES\nCHARS 0\nENDFONT\n");
    std::string one_glyph = "STARTFONT 2.1\nFONTBOUNDINGBOX 16 16 0 -2\nSTARTPROPERTIES 2\nCHARSET_REGISTRY "
                            "\"JISX0208.1983\"\nFONT_ASCENT 14\nENDPROPERTIES\nCHARS 1\nSTARTCHAR a\nENCODING 8481\n"
                            "BBX 16 16 0 -2\nBITMAP\n";
    for (int row = 0; row < 16; ++row) one_glyph += "FFFF\n";
    kt_test::write_text(fonts / "g.bdf", one_glyph + "ENDCHAR\nENDFONT\n");
    const std::string m = kMincho.string();
    auto in_fonts = [&](const char* name) { return (fonts / name).string(); };

    struct Case {
        const char* what;
        std::string font;
        std::optional<std::string> size, face;
        std::string err;
        std::function<void(const fs::path&)> setup;
        std::string out = "";  // the range lines printed before the failure
    };
    const std::vector<Case> cases = {
        {"a size of 0", m, "0", {}, "romdump: ROMDUMP_SIZE=0: the cell size must be 1 to 400 dots\n", nullptr},
        {"a size above 400", m, "401", {}, "romdump: ROMDUMP_SIZE=401: the cell size must be 1 to 400 dots\n", nullptr},
        {"a size that is no number", m, "24 dots", {},
         "romdump: ROMDUMP_SIZE=24 dots: the cell size must be 1 to 400 dots\n", nullptr},
        {"a negative size", m, "-24", {}, "romdump: ROMDUMP_SIZE=-24: the cell size must be 1 to 400 dots\n", nullptr},
        {"a face that is no number", m, "24", "x", "romdump: ROMDUMP_FACE=x: the face must be a number from 0 on\n", nullptr},
        {"a face the font lacks", m, "24", "1",
         "romdump: font " + m + ": it holds 1 face, so there is no face 1 (ROMDUMP_FACE)\n", nullptr},
        {"a face the collection lacks", in_fonts("two.ttc"), "24", "2",
         "romdump: font " + in_fonts("two.ttc") + ": it holds 2 faces, so there is no face 2 (ROMDUMP_FACE)\n", nullptr},
        {"a missing font", "none.ttf", "24", {}, "romdump: font none.ttf: cannot open it: No such file or directory\n", nullptr},
        {"a font cut short in its table directory", in_fonts("cut.ttf"), "24", {},
         "romdump: font " + in_fonts("cut.ttf") +
             ": it begins as a TrueType or OpenType font, but FreeType cannot read it: unknown file format\n", nullptr},
        {"a font cut in half", in_fonts("half.ttf"), "24", {},
         "romdump: font " + in_fonts("half.ttf") +
             ": it begins as a TrueType or OpenType font, but FreeType cannot read it: unknown file format\n", nullptr},
        {"damaged glyph data", in_fonts("glyf.ttf"), "24", {},
         "romdump: font " + in_fonts("glyf.ttf") +
             ": the glyph of code 215D (U+2212) cannot be rendered at 24 dots: invalid outline\n", nullptr,
         // Records are rendered as they are written: the walk had begun.
         "0 8481 8750 \n"},
        {"an OpenType header over nothing", in_fonts("junk.otf"), "24", {},
         "romdump: font " + in_fonts("junk.otf") + ": FreeType cannot read face 0: SFNT table missing\n", nullptr},
        {"a bitmap font larger than the cell", in_fonts("g.bdf"), "12", {},
         "romdump: font " + in_fonts("g.bdf") +
             ": the glyph of code 2121 is 16 by 16 dots at 0, 14 against the font's ascent 14, which does not fit a "
             "12 by 12 cell\n", nullptr},
        {"a bitmap font's second face", in_fonts("f.bdf"), "16", "1",
         "romdump: font " + in_fonts("f.bdf") + ": it holds 1 face, so there is no face 1 (ROMDUMP_FACE)\n", nullptr},
        {"kfont24 cannot be created", m, "24", {}, kCannotOpen,
         [](const fs::path& d) {
             fs::remove(d / "kfont24");
             fs::create_directory(d / "kfont24");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto setup = c.setup;
        const bool kfont24_kept = !c.setup;
        const kt_test::CliExpectation e{{},
                                        [setup](const fs::path& d) {
                                            kt_test::write_text(d / "kfont16", "an older kfont16");
                                            kt_test::write_text(d / "kfont24", "an older kfont24");
                                            if (setup) setup(d);
                                        },
                                        std::nullopt,
                                        c.out,
                                        c.err,
                                        1,
                                        [kfont24_kept](const fs::path& d) {
                                            EXPECT_EQ(kt_test::list_folder(d), "kfont16 kfont24");
                                            EXPECT_EQ(kt_test::read_text(d / "kfont16"), "an older kfont16");
                                            if (kfont24_kept) {
                                                EXPECT_EQ(kt_test::read_text(d / "kfont24"), "an older kfont24");
                                            }
                                        }};
        kt_test::expect_cli_case(kt_test::program_path("romdump"), e,
                                 {{"ROMDUMP_FONT", c.font}, {"ROMDUMP_SIZE", c.size}, {"ROMDUMP_FACE", c.face}});
    }
}

}  // namespace
