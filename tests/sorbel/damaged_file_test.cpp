// Recovering damaged Kanji PK font files: every one ends with status 1 and a
// message on standard error, never with a read or write outside a buffer
// (the sanitizer build runs these too), and an existing file of the output's
// name is left as it was.
#include <gtest/gtest.h>

#include "bytes.h"
#include "cli.h"
#include "kpk_bytes.h"

namespace {

using kt_test::hex;
using kt_test::TempDir;

// One damaged file and the exact output its recovery must give. `what` labels a failure, `err`
// holds the message after the file name and before the newline, and an empty `out` means that the
// file is refused before anything reaches standard output.
struct Damage {
    const char* what;
    Bytes file;
    std::string err;  // after the file's name
    std::string out = progress(0, 0);  // the ruler of a glyph count of 0 (+-7806), then the "o" marks
};

// Two glyphs of 4 by 3 in each format: C0 C0 00 as a run-length packet and
// a raw one.
const Bytes kNormal = header('K', 4, 3) + hex("40 00 26 80 00 28") + hex("2F 60") + hex("A0 50 F0");
// The directory runs from 32 to 47 in entries of 5 bytes: a flag byte, then an offset with its low
// byte first. The packets begin at 0x2F = 47 and 0x31 = 49, and a third entry holds only the end,
// 0x34 = 52, which is also the file's size. The cases rely on these places: byte 38 is the low
// byte of the second offset and byte 43 that of the end.
const Bytes kHuge = header('H', 4, 3) + hex("8C 2F 00 00 00 0F 31 00 00 00 0C 34 00 00 00") + hex("2F 60") +
                    hex("A0 50 F0");

// Comes before the ruler, and only once header and directory have passed: the huge cases refused
// for those expect no output at all.
const std::string kHugeNote = "This file is of Huge format.\n";

// Overwrites without growing, so `at` plus the patch must stay within `b`. The copy taken by value
// leaves kNormal and kHuge whole for the next case.
Bytes with(Bytes b, std::size_t at, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
}
// Cutting kNormal to 20 bytes ends inside the 32-byte header; cutting it to 33 leaves one byte of
// the first 3-byte entry.
Bytes cut(Bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

TEST(SorbelDamagedFiles, RecoveryRefusesThem) {
    // The cases follow the order of the checks: header, directory, then packets. A packet fault
    // shows how far recovery came: with glyph 1 at fault, progress(0, 1) expects the mark of glyph
    // 0 already written.
    const Damage cases[] = {
        {"width 0", with(kNormal, 4, hex("00 00")), "its header gives width 0, height 3 and 1 bytes a row", ""},
        {"width 401", with(kNormal, 4, hex("91 01 03 00 33 00")), "its header gives width 401, height 3 and 51 bytes a row", ""},
        {"height 0", with(kNormal, 6, hex("00 00")), "its header gives width 4, height 0 and 1 bytes a row", ""},
        {"height 65535", with(kHuge, 6, hex("FF FF")), "its header gives width 4, height 65535 and 1 bytes a row", ""},
        {"bytes per row that do not match the width", with(kNormal, 8, hex("02 00")),
         "its header gives width 4, height 3 and 2 bytes a row", ""},
        {"a header cut short", cut(kNormal, 20), "its header is cut short", ""},
        {"no directory", cut(kNormal, 33), "its directory is missing", ""},
        {"a first offset below the header, which would wrap in 16 bits", with(kNormal, 32, hex("00 00 10")),
         "its first packet at offset 16 leaves no directory of whole 3-byte entries within the file", ""},
        {"an empty normal directory", with(kNormal, 32, hex("00 00 20")),
         "its first packet at offset 32 leaves no directory of whole 3-byte entries within the file", ""},
        {"a directory of no whole number of entries", with(kNormal, 32, hex("00 00 27")),
         "its first packet at offset 39 leaves no directory of whole 3-byte entries within the file", ""},
        {"a huge directory of 65540 bytes", with(kHuge, 33, hex("24 00 01 00")),
         "its first packet at offset 65572 leaves no directory of whole 5-byte entries within the file", ""},
        {"a directory beyond the end of the file", with(kNormal, 32, hex("00 10 28")),
         "its first packet at offset 4136 leaves no directory of whole 3-byte entries within the file", ""},
        {"a normal packet beyond the end of the file", with(kNormal, 35, hex("80 00 2B")),
         "the packet of glyph 1 begins beyond the end of the file", progress(0, 1)},
        {"a normal run-length packet cut short by the end of the file", with(kNormal, 35, hex("40 00 2A")),
         "the packet of glyph 1 ends before its glyph is complete", progress(0, 1)},
        {"a huge packet ending beyond the end of the file", with(kHuge, 43, hex("35")),
         "the packet of glyph 1 ends beyond the end of the file", kHugeNote + progress(0, 1)},
        {"huge offsets that go backwards", with(kHuge, 43, hex("30")), "the packet of glyph 1 ends before it begins",
         kHugeNote + progress(0, 1)},
        {"a huge packet longer than the glyph", with(kHuge, 43, hex("35")) + hex("00"),
         "the packet of glyph 1 has 4 bytes, more than the 3 of a glyph", kHugeNote + progress(0, 1)},
        {"a huge run-length packet that ends before its glyph", with(kHuge, 38, hex("30")),
         "the packet of glyph 0 ends before its glyph is complete", kHugeNote + progress(0, 0)},
    };
    const std::string sorbel = kt_test::program_path("sorbel");
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that the listing at the end shows what this run alone
        // left behind.
        TempDir dir;
        kt_test::write_bytes(dir / "f.pk", c.file);
        const Bytes old = hex("0F 0B 0F 0B");  // an older recovered font
        kt_test::write_bytes(dir / "out", old);
        kt_test::RunOptions options;
        options.cwd = dir.path();
        const kt_test::RunResult r = kt_test::run_program(sorbel, {"f.pk", "out", "r", "", "+-7806"}, options);
        EXPECT_EQ(r.err, "sorbel: cannot recover f.pk: " + c.err + "\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(kt_test::to_hex(kt_test::read_bytes(dir / "out")), kt_test::to_hex(old));
        // The listing also catches a temporary or partial file left under another name.
        EXPECT_EQ(kt_test::list_folder(dir.path()), "f.pk out");
    }
}

}  // namespace
