// Real pages made by netpbm, written by our GIF writer row by row, read back
// by the peers: netpbm's giftopnm, Pillow, giflib's gifbuild and giftext.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli.h"
#include "gif_peer.h"
#include "gif_support.h"

namespace {

using gif_test::Bitmap;
using gif_test::Bytes;
using kt_test::TempDir;

struct PageCase {
    const char* what;
    const char* command;  // writes a PBM file to $OUT
};

TEST(GifWriterPeers, NetpbmPagesReadBackAsTheirPixels) {
    if (!gif_test::have_programs({"giftopnm", "pbmtext", "pgmnoise", "pgmtopbm", "pbmmake", "pnmpad"})) {
        GTEST_SKIP() << "netpbm is not installed";
    }
    const PageCase cases[] = {
        {"a text page 1728 wide",
         "pbmtext -builtin fixed 'The quick brown fox jumps over the lazy dog.' | "
         "pnmpad -white -width=1728 -height=120 -halign=0.1 -valign=0.3 > \"$OUT\""},
        {"a text page 1725 wide: three pixels of every row are added, white",
         "pbmtext -builtin bdf 'G3 facsimile, page 1 of 2' | "
         "pnmpad -white -width=1725 -height=60 -halign=0.5 > \"$OUT\""},
        {"a noise page fills the string table many times",
         "pgmnoise -randomseed=5 1728 400 | pgmtopbm -threshold > \"$OUT\""},
        {"a sparse noise page 2432 wide",
         "pgmnoise -randomseed=6 2432 100 | pgmtopbm -threshold -value 0.1 > \"$OUT\""},
        {"a checkerboard 13 wide", "pbmmake -gray 13 7 > \"$OUT\""},
        {"an all-black page", "pbmmake -black 864 50 > \"$OUT\""},
        {"a one-pixel page", "pbmmake -white 1 1 > \"$OUT\""},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string pbm = (dir / "page.pbm").string();
        ASSERT_EQ(gif_test::shell("OUT='" + pbm + "'; " + c.command), 0);
        const Bitmap page = gif_test::read_pbm(pbm);
        ASSERT_GT(page.width, 0);
        gif_test::expect_peers_read(dir, gif_test::write_page(page), page);
    }
}

TEST(GifWriterPeers, AnEndCodeAtTheWidthLimitIsReadAsTheEnd) {
    // 1010 0110 1100 1110 1100 1100 ends with the next free code 16: the end
    // code is written in 4 bits, the last of the data, where readers expect
    // 5. They take it as the end of the image with every pixel in place
    // (giftopnm warns of a partial code and goes on).
    if (!gif_test::have_programs({"giftopnm"})) GTEST_SKIP() << "netpbm is not installed";
    Bitmap page;
    page.width = 24;
    page.height = 1;
    page.bits = {0xA6, 0xCE, 0xCC};
    TempDir dir;
    gif_test::expect_peers_read(dir, gif_test::write_page(page), page, /*quiet=*/false);
}

}  // namespace
