// brenna -g from end to end: pages made by netpbm, coded by pbmtog3
// -reversebits into one fax file, converted, and read back by the peers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bytes.h"
#include "cli.h"
#include "gif_peer.h"
#include "gif_support.h"
#include "gif_writer.h"

namespace {

using gif_test::Bitmap;
using gif_test::Bytes;
using kt_test::TempDir;
namespace fs = std::filesystem;

const char kTextPage[] =
    "pbmtext -builtin bdf 'Facsimile: the quick brown fox jumps over the lazy dog.' | pamenlarge 2 | "
    "pnmpad -white -width=1728 -height=150 -halign=0.2 -valign=0.2";
const char kNoisePage[] = "pgmnoise -randomseed=9 1728 300 | pgmtopbm -threshold";
const char kChequerPage[] = "pbmmake -gray 1728 20";
const char kNarrowPage[] = "pbmtext -builtin fixed 'Page 1725 wide' | pnmpad -white -width=1725 -height=40 -halign=0.3";
const char kWidePage[] = "pbmtext -builtin bdf 'Page 2432 wide' | pnmpad -white -width=2432 -height=30 -halign=0.6";

struct CliCase {
    const char* what;
    std::vector<const char*> pages;  // commands writing each page as PBM on standard output
    const char* g3_flags;            // for pbmtog3, besides -reversebits
    std::vector<std::string> args;   // before the fax file's name
    bool width_from_file;            // -w or -w=?: the first head carries the width 16000
    std::string stdout_end;          // the Create lines
    std::string err;
};

// Writes the pages, the fax file "fax.g3" (16 header bytes, then every page
// coded by pbmtog3, each ending in an RTC) and returns the pages.
std::vector<Bitmap> make_fax_file(const TempDir& dir, const std::vector<const char*>& pages, const char* g3_flags) {
    std::vector<Bitmap> bitmaps;
    std::string coder = "{ head -c 16 /dev/zero";
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const std::string pbm = (dir / ("page" + std::to_string(i + 1) + ".pbm")).string();
        EXPECT_EQ(gif_test::shell(std::string(pages[i]) + " > '" + pbm + "' 2>/dev/null"), 0) << pages[i];
        bitmaps.push_back(gif_test::read_pbm(pbm));
        coder += "; pbmtog3 -reversebits " + std::string(g3_flags) + " '" + pbm + "'";
    }
    coder += "; } > '" + (dir / "fax.g3").string() + "' 2>/dev/null";
    EXPECT_EQ(gif_test::shell(coder), 0);
    return bitmaps;
}

bool have_netpbm() {
    return gif_test::have_programs(
        {"pbmtog3", "giftopnm", "pbmtext", "pamenlarge", "pnmpad", "pgmnoise", "pgmtopbm", "pbmmake"});
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(BrennaGif, FaxPagesBecomeGifFilesThatThePeersRead) {
    if (!have_netpbm()) GTEST_SKIP() << "netpbm is not installed";
    const CliCase cases[] = {
        {"one text page", {kTextPage}, "", {"-g"}, false, "Create fax01.gif (1728 x 150)\n", ""},
        {"three pages; the noise page fills the string table again and again",
         {kTextPage, kNoisePage, kChequerPage}, "", {"-g"}, false,
         "Create fax01.gif (1728 x 150)\nCreate fax02.gif (1728 x 300)\nCreate fax03.gif (1728 x 20)\n", ""},
        {"a width taken from the file, not a multiple of 8: the images are 1728 wide",
         {kNarrowPage, kNarrowPage}, "-nofixedwidth", {"-w", "-g"}, true,
         "Create fax01.gif (1725 x 40)\nCreate fax02.gif (1725 x 40)\n", "Line size: 1725\n"},
        {"the same width given", {kNarrowPage}, "-nofixedwidth", {"-g", "-w=1725"}, false,
         "Create fax01.gif (1725 x 40)\n", ""},
        {"a standard width from the file", {kWidePage, kWidePage}, "-nofixedwidth", {"-g", "-w=?"}, true,
         "Create fax01.gif (2432 x 30)\nCreate fax02.gif (2432 x 30)\n", "Line size: 2432\n"},
    };
    for (const CliCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::vector<Bitmap> pages = make_fax_file(dir, c.pages, c.g3_flags);
        std::vector<std::string> args = c.args;
        args.push_back("fax.g3");
        const kt_test::RunResult result =
            kt_test::run_program(kt_test::program_path("brenna"), args, {dir.path(), std::nullopt, {}, 60});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, c.err);
        EXPECT_NE(result.out.find(brenna::kGifCreditLine), std::string::npos) << result.out;
        EXPECT_TRUE(ends_with(result.out, c.stdout_end)) << result.out;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            const fs::path gif = dir / ("fax0" + std::to_string(i + 1) + ".gif");
            ASSERT_TRUE(fs::exists(gif));
            gif_test::expect_peers_read_file(dir, gif.string(), pages[i]);
            // The file holds exactly what the writer makes of the page's rows.
            const Bytes written = kt_test::read_bytes(gif);
            const Bitmap& page = pages[i];
            const int first_width = c.width_from_file && i == 0 ? 16000 : page.width;
            EXPECT_TRUE(written == gif_test::write_page(page, {first_width, page.width, true}));
        }
        // The file begun for the page after the last is gone again.
        EXPECT_FALSE(fs::exists(dir / ("fax0" + std::to_string(pages.size() + 1) + ".gif")));
    }
}

TEST(BrennaGif, APageStoppedBeforeItsFirstRowLeavesNoFile) {
    // -w=2048 on 1728-pixel lines: the first line is illegal, and without a
    // terminal to ask on the run ends there. The page never had a row: no
    // file is made for it, and a fax01.gif from before stays as it was.
    if (!have_netpbm()) GTEST_SKIP() << "netpbm is not installed";
    TempDir dir;
    make_fax_file(dir, {kTextPage}, "");
    const Bytes before = kt_test::hex("47 49 46 38 37 61");
    kt_test::write_bytes(dir / "fax01.gif", before);
    const kt_test::RunResult result = kt_test::run_program(kt_test::program_path("brenna"), {"-g", "-w=2048", "fax.g3"},
                                                           {dir.path(), std::nullopt, {}, 60});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "Illegal size 1728 of line 1!\nbrenna: cannot ask whether to go on: there is no terminal to answer (-i "
              "goes on without asking, -r repairs damaged lines)\n");
    EXPECT_TRUE(kt_test::read_bytes(dir / "fax01.gif") == before);
}

TEST(BrennaGif, APageCutShortIsAGifOfItsFirstRows) {
    // The text page's data cut in the middle: the rows decoded before the cut
    // are the image, and every peer reads them.
    if (!have_netpbm()) GTEST_SKIP() << "netpbm is not installed";
    TempDir dir;
    const Bitmap page = make_fax_file(dir, {kTextPage}, "")[0];
    Bytes data = kt_test::read_bytes(dir / "fax.g3");
    data.resize(16 + (data.size() - 16) / 2);
    kt_test::write_bytes(dir / "cut.g3", data);
    const kt_test::RunResult result =
        kt_test::run_program(kt_test::program_path("brenna"), {"-g", "cut.g3"}, {dir.path(), std::nullopt, {}, 60});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "End of file in a page!\n");
    const Bytes gif = kt_test::read_bytes(dir / "fax01.gif");
    ASSERT_GE(gif.size(), 30u);
    const int rows = gif[8] | gif[9] << 8;
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, page.height);
    Bitmap first = page;
    first.height = rows;
    first.bits.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(page.row_bytes()));
    gif_test::expect_peers_read_file(dir, (dir / "fax01.gif").string(), first);
}

TEST(BrennaGif, AFullDiskEndsTheRunWithTheGifMessage) {
    // fax01.gif is a link to /dev/full: the noise page's sub-blocks overflow
    // the output buffer, and the first full one that fails ends the run.
    if (!have_netpbm()) GTEST_SKIP() << "netpbm is not installed";
    TempDir dir;
    make_fax_file(dir, {kNoisePage}, "");
    fs::create_symlink("/dev/full", dir / "fax01.gif");
    const kt_test::RunResult result =
        kt_test::run_program(kt_test::program_path("brenna"), {"-g", "fax.g3"}, {dir.path(), std::nullopt, {}, 60});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, brenna::kGifWriteError);
    EXPECT_EQ(result.out.find("Create"), std::string::npos);
}

}  // namespace
