// Pages coded by an independent encoder, netpbm's pbmtog3 (least significant
// bit first, EOLs without fill bits, every page ended by an RTC), decode to
// the pixels they were made from.
#include <random>

#include <gtest/gtest.h>

#include "brenna_run.h"
#include "bytes.h"
#include "cli.h"
#include "page_image.h"

namespace {

namespace fs = std::filesystem;
using kt_test::Bytes;
using kt_test::TempDir;

using brenna_test::Bitmap;
using brenna_test::brenna;
using brenna_test::blank_bitmap;
using brenna_test::read_pbm;
using brenna_test::set_black;

// Every 8-pixel pattern: row y is the byte y % 256 all across.
Bitmap every_pattern(int width) {
    // The height of 256 gives every byte value a row of its own.
    Bitmap b = blank_bitmap(width, 256);
    // Bit 7 of y is the leftmost pixel of a group: row 5, binary 00000101, is black where x % 8 is
    // 5 or 7. A width of 1725 is 215 whole groups and 5 pixels, so the last group shows just the
    // top five bits.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < width; ++x)
            if ((y >> (7 - x % 8)) & 1) set_black(b, x, y);
    return b;
}

// Pixels black with the given chance.
Bitmap noise(int width, int height, double black, unsigned seed) {
    Bitmap b = blank_bitmap(width, height);
    // The seed is fixed, so a failing page comes back on the next run. Another standard library
    // may draw other pixels from the same seed, which does no harm: the decoded page is compared
    // with this bitmap, not with stored data.
    std::mt19937 random(seed);
    std::bernoulli_distribution pixel(black);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (pixel(random)) set_black(b, x, y);
    return b;
}

// Runs of every length, long ones included (up to the width).
Bitmap long_runs(int width, int height, unsigned seed) {
    Bitmap b = blank_bitmap(width, height);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        // Odd rows begin with a black run, unless the first run drawn is 0 long.
        bool black = y % 2 == 1;
        for (int x = 0; x < width;) {
            // Every third row draws runs of 0 to 2499 pixels, the others 0 to 69. A run of 0
            // leaves x where it is and just changes the colour, so the runs on both sides of it
            // join into a longer one.
            const int run = static_cast<int>(random() % (y % 3 == 0 ? 2500u : 70u));
            // White runs move x on too, and a run longer than what is left of the row is cut at
            // the width.
            for (int k = 0; k < run && x < width; ++k, ++x)
                if (black) set_black(b, x, y);
            black = !black;
        }
    }
    return b;
}

// An empty path means that the program was not found; the tests skip unless all three are there.
struct Peers {
    std::string pbmtog3, pbmtext, pnmpad;
    bool ok() const { return !pbmtog3.empty() && !pbmtext.empty() && !pnmpad.empty(); }
};

Peers peers() {
    return {kt_test::find_on_path("pbmtog3"), kt_test::find_on_path("pbmtext"), kt_test::find_on_path("pnmpad")};
}

// A text page 1728 pixels wide, set by pbmtext and padded by pnmpad.
Bitmap text_page(const fs::path& dir, const std::string& text) {
    // The text stands between single quotes in the shell command, so it must not hold one itself.
    const kt_test::RunResult r = kt_test::run_shell(
        dir, "pbmtext -space 2 -lspace 3 '" + text + "' | pnmpad -white -width=1728 -height=1000 > text.pbm");
    // An ASSERT cannot be used here, as it returns without a value; a failure is recorded and the
    // function goes on.
    EXPECT_EQ(r.status, 0) << r.err;
    return read_pbm(dir / "text.pbm");
}

// Codes a page with pbmtog3 and returns the G3 data.
Bytes encode(const fs::path& dir, const Bitmap& page, const std::string& flags = "") {
    // The file names are the same for every call, so a page's data must be read back before the
    // next page is coded. Without -nofixedwidth pbmtog3 would bring the page to 1728 pixels, and
    // the pages of other widths would not compare.
    kt_test::write_bytes(dir / "page.pbm", brenna_test::pbm_file(page));
    const kt_test::RunResult r =
        kt_test::run_shell(dir, "pbmtog3 -reversebits -nofixedwidth " + flags + " page.pbm > page.g3");
    EXPECT_EQ(r.status, 0) << r.err;
    return kt_test::read_bytes(dir / "page.g3");
}

// A fax file of the pages' data after a 16-byte header.
void write_fax(const fs::path& file, const std::vector<Bytes>& pages) {
    // The pages follow one another with nothing between them, so a page's own RTC is what parts it
    // from the next.
    Bytes fax(16, 0);
    for (const Bytes& p : pages) fax.insert(fax.end(), p.begin(), p.end());
    kt_test::write_bytes(file, fax);
}

void expect_same_pixels(const fs::path& file, const Bitmap& expected) {
    // This leaves the helper alone: the calling test goes on after a missing file.
    ASSERT_TRUE(fs::exists(file)) << file;
    const Bitmap got = read_pbm(file);
    EXPECT_EQ(got.width, expected.width) << file;
    EXPECT_EQ(got.height, expected.height) << file;
    // EXPECT_TRUE on the comparison keeps a failure from printing the rows of both pages.
    EXPECT_TRUE(got.rows == expected.rows) << file << ": the pixels differ";
}

TEST(BrennaPeers, PagesCodedByPbmtog3) {
    if (!peers().ok()) GTEST_SKIP() << "netpbm (pbmtog3, pbmtext, pnmpad) is not installed";
    TempDir dir;
    // Pages with empty width_args are 1728 pixels wide and are decoded without a width option.
    struct Page {
        const char* what;
        Bitmap bitmap;
        std::vector<std::string> width_args;
    };
    const std::vector<Page> pages = {
        {"a text page", text_page(dir.path(), "Facsimile, page one: THE QUICK BROWN FOX 0123456789"), {}},
        {"noise", noise(1728, 300, 0.5, 1), {}},
        {"sparse noise", noise(1728, 300, 0.03, 2), {}},
        {"every 8-pixel pattern", every_pattern(1728), {}},
        {"long runs", long_runs(1728, 200, 3), {}},
        {"864 wide", long_runs(864, 100, 4), {"-w=864"}},
        {"1216 wide", noise(1216, 100, 0.2, 5), {"-w=1216"}},
        {"2048 wide", long_runs(2048, 100, 6), {"-w=2048"}},
        {"2432 wide, taken from the file", long_runs(2432, 100, 7), {"-w"}},
        {"1725 wide", every_pattern(1725), {"-w=1725"}},
        {"a standard width from the file", noise(1216, 50, 0.4, 8), {"-w=?"}},
    };
    for (const Page& p : pages) {
        SCOPED_TRACE(p.what);
        // A page without rows would make the comparison below say nothing.
        ASSERT_GT(p.bitmap.height, 0);
        write_fax(dir / "a.fax", {encode(dir.path(), p.bitmap)});
        std::vector<std::string> args = p.width_args;
        args.push_back("a.fax");
        const kt_test::RunResult r = brenna(dir.path(), args);
        EXPECT_EQ(r.status, 0);
        // The width is taken from the file with -w and -w=?.
        const bool from_file = !p.width_args.empty() && (p.width_args[0] == "-w" || p.width_args[0] == "-w=?");
        // With -w the page 2432 wide must give "Line size: 2432" on the error stream; with a width
        // given, or none, that stream must stay empty.
        const std::string size_line = from_file ? "Line size: " + std::to_string(p.bitmap.width) + "\n" : "";
        EXPECT_EQ(r.err, size_line);
        EXPECT_NE(r.out.find("Create fax01.pbm (" + std::to_string(p.bitmap.width) + " x " +
                             std::to_string(p.bitmap.height) + ")\n"),
                  std::string::npos)
            << r.out;
        expect_same_pixels(dir / "fax01.pbm", p.bitmap);
        // A page left from this round could otherwise be taken for the next round's output.
        fs::remove(dir / "fax01.pbm");
    }
}

TEST(BrennaPeers, MultiPageFiles) {
    if (!peers().ok()) GTEST_SKIP() << "netpbm (pbmtog3, pbmtext, pnmpad) is not installed";
    TempDir dir;
    // The pages differ in content, so pages swapped or repeated in the output are noticed.
    const std::vector<Bitmap> bitmaps = {text_page(dir.path(), "page 1 of 4"), noise(1728, 120, 0.3, 11),
                                         every_pattern(1728), text_page(dir.path(), "the last page, 4 of 4")};
    std::vector<Bytes> data;
    for (const Bitmap& b : bitmaps) data.push_back(encode(dir.path(), b));
    write_fax(dir / "a.fax", data);
    {
        // The output has a directory to itself, away from the coded file and the encoder's working
        // files.
        TempDir out;
        const kt_test::RunResult r = brenna(out.path(), {(dir / "a.fax").string()});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        for (std::size_t p = 0; p < bitmaps.size(); ++p)
            expect_same_pixels(out / ("fax0" + std::to_string(p + 1) + ".pbm"), bitmaps[p]);
        EXPECT_FALSE(fs::exists(out / "fax05.pbm"));
    }
    // A page chosen with -p keeps its number in the file name: -p=3 writes fax03.pbm.
    for (std::size_t p = 0; p < bitmaps.size(); ++p) {
        SCOPED_TRACE(p + 1);
        TempDir out;
        const std::string name = "fax0" + std::to_string(p + 1) + ".pbm";
        const kt_test::RunResult r = brenna(out.path(), {"-p=" + std::to_string(p + 1), (dir / "a.fax").string()});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        expect_same_pixels(out / name, bitmaps[p]);
        // The pages passed over on the way to the chosen one must leave no files.
        EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator{}), 1);
    }
}

// pbmtog3 -align8 and -align16 put fill bits before every EOL, those of its
// RTCs too: every page ends at its RTC, without a word.
TEST(BrennaPeers, ByteAlignedEolsEndPages) {
    if (!peers().ok()) GTEST_SKIP() << "netpbm (pbmtog3, pbmtext, pnmpad) is not installed";
    for (const char* align : {"-align8", "-align16"}) {
        SCOPED_TRACE(align);
        TempDir dir;
        const Bitmap page = noise(1728, 20, 0.2, 21);
        const Bytes aligned = encode(dir.path(), page, align);
        // The same data twice: the second page decodes right only if the first one ends at its RTC
        // in spite of the fill bits.
        write_fax(dir / "a.fax", {aligned, aligned});
        kt_test::RunResult r = brenna(dir.path(), {"a.fax"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        expect_same_pixels(dir / "fax01.pbm", page);
        expect_same_pixels(dir / "fax02.pbm", page);
        EXPECT_FALSE(fs::exists(dir / "fax03.pbm"));
        // With the file gone, the check after the next run can pass only if -p=2 writes it again,
        // which means getting past the first page's filled RTC.
        fs::remove(dir / "fax02.pbm");
        r = brenna(dir.path(), {"-p=2", "a.fax"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        expect_same_pixels(dir / "fax02.pbm", page);
    }
}

}  // namespace
