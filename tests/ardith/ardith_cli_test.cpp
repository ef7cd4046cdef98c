// ardith run as a program: every argument form and message, table by table.
#include <functional>

#include <gtest/gtest.h>

#include "bytes.h"
#include "cli.h"

namespace {

using kt_test::Bytes;
using kt_test::TempDir;
namespace fs = std::filesystem;

// Runs ardith as a separate program, one table of cases per test, and compares its output, its
// exit status and the files it leaves. A case names a setup that fills a folder, the arguments,
// the expected texts and a check that looks at the folder afterwards; run_cases passes the table
// to the shared helper. The source glyphs are generated so that a copy from a wrong offset shows,
// and the old target has one filler byte throughout so that stray writes show. Expected positions
// and lengths are mostly written as worked numbers, so a change to the sizes in make_files touches
// many rows.
const std::string kUsage =
    "\t<<< ardith: Make kanji font for tavrel, ornalu v2.06.1- >>>\n"
    "\t\t\t\tver 1.0,  June 1990, for POSIX systems\n"
    "\n"
    "Usage: ardith original_file font_file width [height]\n"
    "       [-m][-fdata_file][-sshift][-t]\n";

// A source glyph whose bytes tell which glyph it is: its number in the first
// two bytes, then a pattern that differs from glyph to glyph.
Bytes source_glyph(unsigned n, std::size_t size) {
    Bytes g(size);
    // The sum is cut to 8 bits, so glyphs 256 apart share this pattern and only the number in the
    // first two bytes tells them apart. Glyph 5 has 5 * 7 + 2 * 13 + 1 = 62 at byte 2.
    for (std::size_t k = 0; k < size; ++k) g[k] = static_cast<std::uint8_t>(n * 7 + k * 13 + 1);
    // Glyphs of 0 or 1 byte have no room for the number and keep the bare pattern.
    if (size >= 2) {
        // High byte first: glyph 453 begins with 01 C5.
        g[0] = static_cast<std::uint8_t>(n >> 8);
        g[1] = static_cast<std::uint8_t>(n);
    }
    return g;
}

// Glyph n starts at header + n * size. With a header of 100 bytes and glyphs of 32, glyph 2 starts
// at byte 164, the offset the header case expects in the progress line.
Bytes source_font(unsigned count, std::size_t size, std::size_t header = 0) {
    Bytes font(header, 0xEE);
    for (unsigned n = 0; n < count; ++n) {
        Bytes g = source_glyph(n, size);
        font.insert(font.end(), g.begin(), g.end());
    }
    return font;
}

// The range must lie inside b, since the iterators are not checked. Checks that depend on a target
// of a certain length therefore assert the size first.
Bytes slice(const Bytes& b, std::size_t from, std::size_t length) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + length));
}

struct Case {
    const char* what;
    std::vector<std::string> args;
    // Cases that need no files pass nullptr, which leaves the function empty.
    std::function<void(const fs::path&)> setup;  // makes the files of the case
    std::string out;                             // all of standard output
    int status;
    std::function<void(const fs::path&)> check;  // looks at the files afterwards
    // The default lets a row stop after check; err is then an empty string.
    std::string err = {};                        // all of standard error
};

void run_cases(const std::vector<Case>& cases) { kt_test::expect_cli_cases(kt_test::program_path("ardith"), cases); }

// Files most cases start from: a source of 200 glyphs of 32 bytes and an
// existing target of 300 glyphs of 0xAA, so that every copied byte shows.
void make_files(const fs::path& dir, const std::string& data) {
    // 200 glyphs of 32 bytes are 6400 bytes, the length that the "too short" messages report.
    kt_test::write_bytes(dir / "src", source_font(200, 32));
    // These 300 glyphs end at grid index 299, so a code from row 25h on lies past the end and
    // makes the file grow.
    kt_test::write_bytes(dir / "tgt", Bytes(300 * 32, 0xAA));
    // With no data there is no map file at all, so a folder listing after standard_files can
    // expect just "src tgt".
    if (!data.empty()) kt_test::write_text(dir / "map", data);
}

void standard_files(const fs::path& dir) { make_files(dir, {}); }

auto with_data(std::string data) {
    // The text is captured by value because the setup runs later, when the parameter of with_data
    // is gone; a reference would dangle. An empty text makes no map file.
    return [data](const fs::path& dir) { make_files(dir, data); };
}

// Comparing whole vectors also compares their lengths, so a target that grew or was cut fails here
// too.
void target_unchanged(const fs::path& dir) { EXPECT_EQ(kt_test::read_bytes(dir / "tgt"), Bytes(300 * 32, 0xAA)); }

// The size rows sit close to the limit. A row of dots takes whole bytes, so 400 by 400 is 50 * 400
// = 20000 bytes and passes, 400 by 401 is 50 * 401 = 20050, and a width of 401 needs 51 bytes a
// row, 51 * 400 = 20400. Both larger ones are refused. The row with the negative width carries -m
// and checks the target, to show that a usage fault comes before a new target is made.
TEST(ArdithCli, UsageAndArgumentFaults) {
    run_cases({
        {"no arguments", {}, nullptr, kUsage, 1, nullptr},
        {"two arguments", {"src", "tgt"}, nullptr, kUsage, 1, nullptr},
        {"width 0", {"src", "tgt", "0"}, nullptr, kUsage, 1, nullptr},
        {"width and height 0", {"src", "tgt", "0", "0"}, nullptr, kUsage, 1, nullptr},
        {"width that is no number", {"src", "tgt", "H"}, nullptr, kUsage, 1, nullptr},
        {"negative width", {"src", "tgt", "-16", "-m"}, standard_files, kUsage, 1, target_unchanged},
        // The size test comes before any file is opened.
        {"height 401 at width 400", {"nosuch", "tgt", "400", "401"}, nullptr, "Too large font", 1, nullptr},
        {"width 401 at height 400", {"nosuch", "tgt", "401", "400"}, nullptr, "Too large font", 1, nullptr},
        {"20000 bytes (400 by 400) are allowed", {"src", "tgt", "400", "400"}, standard_files, "", 0,
         target_unchanged},
    });
}

// The message depends on the way the target is opened: with -m its name stands in brackets,
// without -m it does not. A folder given as data file (-f.) can be opened on POSIX systems but not
// read, and must give the same message as a missing file. In the /dev/full row with a map the
// progress line comes first, since it is printed before the copy is known to have failed.
TEST(ArdithCli, FilesThatCannotBeOpened) {
    run_cases({
        {"source missing", {"nosuch", "tgt", "16"}, standard_files, "Cannot open nosuch", 1, nullptr},
        {"target missing, no -m", {"src", "new", "16"}, standard_files, "Cannot open new", 1,
         [](const fs::path& d) { EXPECT_FALSE(fs::exists(d / "new")); }},
        {"target cannot be created", {"src", "no/dir/tgt", "16", "-m"}, standard_files, "Cannot open [no/dir/tgt]", 1,
         nullptr},
        {"a data file that cannot be read", {"src", "tgt", "16", "-f."}, standard_files, "Cannot open .", 1,
         target_unchanged},
        {"data file missing", {"src", "tgt", "16", "-fnosuch"}, standard_files, "Cannot open nosuch", 1,
         target_unchanged},
        // -m looks at the data file before it makes anything: no target appears,
        // and an existing one stays as it was.
        {"data file missing, with -m on a new name", {"src", "new", "16", "-m", "-fnosuch"}, standard_files,
         "Cannot open nosuch", 1, [](const fs::path& d) { EXPECT_EQ(kt_test::list_folder(d), "src tgt"); }},
        {"data file missing, with -m on an existing target", {"src", "tgt", "16", "-m", "-fnosuch"},
         standard_files, "Cannot open nosuch", 1, target_unchanged},
        {"an empty data file name, with -m", {"src", "tgt", "16", "-m", "-f"}, standard_files, "Cannot open ", 1,
         target_unchanged},
        // /dev/full takes the open but no byte: the failure must not pass for success.
        {"target that takes no write", {"src", "/dev/full", "16", "-fmap"}, with_data("0 8481 8481\n"),
         "   0(      0), 2121(\x81\x40) -> 2121(\x81\x40)\nError in writing /dev/full", 1, nullptr},
        {"new target that cannot be given its length", {"src", "/dev/full", "16", "-m"}, standard_files,
         "Probably not enough Disk space", 1, nullptr},
    });
}

// Blank targets have 7801 glyphs whatever the size: width 16 gives 32 bytes a glyph, width 24
// gives 3 * 24 = 72, and width 12 rounds up to 2 bytes a row, 24 in all. With -t the lines are
// parsed and printed but no glyph is copied, and a source that is too short is reported on
// standard error while the status stays 0. The length reported there comes from the line that
// reaches furthest: glyph 9999 ends at 10000 * 32 = 320000.
TEST(ArdithCli, NewTargetAndRunsWithoutData) {
    run_cases({
        {"-m alone: 7801 blank glyphs", {"src", "tgt", "16", "-m"}, standard_files, "", 0,
         [](const fs::path& d) { EXPECT_EQ(kt_test::read_bytes(d / "tgt"), Bytes(7801 * 32, 0)); }},
        {"-m on a new name, width 24", {"src", "new", "24", "-m"}, standard_files, "", 0,
         [](const fs::path& d) { EXPECT_EQ(kt_test::read_bytes(d / "new"), Bytes(7801 * 72, 0)); }},
        {"-make acts as -m", {"src", "tgt", "12", "-make"}, standard_files, "", 0,
         [](const fs::path& d) { EXPECT_EQ(fs::file_size(d / "tgt"), 7801u * 24); }},
        {"neither -m nor -f: both files opened, nothing done", {"src", "tgt", "16"}, standard_files, "", 0,
         target_unchanged},
        {"-t with -m still makes the blank target", {"src", "tgt", "16", "-m", "-t", "-fmap"},
         with_data("0 8481 8482\n"), "   0(      0), 2121(\x81\x40) -> 2122(\x81\x41)\n", 0,
         [](const fs::path& d) { EXPECT_EQ(kt_test::read_bytes(d / "tgt"), Bytes(7801 * 32, 0)); }},
        {"-t alone leaves the target as it was", {"src", "tgt", "16", "-t", "-fmap"},
         with_data("0 8481 8750\n453 12321 20307\n# a glyph far beyond the source\n9999 8481 8481\n"),
         "   0(      0), 2121(\x81\x40) -> 222e(\x81\xac)\n"
         " 453(  14496), 3021(\x88\x9f) -> 4f53(\x98\x72)\n"
         "9999( 319968), 2121(\x81\x40) -> 2121(\x81\x40)\n",
         0, target_unchanged,
         "ardith: src is too short for the ranges at 16 by 16 dots: they need 320000 bytes (glyphs of 32 bytes), it has 6400\n"},
    });
}

// A code becomes a grid index of (high byte - 21h) * 94 + (low byte - 21h), and the target offset
// is that index times the glyph size. The row with the overlong lines is built so that splitting
// them would show: the tail of its second line, "9 8481 8481", would pass as a valid mapping line,
// while the line taken whole has code 0 and must end the run.
TEST(ArdithCli, MappingLinesCopyGlyphs) {
    const Bytes src = source_font(200, 32);
    run_cases({
        {"range 1 goes to grid positions 0 to 107", {"src", "tgt", "16", "-fmap"}, with_data("0 8481 8750\n"),
         "   0(      0), 2121(\x81\x40) -> 222e(\x81\xac)\n", 0,
         [src](const fs::path& d) {
             Bytes t = kt_test::read_bytes(d / "tgt");
             // Stops the check before the slices below could run past a shorter file.
             ASSERT_EQ(t.size(), 300u * 32);
             // 8750 is 222Eh: row 1, column 13, index 94 + 13 = 107. Positions 0 to 107 are 108
             // glyphs, 3456 bytes.
             EXPECT_EQ(slice(t, 0, 3456), slice(src, 0, 3456));
             EXPECT_EQ(slice(t, 3456, t.size() - 3456), Bytes(t.size() - 3456, 0xAA));
         }},
        {"a code as a Shift-JIS character, CR LF line ends", {"src", "tgt", "16", "-fmap"},
         with_data("10 \x81\x40 \x81\x41\r\n"), "  10(    320), 2121(\x81\x40) -> 2122(\x81\x41)\n", 0,
         [src](const fs::path& d) {
             Bytes t = kt_test::read_bytes(d / "tgt");
             EXPECT_EQ(slice(t, 0, 64), slice(src, 320, 64));
             // Byte 64 is the first byte of grid position 2, just past the two glyphs copied.
             EXPECT_EQ(t[64], 0xAA);
         }},
        {"one line runs on over the end of a row", {"src", "tgt", "16", "-fmap"}, with_data("5 0x217D 0x2222\n"),
         "   5(    160), 217d(\x81\x9d) -> 2222(\x81\xa0)\n", 0,
         [src](const fs::path& d) {
             Bytes t = kt_test::read_bytes(d / "tgt");
             // A row has 94 positions, so after 217E (index 93) the run goes on at 2221 (index
             // 94). Source glyphs 5 to 8 must land side by side with no gap between the rows.
             EXPECT_EQ(slice(t, 92 * 32, 4 * 32), slice(src, 5 * 32, 4 * 32));  // grid 92 to 95
             EXPECT_EQ(t[91 * 32], 0xAA);
             EXPECT_EQ(t[96 * 32], 0xAA);
         }},
        {"the last code below the first copies nothing", {"src", "tgt", "16", "-fmap"}, with_data("0 8482 8481\n"),
         "   0(      0), 2122(\x81\x41) -> 2121(\x81\x40)\n", 0, target_unchanged},
        {"comments, blank lines and text after the third field", {"src", "tgt", "16", "-fmap"},
         with_data("; ranges\n# more\n-1 8481 8481\nx 1 2\n\n   \t\n  1 8481 8481 the ideographic space\n"),
         "   1(     32), 2121(\x81\x40) -> 2121(\x81\x40)\n", 0,
         [src](const fs::path& d) { EXPECT_EQ(slice(kt_test::read_bytes(d / "tgt"), 0, 32), slice(src, 32, 32)); }},
        {"a last line without a line end is not processed", {"src", "tgt", "16", "-fmap"},
         with_data("0 8481 8481\n1 8482 8482"), "   0(      0), 2121(\x81\x40) -> 2121(\x81\x40)\n", 0,
         [src](const fs::path& d) {
             Bytes t = kt_test::read_bytes(d / "tgt");
             EXPECT_EQ(slice(t, 0, 32), slice(src, 0, 32));
             EXPECT_EQ(slice(t, 32, 32), Bytes(32, 0xAA));
         }},
        {"a line far longer than the line buffer is one line", {"src", "tgt", "16", "-fmap"},
         with_data(std::string(5000, ' ') + "2 8481 8481" + std::string(10000, 'z') + "\n" + "3 0 0" +
                   std::string(4200, ' ') + "9 8481 8481\n"),
         "   2(     64), 2121(\x81\x40) -> 2121(\x81\x40)\nError in map", 1,
         [src](const fs::path& d) { EXPECT_EQ(slice(kt_test::read_bytes(d / "tgt"), 0, 32), slice(src, 64, 32)); }},
        {"a target of 300 glyphs grows when written past its end", {"src", "tgt", "16", "-fmap"},
         with_data("7 0x2468 0x2469\n"), "   7(    224), 2468(\x82\xe6) -> 2469(\x82\xe7)\n", 0,
         [src](const fs::path& d) {
             Bytes t = kt_test::read_bytes(d / "tgt");
             const std::size_t at = std::size_t(3 * 94 + 0x47) * 32;  // grid index of 2468: 353
             ASSERT_EQ(t.size(), at + 64);
             // The old file ends after glyph 299 and the copy starts at 353, so the 53 glyphs
             // between them must read as zeros.
             EXPECT_EQ(slice(t, 300 * 32, at - 300 * 32), Bytes(at - 300 * 32, 0));
             EXPECT_EQ(slice(t, at, 64), slice(src, 7 * 32, 64));
         }},
    });
}

// The shift is added to every source offset: glyph number * glyph size + shift. A negative result
// is a fault of the source, found after the progress line has printed the offset -32 and before
// the target is touched.
TEST(ArdithCli, GlyphSizeAndShift) {
    run_cases({
        {"width 12, no height: 24-byte glyphs", {"src", "tgt", "12", "-fmap"}, with_data("3 8481 8482\n"),
         "   3(     72), 2121(\x81\x40) -> 2122(\x81\x41)\n", 0,
         [](const fs::path& d) {
             Bytes t = kt_test::read_bytes(d / "tgt");
             // The source was made of 32-byte glyphs but is read here in steps of 24, so the
             // expected bytes are cut out at 3 * 24 = 72 and match no single source_glyph.
             EXPECT_EQ(slice(t, 0, 48), slice(source_font(200, 32), 72, 48));
             EXPECT_EQ(t[48], 0xAA);
         }},
        {"-s512 reads glyph 0 from byte 512", {"src", "tgt", "16", "-fmap", "-s512"}, with_data("0 8481 8481\n"),
         "   0(    512), 2121(\x81\x40) -> 2121(\x81\x40)\n", 0,
         [](const fs::path& d) {
             // 512 bytes are 16 glyphs of 32, so glyph number 0 now means the source's glyph 16.
             EXPECT_EQ(slice(kt_test::read_bytes(d / "tgt"), 0, 32), source_glyph(16, 32));
         }},
        {"-s-32 moves every read 32 bytes back", {"src", "tgt", "16", "-s-32", "-fmap"}, with_data("1 8481 8481\n"),
         "   1(      0), 2121(\x81\x40) -> 2121(\x81\x40)\n", 0,
         [](const fs::path& d) { EXPECT_EQ(slice(kt_test::read_bytes(d / "tgt"), 0, 32), source_glyph(0, 32)); }},
        {"a shift before the start of the source", {"src", "tgt", "16", "-s-32", "-fmap"},
         with_data("0 8481 8481\n"), "   0(    -32), 2121(\x81\x40) -> 2121(\x81\x40)\nError in src", 1,
         target_unchanged},
        {"a source behind a header", {"hdr", "tgt", "16", "-s100", "-fmap"},
         [](const fs::path& d) {
             make_files(d, "2 0x3021 0x3021\n");
             kt_test::write_bytes(d / "hdr", source_font(10, 32, 100));
         },
         "   2(    164), 3021(\x88\x9f) -> 3021(\x88\x9f)\n", 0,
         [](const fs::path& d) { EXPECT_EQ(slice(kt_test::read_bytes(d / "tgt"), 1410 * 32, 32), source_glyph(2, 32)); }},
    });
}

// Faults of the map show before the line's progress text, so a bad code leaves just "Error in
// map". A short source shows after it, and also gets a message on standard error with the length
// needed: glyph 200 would end at 201 * 32 = 6432, and the run from 198 over four codes at 202 * 32
// = 6464. Code 2021h would give index -94, an offset before the start of the target.
TEST(ArdithCli, FaultsOfTheDataAndTheSource) {
    run_cases({
        {"a mapping line with two fields", {"src", "tgt", "16", "-fmap"},
         with_data("0 8481 8481\n1 8482\n2 8483 8483\n"),
         "   0(      0), 2121(\x81\x40) -> 2121(\x81\x40)\nError in map", 1,
         [](const fs::path& d) {
             Bytes t = kt_test::read_bytes(d / "tgt");
             EXPECT_EQ(slice(t, 0, 32), source_glyph(0, 32));  // what was written stays written
             // Covers positions 1 and 2: the run stops at the faulty line, so the valid third line
             // must not be carried out.
             EXPECT_EQ(slice(t, 32, 64), Bytes(64, 0xAA));
         }},
        {"a code outside the grid copies nothing of its line", {"src", "tgt", "16", "-fmap"},
         with_data("0 0x2121 0x7F7F\n"), "Error in map", 1, target_unchanged},
        {"a code of row 20h (a negative grid index)", {"src", "tgt", "16", "-fmap"}, with_data("0 0x2021 0x2121\n"),
         "Error in map", 1, target_unchanged},
        {"a glyph number beyond the source", {"src", "tgt", "16", "-fmap"}, with_data("200 8481 8481\n"),
         " 200(   6400), 2121(\x81\x40) -> 2121(\x81\x40)\nError in src", 1, target_unchanged,
         "ardith: src is too short for the ranges at 16 by 16 dots: they need 6432 bytes (glyphs of 32 bytes), it has 6400\n"},
        {"a run that leaves the source half way", {"src", "tgt", "16", "-fmap"}, with_data("198 8481 8484\n"),
         " 198(   6336), 2121(\x81\x40) -> 2124(\x81\x43)\nError in src", 1,
         [](const fs::path& d) {
             Bytes t = kt_test::read_bytes(d / "tgt");
             EXPECT_EQ(slice(t, 0, 32), source_glyph(198, 32));
             EXPECT_EQ(slice(t, 32, 32), source_glyph(199, 32));
             // Glyphs 200 and 201 do not exist; their places must keep the old bytes, not zeros or
             // a repeat of glyph 199.
             EXPECT_EQ(slice(t, 64, 64), Bytes(64, 0xAA));
         },
         "ardith: src is too short for the ranges at 16 by 16 dots: they need 6464 bytes (glyphs of 32 bytes), it has 6400\n"},
    });
}

TEST(ArdithCli, AFailedMakeLeavesTheOldTargetAsItWas) {
    // The second line is faulty: the first has been copied by then, into the
    // new target only, which is dropped with the run.
    run_cases({
        {"-m, faulty second line", {"src", "tgt", "16", "-m", "-fmap"}, with_data("0 8481 8482\n1 8481\n"),
         "   0(      0), 2121(\x81\x40) -> 2122(\x81\x41)\nError in map", 1,
         [](const fs::path& d) {
             target_unchanged(d);
             // The listing shows that no half-made file stays behind under another name.
             EXPECT_EQ(kt_test::list_folder(d), "map src tgt");
         }},
        {"-m, source too short for the second line", {"src", "tgt", "16", "-m", "-fmap"},
         with_data("0 8481 8481\n199 8482 8483\n"),
         "   0(      0), 2121(\x81\x40) -> 2121(\x81\x40)\n 199(   6368), 2122(\x81\x41) -> 2123(\x81\x42)\n"
         "Error in src",
         1, target_unchanged,
         "ardith: src is too short for the ranges at 16 by 16 dots: they need 6432 bytes (glyphs of 32 bytes), it has 6400\n"},
        {"-m succeeds: the new target replaces the old", {"src", "tgt", "16", "-m", "-fmap"}, with_data("1 8481 8481\n"),
         "   1(     32), 2121(\x81\x40) -> 2121(\x81\x40)\n", 0,
         [](const fs::path& d) {
             const Bytes t = kt_test::read_bytes(d / "tgt");
             ASSERT_EQ(t.size(), 7801u * 32);
             EXPECT_EQ(slice(t, 0, 32), source_glyph(1, 32));
             // Zeros here, not 0xAA, prove that the old content was replaced and not written over
             // in place.
             EXPECT_EQ(slice(t, 32, 7800 * 32), Bytes(7800 * 32, 0));
             EXPECT_EQ(fs::status(d / "tgt").permissions() & fs::perms::owner_write, fs::perms::owner_write);
             EXPECT_EQ(kt_test::list_folder(d), "map src tgt");
         }},
    });
}

TEST(ArdithCli, TheTargetIsNeverOneOfTheInputs) {
    const Bytes src = source_font(200, 32);
    auto source_intact = [src](const fs::path& d) { EXPECT_EQ(kt_test::read_bytes(d / "src"), src); };
    auto data_intact = [](const fs::path& d) { EXPECT_EQ(kt_test::read_text(d / "map"), "0 8481 8481\n"); };
    auto with_links = [](const fs::path& d) {
        make_files(d, "0 8481 8481\n");
        // The link text is relative, so it resolves from the link's own folder, whatever the
        // current directory is.
        fs::create_symlink("src", d / "link");
        // A hard link has nothing in its path that leads to map; comparing resolved names would
        // miss it, and only the identity of the file tells.
        fs::create_hard_link(d / "map", d / "maplink");
        // The folder must exist, or "sub/../src" would not resolve on a POSIX system.
        fs::create_directory(d / "sub");
    };
    // Standard output is empty in these rows, even with a valid map, so the refusal has to come
    // before the first mapping line is handled. The message gives both names as they were typed.
    run_cases({
        {"-m on the source itself", {"src", "src", "16", "-m"}, with_links,
         "", 1, source_intact,
         "ardith: cannot write src: it is the same file as src\n"},
        {"-m on a link to the source", {"src", "link", "16", "-m", "-fmap"}, with_links,
         "", 1, source_intact,
         "ardith: cannot write link: it is the same file as src\n"},
        {"-m on another path to the source", {"src", "sub/../src", "16", "-m"}, with_links,
         "", 1, source_intact,
         "ardith: cannot write sub/../src: it is the same file as src\n"},
        {"writing into the source without -m", {"src", "./src", "16", "-fmap"}, with_links,
         "", 1, source_intact,
         "ardith: cannot write ./src: it is the same file as src\n"},
        {"-m on the data file", {"src", "maplink", "16", "-m", "-fmap"}, with_links,
         "", 1, data_intact,
         "ardith: cannot write maplink: it is the same file as map\n"},
    });
}

}  // namespace
