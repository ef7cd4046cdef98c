// sorbel run as a program: every argument form, message and file, as tables.
#include <functional>

#include <gtest/gtest.h>

#include "bytes.h"
#include "cli.h"
#include "kpk_bytes.h"

namespace {

using kt_test::Bytes;
using kt_test::hex;
using kt_test::TempDir;
namespace fs = std::filesystem;

// Expected on standard output, with status 1, when arguments are too few or a width or height
// reads as 0; the other argument errors go to standard error instead. The tabs and the spaces
// before some line breaks are part of the expected text.
const std::string kUsage =
    "<<< sorbel: kanji font <-> PK file, supported by tavrel, ornalu v2.07- >>>\n"
    "\t\t\t\tver 1.8, 1990-93, for POSIX systems\n"
    "\n"
    "Usage: sorbel orig_file pk_file width [height [+number] [H] [f]] (Make PK file)\n"
    "       sorbel pk_file orig_file r\t\t\t (Recover original file)\n"
    "\n"
    "original_file: JIS CODE 2121-7424 (default)\n"
    "width        : width by dots  (< 401) \n"
    "height       : height by dots (< 401) \n"
    "number       : End of JIS Code = 7424 + number\n"
    "\t\t-4 (JIS 78), 0 (JIS 83), 2 (JIS 90)\n"
    "H            : Huge format with an expanded compression (v2.39- )\n"
    "f            : flag for debug\n";

// Ends without a line break, so whatever the program prints next is joined straight to it: kPrompt
// + picture after y, kPrompt + kPrompt when f is given twice.
const std::string kPrompt = "Do you really want 'f' option (it becomes very slow)? Input (y/n):";

// One row of a table, filled by position, so reordering the fields would silently change the
// meaning of the rows. setup fills the folder before the run and check looks at it afterwards; {}
// stands for no such step. An absent input is not the same as an empty string, which the debug
// table uses for input that ends at once.
struct Case {
    const char* what;
    std::vector<std::string> args;
    std::function<void(const fs::path&)> setup;
    std::string out;
    std::string err;
    int status;
    std::function<void(const fs::path&)> check;
    std::optional<std::string> input = std::nullopt;  // standard input, and the keys typed at the terminal
};

// The fields are handed over in another order than Case declares them: input goes in third place
// and again in the last, once as standard input and once as the typed keys. SCOPED_TRACE adds the
// row's description to its failures, as the rows of a table share the same source lines.
void run_cases(const std::vector<Case>& cases) {
    const std::string sorbel = kt_test::program_path("sorbel");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kt_test::expect_cli_case(sorbel, {c.args, c.setup, c.input, c.out, c.err, c.status, c.check, 60, c.input});
    }
}

// The returned check holds its own copies of the name and the bytes, because it is run long after
// this call has returned. ASSERT_TRUE leaves only the lambda: a missing file is reported as a
// failure and never reaches read_bytes, which would throw.
auto file_is(const std::string& name, Bytes expected) {
    return [name, expected](const fs::path& dir) {
        ASSERT_TRUE(fs::exists(dir / name)) << name;
        const Bytes got = kt_test::read_bytes(dir / name);
        if (got != expected) {
            // The first difference, readably.
            std::size_t at = 0;
            while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
            // Shows up to 8 bytes before the difference and 16 from it on, cut to the length of
            // the file. When one file is the beginning of the other, at is the shorter length: 3
            // bytes against 5 give at = 3 and from = 0, so all 3 are shown beside all 5.
            const auto around = [at](const Bytes& b) {
                const std::size_t from = at < 8 ? 0 : at - 8;
                return kt_test::to_hex(Bytes(b.begin() + static_cast<std::ptrdiff_t>(std::min(from, b.size())),
                                             b.begin() + static_cast<std::ptrdiff_t>(std::min(at + 16, b.size()))));
            };
            ADD_FAILURE() << name << ": " << got.size() << " bytes, expected " << expected.size()
                          << "; first difference at " << at << ": " << around(got) << " instead of " << around(expected);
        }
    };
}
auto no_file(const std::string& name) {
    return [name](const fs::path& dir) { EXPECT_FALSE(fs::exists(dir / name)) << name; };
}
// The map is copied into the setup, so a row can build it in place. It is also what with_old
// extends to put an older output beside the input.
auto files(const std::map<std::string, Bytes>& contents) {
    return [contents](const fs::path& dir) {
        for (const auto& [name, bytes] : contents) kt_test::write_bytes(dir / name, bytes);
    };
}
// For the argument errors the file only has to exist. For the making it is an input that ends
// before the first glyph, so every glyph comes out blank.
auto empty_input(const fs::path& dir) { kt_test::write_bytes(dir / "a", {}); }

// The 4 by 3 glyph C0 C0 00 alone, in both formats.
const Bytes kGlyph43 = hex("C0 C0 00");
// The directory entry is 3 bytes, high byte first: 0x40 marks a black first run, and the offset
// 0x23 = 35 is the 32 bytes of header plus this entry. The packet's nybbles are 2 black, F to
// repeat the row once, 6 white and a 0 that fills the byte: 2 + 6 pixels and a repeated row of 4
// make 4 x 3 = 12.
const Bytes kNormal43 = header('K', 4, 3) + hex("40 00 23") + hex("2F 60");
// Entries here are 5 bytes, a flag byte and an offset with its low byte first. The glyph starts at
// 0x2A = 42 = 32 + 2 x 5, since an end entry follows its own; that one holds 0x2C = 44, where the
// 2 bytes of the packet end.
const Bytes kHuge43 = header('H', 4, 3) + hex("8C 2A 00 00 00 0C 2C 00 00 00") + hex("2F 60");
// The number is added to the default count of 7806, and the minus sign belongs to the number: 7806
// - 7805 = 1.
const std::string kOne = "+-7805";  // a glyph count of 1

TEST(SorbelCli, UsageAndArgumentErrors) {
    // The bounds come from a directory of at most 65535 bytes. With 3 bytes a glyph, 21845 x 3 =
    // 65535 fits, and +14040 gives 7806 + 14040 = 21846, one too many. The huge format has 5 bytes
    // a glyph and one more entry: 13106 glyphs take 13107 x 5 = 65535, and +5301 gives 13107. In
    // the recovering rows an empty string fills the place of the height, so that the count stands
    // where options are read.
    run_cases({
        {"no arguments", {}, {}, kUsage, "", 1, no_file("b")},
        {"two arguments", {"a", "b"}, empty_input, kUsage, "", 1, no_file("b")},
        {"H in the place of the height reads as 0", {"a", "b", "24", "H"}, empty_input, kUsage, "", 1, no_file("b")},
        {"a width of 0", {"a", "b", "0", "24"}, empty_input, kUsage, "", 1, no_file("b")},
        {"a width that is no number", {"a", "b", "x"}, empty_input, kUsage, "", 1, no_file("b")},
        {"401 is too big", {"a", "b", "401", "24"}, empty_input, "", "Too big FONT size", 1, no_file("b")},
        {"-8 is too big as an unsigned number", {"a", "b", "-8", "24"}, empty_input, "", "Too big FONT size", 1, {}},
        {"a height of 401", {"a", "b", "24", "401"}, empty_input, "", "Too big FONT size", 1, {}},
        {"70000 reads as 4464 in 16 bits", {"a", "b", "70000"}, empty_input, "", "Too big FONT size", 1, {}},
        {"a missing input", {"a", "b", "24"}, {}, "", "Cannot open [a]", 1, no_file("b")},
        {"an output that cannot be created", {"a", "no/b", "24"}, empty_input, "", "Cannot open [no/b]", 1, {}},
        {"a folder as input", {"d", "b", "24"}, [](const fs::path& d) { fs::create_directory(d / "d"); }, "",
         "Cannot open [d]", 1, no_file("b")},
        {"the output is the input", {"a", "./a", "4", "3", kOne}, files({{"a", kGlyph43}}), "",
         "Cannot open [./a]: it is the same file as a", 1, file_is("a", kGlyph43)},
        {"making from a Kanji PK font file", {"a", "b", "4", "3"}, files({{"a", kNormal43}}), "",
         "a is a Kanji PK Font file.", 1, no_file("b")},
        {"recovering a file without the mark", {"a", "b", "r"}, files({{"a", kGlyph43}}), "",
         "a is not a Kanji PK Font file.", 1, no_file("b")},
        {"recovering an empty file", {"a", "b", "r"}, empty_input, "", "a is not a Kanji PK Font file.", 1, {}},
        {"a glyph count of 0", {"a", "b", "24", "24", "+-7806"}, empty_input, "",
         "Bad number of glyphs: 0 (1 to 21845 fit the directory)\n", 1, {}},
        {"a directory of 65538 bytes would wrap in 16 bits", {"a", "b", "8", "1", "+14040"}, empty_input, "",
         "Bad number of glyphs: 21846 (1 to 21845 fit the directory)\n", 1, {}},
        {"the huge format's end entry counts", {"a", "b", "8", "1", "+5301", "H"}, empty_input, "",
         "Bad number of glyphs: 13107 (1 to 13106 fit the directory)\n", 1, {}},
        {"writing to a full disk", {"a", "/dev/full", "24"}, empty_input, "", "Write error!\n", 1, {}},
        {"recovering onto a full disk", {"a", "/dev/full", "r", "", kOne}, files({{"a", kNormal43}}), ".\ro",
         "Write error!\n", 1, {}},
    });
}

TEST(SorbelCli, MakingFiles) {
    const Bytes blank24 = hex("00 23 30");  // a blank 24 by 24 glyph, run-length coded
    // Builds the whole expected file for n blank glyphs. The packets follow the directory, 3 bytes
    // each, so for n = 7806 the first offset is 32 + 23418 = 23450 = 0x5B9A, stored as 00 5B 9A.
    // The offsets stay far below 22 bits, which leaves the flag bits at 0 for a white first run.
    auto normal_blank = [&](int n) {
        Bytes dir;
        for (int i = 0; i < n; ++i) {
            const std::uint32_t offset = static_cast<std::uint32_t>(32 + 3 * n + 3 * i);
            dir = dir + Bytes{static_cast<std::uint8_t>(offset >> 16), static_cast<std::uint8_t>(offset >> 8),
                              static_cast<std::uint8_t>(offset)};
        }
        return header('K', 24, 24) + dir + times(blank24, n);
    };
    // Huge blank glyphs are empty expanded packets: every entry holds the same offset.
    const Bytes huge7806 = header('H', 24, 24) + times(hex("4C 9B 98 00 00"), 7806) + hex("0C 9B 98 00 00");
    // Long runs are written as zeros and then hex digits for the length less 13: 00 23 30 holds
    // 0x233 = 563, and 563 + 13 = 576 = 24 x 24; 00 00 27 0F 30 holds 0x270F3 = 159987 for the
    // 160000 pixels of 400 by 400. In the last row the second glyph must be the FF bytes right
    // after the first 32, which shows that the second reading of the start does not shift the
    // input.
    run_cases({
        {"the 4 by 3 glyph, normal format", {"a", "b", "4", "3", kOne}, files({{"a", kGlyph43}}), ".\ro", "", 0,
         file_is("b", kNormal43)},
        {"the 4 by 3 glyph, huge format", {"a", "b", "4", "3", kOne, "H"}, files({{"a", kGlyph43}}), ".\ro", "", 0,
         file_is("b", kHuge43)},
        {"h as the huge option, options in any order", {"a", "b", "4", "3", "hx", "x", kOne}, files({{"a", kGlyph43}}),
         ".\ro", "", 0, file_is("b", kHuge43)},
        {"a fourth argument that is an option is the height", {"a", "b", "4", kOne}, files({{"a", kGlyph43}}), kUsage,
         "", 1, no_file("b")},
        {"7806 glyphs of 24 by 24 by default, from an empty file", {"a", "b", "24", "24"}, empty_input,
         progress(7806, 7806), "", 0, file_is("b", normal_blank(7806))},
        {"the height defaults to the width", {"a", "b", "24"}, empty_input, progress(7806, 7806), "", 0,
         file_is("b", normal_blank(7806))},
        {"+-4: 7802 glyphs", {"a", "b", "24", "24", "+-4"}, empty_input, progress(7802, 7802), "", 0,
         file_is("b", normal_blank(7802))},
        {"+2: 7808 glyphs", {"a", "b", "24", "24", "+2"}, empty_input, progress(7808, 7808), "", 0,
         file_is("b", normal_blank(7808))},
        {"two +2 add up to 7810", {"a", "b", "24", "24", "+2", "+2"}, empty_input, progress(7810, 7810), "", 0,
         file_is("b", normal_blank(7810))},
        {"the huge format: 7807 entries", {"a", "b", "24", "24", "H"}, empty_input, progress(7807, 7806), "", 0,
         file_is("b", huge7806)},
        {"400 by 400 is accepted", {"a", "b", "400", "400", kOne}, empty_input, ".\ro", "", 0,
         file_is("b", header('K', 400, 400) + hex("00 00 23") + hex("00 00 27 0F 30"))},
        {"the first glyph's first 32 bytes are read again", {"a", "b", "16", "16", "+-7804"},
         files({{"a", times(hex("01 80"), 16) + times(hex("FF FF"), 16)}}), ".\ro", "", 0,
         file_is("b", header('K', 16, 16) + hex("00 00 26 40 00 29") + hex("7E D2 27") + hex("0F 30"))},
    });
}

TEST(SorbelCli, Recovering) {
    // Makes the file to recover with the program itself, from an empty input a to b, so those rows
    // test both directions together. The arguments given here start at the width. ASSERT_EQ ends
    // this setup only; the row is still run and then fails as well.
    const auto made = [](const std::vector<std::string>& args) {
        return [args](const fs::path& dir) {
            kt_test::write_bytes(dir / "a", {});
            std::vector<std::string> full = {"a", "b"};
            full.insert(full.end(), args.begin(), args.end());
            kt_test::RunOptions options;
            options.cwd = dir;
            ASSERT_EQ(kt_test::run_program(kt_test::program_path("sorbel"), full, options).status, 0);
        };
    };
    // One 24 by 24 glyph as a bitmap: 24 rows of 3 bytes.
    const Bytes blank = Bytes(72, 0);
    // The default count is a minimum for the output: a file of one glyph is filled up with 7805
    // blank ones, while one of 7808 keeps them all even with a count of 7806 - 6000 = 1806. Of the
    // two hand-made huge packets, 80 18 01 packs two rows of 12 bits without a gap and gets its
    // padding back as 80 10 80 10; the raw one comes back unchanged, padding bits included. The
    // packet 2F 70 codes 2 + 4 + 7 = 13 pixels for a glyph of 12, and that message goes to
    // standard output.
    run_cases({
        {"r recovers", {"x", "y", "r", "", "+-7805"}, files({{"x", kNormal43}}), ".\ro", "", 0, file_is("y", kGlyph43)},
        {"R and recover recover too", {"x", "y", "recover", "x", "+-7805"}, files({{"x", kNormal43}}), ".\ro", "", 0,
         file_is("y", kGlyph43)},
        {"R: the huge format, H passed over", {"x", "y", "R", "x", "+-7805", "H"}, files({{"x", kHuge43}}),
         "This file is of Huge format.\n.\ro", "", 0, file_is("y", kGlyph43)},
        {"blank glyphs up to the glyph count", {"x", "y", "r"}, files({{"x", kNormal43}}), progress(7806, 7806), "",
         0, file_is("y", kGlyph43 + Bytes(3 * 7805, 0))},
        {"a file of 7801 glyphs: Ver 1.0", {"b", "y", "r"}, made({"24", "24", "+-5"}),
         "This file is made by Ver 1.0.\n" + progress(7806, 7806), "", 0, file_is("y", times(blank, 7806))},
        {"a file of 7802 glyphs: Ver 1.1 or 1.2", {"b", "y", "r"}, made({"24", "24", "+-4"}),
         "This file is made by Ver 1.1 or 1.2.\n" + progress(7806, 7806), "", 0, file_is("y", times(blank, 7806))},
        {"a file of this version", {"b", "y", "r"}, made({"24"}), progress(7806, 7806), "", 0,
         file_is("y", times(blank, 7806))},
        {"a file with more glyphs than the count keeps them", {"b", "y", "r", "x", "+-6000"}, made({"24", "24", "+2"}),
         progress(1806, 7808), "", 0, file_is("y", times(blank, 7808))},
        {"a huge file of 7802 glyphs gets 4 blank ones", {"b", "y", "r"}, made({"24", "24", "+-4", "H"}),
         "This file is of Huge format.\n" + progress(7806, 7806), "", 0, file_is("y", times(blank, 7806))},
        {"an unpadded bitmap packet (kind 14)", {"x", "y", "r", "", "+-7805"},
         files({{"x", header('H', 12, 2) + hex("0E 2A 00 00 00 0C 2D 00 00 00") + hex("80 18 01")}}),
         "This file is of Huge format.\n.\ro", "", 0, file_is("y", hex("80 10 80 10"))},
        {"a raw packet of the huge format", {"x", "y", "r", "", "+-7805"},
         files({{"x", header('H', 12, 2) + hex("0F 2A 00 00 00 0C 2E 00 00 00") + hex("80 1F 80 1F")}}),
         "This file is of Huge format.\n.\ro", "", 0, file_is("y", hex("80 1F 80 1F"))},
        {"a run-length packet that codes too many pixels", {"x", "y", "r"},
         files({{"x", header('K', 4, 3) + hex("40 00 23") + hex("2F 70")}}), progress(7806, 0) + "More bits than required!",
         "", 1, no_file("y")},
    });
}

TEST(SorbelCli, DebugOption) {
    // 12 by 2: the 4 padding bits of each row (all set here) are not shown.
    const Bytes glyph = hex("A5 FF 00 0F");
    // Row 1 is A5 F = 1010 0101 1111 and row 2 is all white, so it is printed as 12 spaces.
    // Nothing of the set padding bits may appear.
    const std::string picture = "\n* *  * *****\n            \n";
    // The runs alternate from black: 1 1 1 2 1 1 5 fill the 12 pixels of row 1, and 12 is the
    // white row 2. These 8 nybbles take 4 bytes, no fewer than the bitmap, which is why the first
    // row below expects the glyph stored raw with the flag 0x80.
    const std::string runs = "1 1 1 2 1 1 5 12 [8]\n";
    // The expanded compression stops at the end of row 1, at the limit of 2 x g nybbles.
    const std::string expanded = "1 1 2 14 5 1 1 2 [8]\n";
    const auto input = files({{"a", glyph}});
    // The last field of each row holds the keys. Only y, Y, n and N, or the end of input, settle
    // the question, so x, a line break and q are skipped before the y. With f given twice, "yn"
    // answers the first prompt with yes and the second with no, and the run ends without a file.
    run_cases({
        {"y: a picture and the nybbles instead of the ruler", {"a", "b", "12", "2", kOne, "f"}, input,
         kPrompt + picture + runs, "", 0, file_is("b", header('K', 12, 2) + hex("80 00 23") + glyph), "y"},
        {"the huge format lists the expanded nybbles as well", {"a", "b", "12", "2", kOne, "F", "H"}, input,
         kPrompt + picture + runs + expanded, "", 0, {}, "Y"},
        {"other keys are passed over", {"a", "b", "12", "2", kOne, "f"}, input, kPrompt + picture + runs, "", 0, {},
         "x\nqy"},
        {"n declines before any file is opened", {"a", "b", "12", "2", kOne, "f"}, input, kPrompt, "", 1,
         no_file("b"), "n"},
        {"N declines", {"a", "b", "12", "2", kOne, "f"}, input, kPrompt, "", 1, no_file("b"), "zN"},
        {"the end of input declines", {"a", "b", "12", "2", kOne, "f"}, input, kPrompt, "", 1, no_file("b"), ""},
        {"every f asks again", {"a", "b", "12", "2", "f", kOne, "f"}, input, kPrompt + kPrompt, "", 1, no_file("b"),
         "yn"},
        {"the recovery asks too, and prints the ruler", {"x", "y", "r", "", "f", "+-7805"},
         files({{"x", kNormal43}}), kPrompt + ".\ro", "", 0, file_is("y", kGlyph43), "y"},
    });
}

// The normal format's offsets have 22 bits: the making stops when the end of
// the packets reaches 4194304. Raw glyphs of 400 by 400 (20000 bytes of
// noise each) and blank ones (5 bytes: the input file ends before them) are
// counted so that the file ends exactly at 4194304, or one byte before.
TEST(SorbelCli, TheNormalFormatLimit) {
    // 400 x 400 / 8 = 20000 bytes for each glyph, of which 208 are noise.
    Bytes noise(208 * 20000);
    std::uint32_t x = 12345;
    // A fixed seed gives the same bytes in every run, which the exact sizes below depend on. The
    // top byte is taken because the low bits of such a generator repeat after short periods and
    // might compress.
    for (auto& b : noise) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    const std::string sorbel = kt_test::program_path("sorbel");
    TempDir dir;
    kt_test::RunOptions options;
    options.cwd = dir.path();
    // 32 + 3 x 4414 + 208 x 20000 + 4206 x 5 = 4194304.
    kt_test::write_bytes(dir / "raw208", noise);
    // 7806 - 3392 = 4414 glyphs: 208 from the file and 4206 blank ones after its end.
    kt_test::RunResult r = kt_test::run_program(sorbel, {"raw208", "at", "400", "400", "+-3392"}, options);
    EXPECT_EQ(r.err, "Too big FONT file.  Use H option!");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, progress(4414, 4414));  // it stops after the last glyph
    EXPECT_FALSE(fs::exists(dir / "at"));   // and keeps no file that cannot be read
    // The same input and count must pass with H, so the limit belongs to the offsets of the normal
    // format and not to the glyphs.
    r = kt_test::run_program(sorbel, {"raw208", "huge", "400", "400", "+-3392", "H"}, options);
    EXPECT_EQ(r.status, 0);
    // 32 + 3 x 11912 + 205 x 20000 + 11707 x 5 = 4194303.
    noise.resize(205 * 20000);
    kt_test::write_bytes(dir / "raw205", noise);
    // 7806 + 4106 = 11912 glyphs, 205 of noise and 11707 blank. Trading 3 raw glyphs for many
    // small ones is what allows the total to be set to the byte.
    r = kt_test::run_program(sorbel, {"raw205", "below", "400", "400", "+4106"}, options);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fs::file_size(dir / "below"), 4194303u);
}

}  // namespace

namespace {

// The example glyphs as files of one glyph in both formats: the header, the
// directory (in the huge format with its end entry) and the packet, byte for
// byte; and each file recovered to the glyph again.
TEST(SorbelCli, TheExampleGlyphsAsFiles) {
    const struct {
        const char* what;
        int w, h;
        Bytes glyph;
        std::uint8_t normal_flags;  // top bits of the normal entry
        Bytes normal_packet;        // empty: the glyph itself (raw)
        // In these examples 0x80 is set where the glyph starts black and 0x40 where the expanded
        // compression is used; the low nybble is C throughout. The 4 by 3 glyph has 0x8C, and so
        // the same packet as in the normal format.
        std::uint8_t huge_flags;
        Bytes huge_packet;
    } cases[] = {
        {"4 by 3", 4, 3, hex("C0 C0 00"), 0x40, hex("2F 60"), 0x8C, hex("2F 60")},
        {"blank 24 by 24", 24, 24, Bytes(72, 0), 0x00, hex("00 23 30"), 0x4C, {}},
        {"black 24 by 24", 24, 24, Bytes(72, 0xFF), 0x40, hex("00 23 30"), 0xCC, hex("ED A1")},
        {"16 by 16 column", 16, 16, times(hex("01 80"), 16), 0x00, hex("7E D2 27"), 0x4C, hex("E1 80")},
        {"8 by 8 checkerboard", 8, 8, times(hex("AA 55"), 4), 0x80, {}, 0xCC, hex("11 11 E0 2A 10")},
    };
    const std::string sorbel = kt_test::program_path("sorbel");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        kt_test::write_bytes(dir / "glyph", c.glyph);
        kt_test::RunOptions options;
        options.cwd = dir.path();
        const std::string w = std::to_string(c.w), h = std::to_string(c.h);
        // An empty packet in the table means raw storage in the normal format only. In the huge
        // format it is meant literally: the blank glyph has no packet bytes at all.
        const Bytes normal_packet = c.normal_packet.empty() ? c.glyph : c.normal_packet;
        const Bytes normal = header('K', c.w, c.h) + Bytes{c.normal_flags, 0x00, 0x23} + normal_packet;
        // 42 is the 32 bytes of header plus two entries of 5. The longest packet here has 5 bytes,
        // so the end is at most 47 and fits the low byte of the offset; a blank glyph ends where
        // it starts, at 42.
        const auto end = static_cast<std::uint8_t>(42 + c.huge_packet.size());
        const Bytes huge = header('H', c.w, c.h) + Bytes{c.huge_flags, 42, 0, 0, 0, 0x0C, end, 0, 0, 0} + c.huge_packet;
        // Both formats use the same names pk and back, so the second pass also replaces the files
        // of the first.
        for (const auto& [letter, expected] : {std::pair{std::string("K"), normal}, std::pair{std::string("H"), huge}}) {
            std::vector<std::string> args{"glyph", "pk", w, h, kOne};
            if (letter == "H") args.push_back("H");
            EXPECT_EQ(kt_test::run_program(sorbel, args, options).status, 0);
            EXPECT_EQ(kt_test::to_hex(kt_test::read_bytes(dir / "pk")), kt_test::to_hex(expected)) << letter;
            // The count of 1 is needed here too: without it the recovery would add blank glyphs up
            // to 7806 and back would not equal the glyph.
            EXPECT_EQ(kt_test::run_program(sorbel, {"pk", "back", "r", "", kOne}, options).status, 0);
            EXPECT_EQ(kt_test::read_bytes(dir / "back"), c.glyph) << letter;
        }
    }
}

}  // namespace

namespace {

// 2000 glyphs of 24 by 24 noise: every one is stored raw, 144000 bytes of
// packets, far more than a file-size limit of 20000 lets through.
Bytes noise_font(int glyphs) {
    // 72 bytes are one glyph of 24 by 24.
    Bytes b(static_cast<std::size_t>(glyphs) * 72);
    std::uint32_t x = 99;
    for (auto& byte : b) byte = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    return b;
}

// sorbel run by the shell under a file-size limit; the shell ignores SIGXFSZ
// as the program does, so that the limit shows as a failed write.
kt_test::RunResult run_limited(const fs::path& dir, const std::vector<std::string>& args) {
    // The argument after the script becomes $0, so "$@" begins with the path of sorbel. An ignored
    // signal stays ignored across exec, and as exec replaces the shell, the status that comes back
    // is not one the shell made up.
    std::vector<std::string> shell = {"-c", "trap '' XFSZ && exec prlimit --fsize=20000 \"$@\"", "sh",
                                      kt_test::program_path("sorbel")};
    shell.insert(shell.end(), args.begin(), args.end());
    kt_test::RunOptions options;
    options.cwd = dir;
    return kt_test::run_program("/bin/sh", shell, options);
}

// The output is made beside its name and put in place when complete: every
// failure leaves an existing file of that name byte for byte as it was, and
// no other file behind.
TEST(SorbelCli, AFailedRunLeavesTheOldOutputAsItWas) {
    const Bytes old = kt_test::bytes_of("an older font\n");
    // Takes the map by value, so that adding the old output leaves the row's own contents alone.
    const auto with_old = [&](std::map<std::string, Bytes> contents) {
        contents["out"] = old;
        return files(contents);
    };
    // Compares the whole folder and not just the old file, so a partly written file left under any
    // other name fails the row too. The reference to old is valid because run_cases finishes
    // within this test.
    const auto old_kept = [&](const std::string& listing) {
        return [&old, listing](const fs::path& dir) {
            EXPECT_EQ(kt_test::read_bytes(dir / "out"), old);
            EXPECT_EQ(kt_test::list_folder(dir), listing);
        };
    };
    run_cases({
        {"making from a Kanji PK font file", {"a", "out", "4", "3"}, with_old({{"a", kNormal43}}), "",
         "a is a Kanji PK Font file.", 1, old_kept("a out")},
        {"a width of 401", {"a", "out", "401"}, with_old({{"a", kGlyph43}}), "", "Too big FONT size", 1,
         old_kept("a out")},
        {"a glyph count of 0", {"a", "out", "4", "3", "+-7806"}, with_old({{"a", kGlyph43}}), "",
         "Bad number of glyphs: 0 (1 to 21845 fit the directory)\n", 1, old_kept("a out")},
        {"recovering a file without the mark", {"a", "out", "r"}, with_old({{"a", kGlyph43}}), "",
         "a is not a Kanji PK Font file.", 1, old_kept("a out")},
        {"recovering a packet that codes too many pixels", {"a", "out", "r", "", kOne},
         with_old({{"a", header('K', 4, 3) + hex("40 00 23") + hex("2F 70")}}), ".\r" + std::string("More bits than required!"),
         "", 1, old_kept("a out")},
        {"n at the confirmation", {"a", "out", "4", "3", kOne, "f"}, with_old({{"a", kGlyph43}}), kPrompt, "", 1,
         old_kept("a out"), "n"},
    });

    // A full disk, as a file-size limit: making 2000 glyphs into an existing
    // Kanji PK font file, and recovering into an existing bitmap font.
    TempDir dir;
    // 7806 - 5806 = 2000 glyphs. Made into a font they take 32 + 6000 + 144000 = 150032 bytes, and
    // recovered 144000, so both directions run into the limit of 20000.
    kt_test::write_bytes(dir / "font", noise_font(2000));
    kt_test::write_bytes(dir / "out.kpk", old);
    kt_test::RunResult r = run_limited(dir.path(), {"font", "out.kpk", "24", "24", "+-5806"});
    EXPECT_EQ(r.err, "Write error!\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(kt_test::read_bytes(dir / "out.kpk"), old);
    EXPECT_EQ(kt_test::list_folder(dir.path()), "font out.kpk");

    kt_test::RunOptions options;
    options.cwd = dir.path();
    // Made without the limit, because the recovery below needs a complete font to read. The limit
    // concerns writing only, so reading these 150032 bytes under it still works.
    r = kt_test::run_program(kt_test::program_path("sorbel"), {"font", "made.kpk", "24", "24", "+-5806"}, options);
    ASSERT_EQ(r.status, 0);
    kt_test::write_bytes(dir / "back", old);
    r = run_limited(dir.path(), {"made.kpk", "back", "r", "", "+-5806"});
    EXPECT_EQ(r.err, "Write error!\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(kt_test::read_bytes(dir / "back"), old);
    EXPECT_EQ(kt_test::list_folder(dir.path()), "back font made.kpk out.kpk");
}

// A complete run replaces an existing file of the output's name, in both
// directions, with the usual mode of a new file.
TEST(SorbelCli, ACompleteRunReplacesTheOldOutput) {
    // At 39 bytes it is longer than both new files, of 37 and 3 bytes, so writing over it without
    // cutting it off would leave a tail that file_is reports.
    const Bytes old = kt_test::bytes_of("an older font, longer than the new one\n");
    // The listing is checked after the contents to show that nothing but the input and the
    // finished output remains.
    run_cases({
        {"making", {"a", "out", "4", "3", kOne}, files({{"a", kGlyph43}, {"out", old}}), ".\ro", "", 0,
         [](const fs::path& dir) {
             file_is("out", kNormal43)(dir);
             EXPECT_EQ(kt_test::list_folder(dir), "a out");
         }},
        {"recovering", {"a", "out", "r", "", kOne}, files({{"a", kHuge43}, {"out", old}}),
         "This file is of Huge format.\n.\ro", "", 0, [](const fs::path& dir) {
             file_is("out", kGlyph43)(dir);
             EXPECT_EQ(kt_test::list_folder(dir), "a out");
         }},
    });
}

// The conventions of the suite: a lone --help or --version prints to standard
// output and touches no file; a standard output that takes nothing fails the run.
TEST(SorbelCli, HelpVersionAndAFullStandardOutput) {
    const std::string sorbel = kt_test::program_path("sorbel");
    TempDir dir;
    kt_test::RunOptions options;
    options.cwd = dir.path();
    // The options' own lines and the version are checked with the other
    // programs' (the robustness tests); the usage comes first.
    kt_test::RunResult r = kt_test::run_program(sorbel, {"--help"}, options);
    // rfind with position 0 looks at the start of the text only, so a result of 0 means that the
    // output begins with this line.
    EXPECT_EQ(r.out.rfind("Usage: sorbel orig_file pk_file width [height [+number] [H] [f]]", 0), 0u) << r.out;

    // --help, the usage text, a making's progress and the confirmation's
    // prompt, each to a device that takes nothing.
    kt_test::write_bytes(dir / "a", kGlyph43);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {}, {"a", "b", "4", "3", kOne}, {"b", "c", "4", "3", kOne, "f"}}) {
        // The shell is there for the redirection alone: /dev/full accepts being opened and refuses
        // every write, and exec then puts sorbel in the shell's place.
        std::vector<std::string> shell = {"-c", "exec \"$@\" >/dev/full", "sh", sorbel};
        shell.insert(shell.end(), args.begin(), args.end());
        options.input = "y";
        r = kt_test::run_program("/bin/sh", shell, options);
        EXPECT_NE(r.status, 0) << (args.empty() ? "" : args[0]);
        EXPECT_EQ(r.signal, 0);
    }
}

}  // namespace
