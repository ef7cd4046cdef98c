// Real documents faxed by independent encoders decode to the pixels those
// encoders were given: pages of a TeX Live manual coded by Ghostscript's fax
// devices (raw and TIFF, one- and two-dimensional and T.6, either bit order,
// fine and normal resolution, several widths), re-coded by libtiff's tiffcp
// and fax2tiff; and wide pages coded by netpbm's pbmtog3. The reference
// pixels are Ghostscript's own rendering of the same page (pbmraw) with the
// same options.
#include <algorithm>
#include <map>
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

// The manual's first two pages, with text, rules and a title.
constexpr int kPages = 2;
using brenna_test::read_pbm;

bool have_peers(std::initializer_list<const char*> tools) { return brenna_test::have_document_and(tools); }

// The page geometry and resolution both Ghostscript devices are given.
struct Geometry {
    int width;
    int height;
    const char* resolution;
    std::string gs_args() const {
        return "-dAdjustWidth=0 -g" + std::to_string(width) + "x" + std::to_string(height) + " -r" + resolution;
    }
    std::string key() const { return std::to_string(width) + "x" + std::to_string(height) + "@" + resolution; }
};

constexpr Geometry kFine{1728, 2156, "204x196"};
constexpr Geometry kNormal{1728, 1078, "204x98"};

std::string ghostscript(const std::string& device, const std::string& args, const std::string& output) {
    return brenna_test::ghostscript_pages(device, args, kPages, output);
}

// Ghostscript's rendering of the pages: the reference, made once per geometry.
const std::vector<Bitmap>& reference(const fs::path& dir, const Geometry& g) {
    static std::map<std::string, std::vector<Bitmap>> made;
    auto& pages = made[g.key()];
    if (pages.empty()) {
        const kt_test::RunResult r = kt_test::run_shell(dir, ghostscript("pbmraw", g.gs_args(), "ref%d.pbm"));
        EXPECT_EQ(r.status, 0) << r.err;
        for (int p = 1; p <= kPages; ++p) {
            pages.push_back(read_pbm(dir / ("ref" + std::to_string(p) + ".pbm")));
            // Pages with text on them, not blank ones.
            const Bytes& rows = pages.back().rows;
            EXPECT_GT(std::count_if(rows.begin(), rows.end(), [](std::uint8_t v) { return v != 0; }), 1000) << p;
        }
    }
    return pages;
}

// Runs brenna in `out` (a fresh folder) and checks its pages against `expected`.
void expect_pages(const fs::path& out, const std::vector<std::string>& args, const std::vector<Bitmap>& expected,
                  const char* extension = "pbm") {
    const kt_test::RunResult r = brenna(out, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (std::size_t p = 0; p < expected.size(); ++p) {
        const fs::path page = out / ("fax0" + std::to_string(p + 1) + "." + extension);
        ASSERT_TRUE(fs::exists(page)) << page << "\n" << r.out << r.err;
        Bitmap got;
        if (std::string(extension) == "gif") {
            const kt_test::RunResult back =
                kt_test::run_shell(out, "giftopnm " + page.filename().string() + " > back.pbm");
            ASSERT_EQ(back.status, 0) << back.err;
            got = read_pbm(out / "back.pbm");
        } else {
            got = read_pbm(page);
        }
        EXPECT_EQ(got.width, expected[p].width) << page;
        EXPECT_EQ(got.height, expected[p].height) << page;
        EXPECT_TRUE(got.rows == expected[p].rows) << page << ": the pixels differ";
        EXPECT_NE(r.out.find("Create fax0" + std::to_string(p + 1) + "." + extension + " (" +
                             std::to_string(expected[p].width) + " x " + std::to_string(expected[p].height) + ")\n"),
                  std::string::npos)
            << r.out;
    }
    EXPECT_FALSE(fs::exists(out / ("fax0" + std::to_string(expected.size() + 1) + "." + extension)));
}

void clear_pages(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("fax", 0) == 0) fs::remove(e.path());
}

// Raw data of Ghostscript's fax devices: the pages coded one by one, each
// given its page end, one after another in one file without a header.
TEST(FaxCorpus, RawPagesOfGhostscript) {
    if (!have_peers({"gs"})) GTEST_SKIP() << "Ghostscript or texlive-base's manuals are not installed";
    TempDir dir;
    struct Kind {
        const char* device;
        const char* end;
        std::vector<std::string> options;
    };
    const Kind kinds[] = {{"faxg3", "1d", {}}, {"faxg32d", "2d", {"-2"}}, {"faxg4", "t6", {"-4"}}};
    struct Setting {
        Geometry geometry;
        int fill_order;
    };
    const Setting settings[] = {{kFine, 1}, {kFine, 2}, {kNormal, 1}, {kNormal, 2}, {{2048, 1078, "204x98"}, 2},
                                {{2432, 1078, "204x98"}, 1}, {{864, 1100, "102x98"}, 2}};
    for (const Kind& kind : kinds) {
        for (const Setting& s : settings) {
            SCOPED_TRACE(testing::Message() << kind.device << " " << s.geometry.key() << " FillOrder "
                                            << s.fill_order);
            const std::string fill = " -dFillOrder=" + std::to_string(s.fill_order);
            const kt_test::RunResult r =
                kt_test::run_shell(dir.path(), ghostscript(kind.device, s.geometry.gs_args() + fill, "raw%d"));
            ASSERT_EQ(r.status, 0) << r.err;
            Bytes file;
            for (int p = 1; p <= kPages; ++p) {
                const Bytes page = kt_test::read_bytes(dir / ("raw" + std::to_string(p)));
                const Bytes end = brenna_test::raw_page_end(kind.end, s.fill_order == 1);
                file.insert(file.end(), page.begin(), page.end());
                file.insert(file.end(), end.begin(), end.end());
            }
            kt_test::write_bytes(dir / "a.fax", file);
            std::vector<std::string> args = kind.options;
            if (s.fill_order == 1) args.push_back("-m");
            args.push_back("-s=0");
            args.push_back("-w=" + std::to_string(s.geometry.width));
            args.push_back("a.fax");
            expect_pages(dir.path(), args, reference(dir.path(), s.geometry));
            clear_pages(dir.path());
        }
    }
}

// Ghostscript's raw fax devices end a page with no RTC (nor EOFB): such a
// page, and so a page cut off just before its end, is read to the end of
// the data with every row, its last line included, and reported as a page
// the data ends in.
TEST(FaxCorpus, RawPagesWithoutTheirEndKeepEveryRow) {
    if (!have_peers({"gs"})) GTEST_SKIP() << "Ghostscript or texlive-base's manuals are not installed";
    TempDir dir;
    struct Kind {
        const char* device;
        std::vector<std::string> options;
    };
    const Kind kinds[] = {{"faxg3", {}}, {"faxg32d", {"-2"}}, {"faxg4", {"-4"}}};
    const std::vector<Bitmap> expected = reference(dir.path(), kFine);
    for (const Kind& kind : kinds) {
        for (int fill_order : {1, 2}) {
            SCOPED_TRACE(testing::Message() << kind.device << " FillOrder " << fill_order);
            const std::string fill = " -dFillOrder=" + std::to_string(fill_order);
            const kt_test::RunResult made =
                kt_test::run_shell(dir.path(), ghostscript(kind.device, kFine.gs_args() + fill, "raw%d"));
            ASSERT_EQ(made.status, 0) << made.err;
            fs::rename(dir / "raw1", dir / "a.fax");
            std::vector<std::string> args = kind.options;
            if (fill_order == 1) args.push_back("-m");
            args.insert(args.end(), {"-s=0", "-w=" + std::to_string(kFine.width), "a.fax"});
            const kt_test::RunResult r = brenna(dir.path(), args);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "End of file in a page!\n");
            const Bitmap got = read_pbm(dir / "fax01.pbm");
            EXPECT_EQ(got.width, expected[0].width);
            EXPECT_EQ(got.height, expected[0].height);
            EXPECT_TRUE(got.rows == expected[0].rows) << "the pixels differ";
            clear_pages(dir.path());
        }
    }
}

// TIFF files of Ghostscript's TIFF fax devices: every image a page, whatever
// the coding and fill order; -g gives GIF files of the same pixels.
TEST(FaxCorpus, TiffFilesOfGhostscript) {
    if (!have_peers({"gs", "giftopnm"})) GTEST_SKIP() << "Ghostscript, netpbm or texlive-base is not installed";
    TempDir dir;
    struct Setting {
        const char* device;
        Geometry geometry;
        int fill_order;
    };
    const Setting settings[] = {
        {"tiffg3", kFine, 1},   {"tiffg3", kFine, 2},   {"tiffg32d", kFine, 1},   {"tiffg32d", kFine, 2},
        {"tiffg4", kFine, 1},   {"tiffg4", kFine, 2},   {"tiffcrle", kFine, 1},   {"tiffcrle", kFine, 2},
        {"tiffg4", kNormal, 2}, {"tiffg32d", {2432, 1078, "204x98"}, 1},
    };
    for (const Setting& s : settings) {
        SCOPED_TRACE(testing::Message() << s.device << " " << s.geometry.key() << " FillOrder " << s.fill_order);
        const std::string args = s.geometry.gs_args() + " -dFillOrder=" + std::to_string(s.fill_order);
        const kt_test::RunResult r = kt_test::run_shell(dir.path(), ghostscript(s.device, args, "a.tif"));
        ASSERT_EQ(r.status, 0) << r.err;
        // -w, -s, -m, -2 and -4 do not apply to TIFF.
        expect_pages(dir.path(), {"-s=100", "-w=864", "a.tif"}, reference(dir.path(), s.geometry));
        clear_pages(dir.path());
        if (s.fill_order == 2) {
            expect_pages(dir.path(), {"-g", "-m", "-4", "a.tif"}, reference(dir.path(), s.geometry), "gif");
            clear_pages(dir.path());
        }
    }
}

// The same pages re-coded by libtiff: tiffcp in every fax coding and both
// fill orders, and fax2tiff from raw one- and two-dimensional data; one page
// asked for with -p.
TEST(FaxCorpus, TiffFilesOfLibtiff) {
    if (!have_peers({"gs", "tiffcp", "fax2tiff"})) GTEST_SKIP() << "Ghostscript, libtiff-tools or texlive-base is missing";
    TempDir dir;
    const std::vector<Bitmap>& pages = reference(dir.path(), kFine);
    ASSERT_EQ(kt_test::run_shell(dir.path(), ghostscript("tiffg4", kFine.gs_args(), "src.tif")).status, 0);
    for (const char* coding : {"g3:1d", "g3:1d:fill", "g3:2d", "g3:2d:fill", "g4"}) {
        for (const char* order : {"lsb2msb", "msb2lsb"}) {
            SCOPED_TRACE(testing::Message() << coding << " " << order);
            const kt_test::RunResult r =
                kt_test::run_shell(dir.path(), std::string("tiffcp -c ") + coding + " -f " + order + " src.tif a.tif");
            ASSERT_EQ(r.status, 0) << r.err;
            expect_pages(dir.path(), {"a.tif"}, pages);
            clear_pages(dir.path());
        }
    }
    for (const char* two_d : {"-1", "-2"}) {
        SCOPED_TRACE(two_d);
        const std::string device = std::string(two_d) == "-1" ? "faxg3" : "faxg32d";
        ASSERT_EQ(
            kt_test::run_shell(dir.path(), ghostscript(device, kFine.gs_args() + " -dFillOrder=2", "raw%d")).status, 0);
        ASSERT_EQ(kt_test::run_shell(dir.path(), std::string("fax2tiff -L ") + two_d + " -o a.tif raw1").status, 0);
        expect_pages(dir.path(), {"a.tif"}, {pages[0]});
        clear_pages(dir.path());
    }
    // -p on a multi-page TIFF file.
    ASSERT_EQ(kt_test::run_shell(dir.path(), "tiffcp -c g3:2d src.tif a.tif").status, 0);
    const kt_test::RunResult r = brenna(dir.path(), {"-p=2", "a.tif"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(read_pbm(dir / "fax02.pbm") == pages[1]);
    EXPECT_FALSE(fs::exists(dir / "fax01.pbm"));
    const kt_test::RunResult none = brenna(dir.path(), {"-p=3", "a.tif"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "Cannot find page 3.\n");
}

// Pages wider than 2560 pixels, coded by pbmtog3: runs of every length up to
// the width (make-up codes of 2560 chained) and busy lines of single pixels
// (the longest coded lines).
TEST(FaxCorpus, WidePagesOfPbmtog3) {
    if (kt_test::find_on_path("pbmtog3").empty()) GTEST_SKIP() << "netpbm is not installed";
    TempDir dir;
    for (int width : {2624, 4000, 8000, 16000}) {
        SCOPED_TRACE(width);
        Bitmap b = brenna_test::blank_bitmap(width, 60);
        std::mt19937 random(static_cast<unsigned>(width));
        for (int y = 0; y < b.height; ++y) {
            if (y % 5 == 4) {
                for (int x = y % 2; x < width; x += 2) brenna_test::set_black(b, x, y);  // every other pixel
                continue;
            }
            bool black = y % 2 == 1;
            for (int x = 0; x < width;) {
                const int run = y % 5 == 0 ? width : 1 + static_cast<int>(random() % (y % 3 == 0 ? 9000u : 3000u));
                for (int k = 0; k < run && x < width; ++k, ++x)
                    if (black) brenna_test::set_black(b, x, y);
                black = !black;
            }
        }
        kt_test::write_bytes(dir / "page.pbm", brenna_test::pbm_file(b));
        ASSERT_EQ(kt_test::run_shell(dir.path(), "pbmtog3 -reversebits -nofixedwidth page.pbm > a.fax").status, 0);
        expect_pages(dir.path(), {"-s=0", "-w=" + std::to_string(width), "a.fax"}, {b});
        clear_pages(dir.path());
    }
}

}  // namespace
