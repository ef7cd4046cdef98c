// brenna -r: damaged lines repaired as fax receivers repair them. Pages of
// known damage give the rows and the report expected; real pages with bits
// flipped or bytes cut keep at least as many rows right as the peers do.
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "brenna_run.h"
#include "bytes.h"
#include "cli.h"
#include "g3_bits.h"
#include "page_image.h"

namespace {

namespace fs = std::filesystem;
using g3_test::changes_of;
using g3_test::G3Bits;
using g3_test::pack_runs;
using kt_test::Bytes;
using kt_test::TempDir;

using brenna_test::brenna;
using brenna_test::kDocument;
using brenna_test::kStart;

// Peers that stop early on damaged data leave short images: their whole rows count.
using Bitmap = brenna_test::PbmRows;
Bitmap read_pbm(const fs::path& file) { return brenna_test::read_pbm_rows(file); }

std::vector<int> runs_of(int row) {
    const int white = (row * 53) % 900;
    const int black = 3 + row % 30;
    return {white, black, 1728 - white - black};
}

// The first `kept` pixels of `decoded`, the rest of `above`.
Bytes spliced(const Bytes& decoded, const Bytes& above, int kept) {
    Bytes out = above;
    for (int x = 0; x < kept; ++x) {
        const auto bit = static_cast<std::uint8_t>(0x80u >> (x % 8));
        out[static_cast<std::size_t>(x / 8)] = static_cast<std::uint8_t>((out[static_cast<std::size_t>(x / 8)] & ~bit) |
                                                                       (decoded[static_cast<std::size_t>(x / 8)] & bit));
    }
    return out;
}

// Pages with damage at known lines: every damaged line is a row made of the
// pixels before the fault and the row above; the page keeps its rows, no
// question is asked, and one line tells the damage.
TEST(BrennaRepair, PagesOfKnownDamage) {
    const int rows = 12;
    // Lines 1 (the page's first), 5, 8 and 9 damaged: a make-up code after
    // the runs of 100 white and 20 black pixels, then another make-up code.
    const std::vector<int> damaged = {0, 5, 8, 9};
    auto is_damaged = [&](int r) { return std::find(damaged.begin(), damaged.end(), r) != damaged.end(); };
    G3Bits one_d;
    one_d.eol();
    for (int r = 0; r < rows; ++r) {
        if (is_damaged(r)) {
            one_d.white(100).black(20).white_make_up(64).white_make_up(64).white(0).eol();
            continue;
        }
        one_d.line(runs_of(r));
    }
    one_d.rtc();
    // Two-dimensional: the line after a damaged one is coded against the
    // row the repair gives (the row above the damaged one, all of whose
    // pixels it takes), so it decodes right only when that row is its
    // reference.
    G3Bits two_d;
    std::vector<int> reference;
    for (int r = 0; r < rows; ++r) {
        const bool after_damage = r > 0 && is_damaged(r - 1);
        two_d.eol_tag(is_damaged(r) || (!after_damage && r % 3 == 0));
        if (is_damaged(r)) {
            two_d.white_make_up(64).white_make_up(64);
            continue;  // its reference: the row above stays
        }
        const std::vector<int> runs = runs_of(r);
        if (!after_damage && r % 3 == 0) {
            two_d.runs(runs);
        } else {
            two_d.two_d_line(reference, changes_of(runs), 1728);
        }
        reference = changes_of(runs);
    }
    two_d.rtc_2d();

    // What the rows are: the damaged ones spliced from the row above.
    std::vector<Bytes> one_d_rows;
    std::vector<Bytes> two_d_rows;
    const Bytes white(216, 0);
    for (int r = 0; r < rows; ++r) {
        if (!is_damaged(r)) {
            one_d_rows.push_back(pack_runs(runs_of(r), 1728));
            two_d_rows.push_back(pack_runs(runs_of(r), 1728));
            continue;
        }
        const Bytes& above1 = r == 0 ? white : one_d_rows.back();
        const Bytes& above2 = r == 0 ? white : two_d_rows.back();
        one_d_rows.push_back(spliced(pack_runs({100, 20, 1608}, 1728), above1, 120));
        two_d_rows.push_back(above2);
    }
    const std::string report = "brenna: fax01.pbm: page 1: 4 damaged lines repaired, at most 2 in a row\n";
    const struct {
        const char* what;
        std::vector<std::string> args;
        Bytes data;
        const std::vector<Bytes>& expected;
    } cases[] = {
        {"one-dimensional", {"-r", "-s=0", "a.fax"}, one_d.bytes(), one_d_rows},
        {"one-dimensional, -r with -i", {"-i", "-r", "-s=0", "a.fax"}, one_d.bytes(), one_d_rows},
        {"two-dimensional", {"-r", "-s=0", "-2", "a.fax"}, two_d.bytes(), two_d_rows},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        kt_test::write_bytes(dir / "a.fax", c.data);
        const kt_test::RunResult r = brenna(dir.path(), c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kStart + "Create fax01.pbm (1728 x " + std::to_string(rows) + ")\n");
        EXPECT_EQ(r.err, report);
        const Bitmap got = read_pbm(dir / "fax01.pbm");
        ASSERT_EQ(got.height, rows);
        for (int k = 0; k < rows; ++k) EXPECT_TRUE(got.rows[static_cast<std::size_t>(k)] == c.expected[static_cast<std::size_t>(k)]) << "row " << k;
    }
    // Two-dimensional: a line whose codes the damage took, leaving its EOL
    // right after the one before: a row repaired from the row above stands
    // for it, and the next line, coded against that row, decodes.
    {
        SCOPED_TRACE("a line lost");
        G3Bits lost;
        lost.eol_tag(true).runs(runs_of(0));
        lost.eol_tag(false);  // the lost line's codes are gone
        lost.eol_tag(false).two_d_line(changes_of(runs_of(0)), changes_of(runs_of(2)), 1728);
        lost.rtc_2d();
        TempDir dir;
        kt_test::write_bytes(dir / "a.fax", lost.bytes());
        const kt_test::RunResult r = brenna(dir.path(), {"-r", "-2", "-s=0", "a.fax"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "brenna: fax01.pbm: page 1: 1 damaged line repaired, at most 1 in a row\n");
        const Bitmap got = read_pbm(dir / "fax01.pbm");
        ASSERT_EQ(got.height, 3);
        EXPECT_TRUE(got.rows[0] == pack_runs(runs_of(0), 1728));
        EXPECT_TRUE(got.rows[1] == pack_runs(runs_of(0), 1728));
        EXPECT_TRUE(got.rows[2] == pack_runs(runs_of(2), 1728));
    }
    // A page without damage says nothing more.
    TempDir dir;
    G3Bits clean;
    clean.eol();
    for (int r = 0; r < rows; ++r) clean.line(runs_of(r));
    kt_test::write_bytes(dir / "a.fax", clean.rtc().bytes());
    const kt_test::RunResult r = brenna(dir.path(), {"-r", "-s=0", "a.fax"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// T.6 has no EOLs to go on from: raw data's page ends at the damaged line (the
// next page is read after its EOFB); a TIFF image keeps its height, the rows
// after the damage taken from the row above.
TEST(BrennaRepair, T6) {
    const int rows = 10;
    auto page = [&](int damaged_row, int page_number) {
        G3Bits bits;
        std::vector<int> reference;
        for (int r = 0; r < rows; ++r) {
            std::vector<int> runs = runs_of(r + page_number);
            if (r == damaged_row) {
                bits.bits("0000001");  // no mode code begins so
                break;
            }
            bits.two_d_line(reference, changes_of(runs), 1728);
            reference = changes_of(runs);
        }
        return bits.eofb().align();
    };
    Bytes raw = page(4, 0).bytes();
    const Bytes second = page(-1, 1).bytes();
    raw.insert(raw.end(), second.begin(), second.end());
    TempDir dir;
    kt_test::write_bytes(dir / "a.g4", raw);
    const kt_test::RunResult r = brenna(dir.path(), {"-r", "-4", "-s=0", "a.g4"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kStart + "Create fax01.pbm (1728 x 5)\nCreate fax02.pbm (1728 x 10)\n");
    EXPECT_EQ(r.err, "brenna: fax01.pbm: page 1: 1 damaged line repaired, at most 1 in a row\n");
    const Bitmap first = read_pbm(dir / "fax01.pbm");
    ASSERT_EQ(first.height, 5);
    EXPECT_TRUE(first.rows[4] == first.rows[3]) << "the damaged row is the row above";
    const Bitmap next = read_pbm(dir / "fax02.pbm");
    ASSERT_EQ(next.height, 10);
    for (int k = 0; k < 10; ++k) EXPECT_TRUE(next.rows[static_cast<std::size_t>(k)] == pack_runs(runs_of(k + 1), 1728)) << k;
}

// TIFF images keep their height whatever the damage: T.6 and T.4 strips,
// bits flipped in their data, or 50 bytes of it lost (made 0).
TEST(BrennaRepair, TiffImagesKeepTheirHeight) {
    for (const char* tool : {"pamtotiff", "tiffcp"})
        if (kt_test::find_on_path(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    TempDir dir;
    const int rows = 300;
    Bytes pbm = kt_test::bytes_of("P4\n1728 " + std::to_string(rows) + "\n");
    for (int r = 0; r < rows; ++r) {
        const Bytes row = pack_runs(runs_of(r), 1728);
        pbm.insert(pbm.end(), row.begin(), row.end());
    }
    kt_test::write_bytes(dir / "a.pbm", pbm);
    ASSERT_EQ(kt_test::run_shell(dir.path(), "pamtotiff -g4 a.pbm > g4.tif && tiffcp -r 100 -c g3:2d g4.tif g32d.tif && "
                                             "tiffcp -r 100 -c g3:1d g4.tif g31d.tif")
                  .status,
              0);
    for (const char* name : {"g4.tif", "g32d.tif", "g31d.tif"}) {
        for (const bool cut : {false, true}) {
            SCOPED_TRACE(testing::Message() << name << (cut ? ", bytes lost" : ", bits flipped"));
            Bytes data = kt_test::read_bytes(dir / name);
            // The strips lie between the header and the directory at the end.
            const std::size_t from = 8;
            const std::size_t to = data.size() * 3 / 4;
            std::mt19937 random(7);
            if (cut) {
                std::fill(data.begin() + static_cast<std::ptrdiff_t>(to / 2),
                          data.begin() + static_cast<std::ptrdiff_t>(to / 2 + 50), 0);
            } else {
                for (int i = 0; i < 10; ++i) {
                    const std::size_t at = from + random() % (to - from);
                    data[at] = static_cast<std::uint8_t>(data[at] ^ (1u << (random() % 8)));
                }
            }
            kt_test::write_bytes(dir / "d.tif", data);
            fs::remove(dir / "fax01.pbm");
            const kt_test::RunResult r = brenna(dir.path(), {"-r", "d.tif"});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, kStart + "Create fax01.pbm (1728 x " + std::to_string(rows) + ")\n");
            EXPECT_EQ(r.err.rfind("brenna: fax01.pbm: page 1: ", 0), 0u) << r.err;
            EXPECT_EQ(read_pbm(dir / "fax01.pbm").height, rows);
        }
    }
}

// Real pages: a TeX Live manual faxed by Ghostscript, bits flipped and bytes
// cut; the share of rows equal to the reference row of the same index is at
// least that of the better of g3topbm and fax2tiff | tifftopnm. (The data is
// as Ghostscript writes it, without an RTC: fax2tiff makes rows of the EOLs
// of an RTC, which would stand in for the rows a cut took.)
double share_right(const Bitmap& got, const Bitmap& reference) {
    int right = 0;
    for (std::size_t k = 0; k < reference.rows.size() && k < got.rows.size(); ++k)
        if (got.rows[k] == reference.rows[k]) ++right;
    return static_cast<double>(right) / static_cast<double>(reference.rows.size());
}

TEST(BrennaRepair, RealPagesKeepAtLeastAsManyRowsRightAsThePeers) {
    for (const char* tool : {"gs", "g3topbm", "fax2tiff", "tifftopnm"})
        if (kt_test::find_on_path(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    if (!fs::exists(kDocument)) GTEST_SKIP() << "texlive-base's manuals are not installed";
    TempDir dir;
    const std::string gs = "gs -q -dNOPAUSE -dBATCH -dSAFER -dAdjustWidth=0 -g1728x2156 -r204x196 -dFillOrder=2 "
                           "-dFirstPage=1 -dLastPage=1 ";
    const std::string render = gs + "-sDEVICE=pbmraw -sOutputFile=ref.pbm " + kDocument + " && " + gs +
                               "-sDEVICE=faxg3 -sOutputFile=1d.raw " + kDocument + " && " + gs +
                               "-sDEVICE=faxg32d -sOutputFile=2d.raw " + kDocument;
    ASSERT_EQ(kt_test::run_shell(dir.path(), render).status, 0);
    const Bitmap reference = read_pbm(dir / "ref.pbm");
    ASSERT_EQ(reference.height, 2156);
    const int trials = 8;
    for (const bool two_d : {false, true}) {
        const Bytes clean = kt_test::read_bytes(dir / (two_d ? "2d.raw" : "1d.raw"));
        for (const int level : {1, 10, 100, 0}) {  // bits flipped; 0: 50 bytes cut from the middle
            SCOPED_TRACE(testing::Message() << (two_d ? "2-D" : "1-D") << ", " << (level ? level : 50)
                                            << (level ? " bits flipped" : " bytes cut"));
            double ours = 0;
            double g3topbm = 0;
            double fax2tiff = 0;
            for (int trial = 0; trial < trials; ++trial) {
                Bytes data = clean;
                std::mt19937 random(static_cast<unsigned>(trial * 1000 + level));
                if (level == 0) {
                    const auto middle = static_cast<std::ptrdiff_t>(data.size() / 2);
                    data.erase(data.begin() + middle, data.begin() + middle + 50);
                }
                for (int i = 0; i < level; ++i) {
                    const std::size_t bit = random() % (data.size() * 8);
                    data[bit / 8] = static_cast<std::uint8_t>(data[bit / 8] ^ (1u << (bit % 8)));
                }
                kt_test::write_bytes(dir / "d.fax", data);
                fs::remove(dir / "fax01.pbm");
                std::vector<std::string> args = {"-r", "-s=0", "d.fax"};
                if (two_d) args.insert(args.begin(), "-2");
                const kt_test::RunResult r = brenna(dir.path(), args);
                // Ghostscript's raw pages have no RTC: the data ends in the page.
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_NE(r.err.find("End of file in a page!\n"), std::string::npos) << r.err;
                const Bitmap got = read_pbm(dir / "fax01.pbm");
                ours += share_right(got, reference);
                const std::string peers = std::string("g3topbm -reversebits d.fax > g3.pbm; fax2tiff -L ") +
                                          (two_d ? "-2" : "-1") + " -o f.tif d.fax; tifftopnm f.tif > t.pbm";
                kt_test::run_shell(dir.path(), peers + " 2>/dev/null");
                g3topbm += share_right(read_pbm(dir / "g3.pbm"), reference);
                fax2tiff += share_right(read_pbm(dir / "t.pbm"), reference);
            }
            EXPECT_GE(ours, std::max(g3topbm, fax2tiff))
                << "brenna " << ours / trials << ", g3topbm " << g3topbm / trials << ", fax2tiff " << fax2tiff / trials;
        }
    }
}

}  // namespace
