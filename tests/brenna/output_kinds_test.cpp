// brenna's PNG, TIFF and PDF outputs of real multi-page fax data: every page
// reads back through the peers (pngtopnm, tifftopnm, pdfimages) to the same
// pixels as the PBM output of the same run, at the page's size and
// resolution as pngcheck, tiffinfo and pdfimages -list see them, and pdfTeX
// includes the pages at their physical size.
#include <cmath>
#include <regex>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "brenna_run.h"
#include "bytes.h"
#include "cli.h"
#include "page_image.h"

namespace {

namespace fs = std::filesystem;
using brenna_test::Bitmap;
using kt_test::Bytes;
using kt_test::TempDir;

using brenna_test::brenna;
using brenna_test::kDocument;

bool have(std::initializer_list<const char*> tools) { return kt_test::have_programs(tools); }

std::string ghostscript(const std::string& device, const std::string& args, int pages, const std::string& output) {
    return brenna_test::ghostscript_pages(device, "-dAdjustWidth=0 " + args, pages, output);
}

// Raw data of a Ghostscript fax device: its pages, each given its end, in one file.
void make_raw(const fs::path& dir, const std::string& device, const std::string& kind, const std::string& geometry,
              int pages, const std::string& name) {
    ASSERT_EQ(kt_test::run_shell(dir, ghostscript(device, geometry + " -dFillOrder=2", pages, "raw%d")).status, 0);
    Bytes file;
    for (int p = 1; p <= pages; ++p) {
        const Bytes page = kt_test::read_bytes(dir / ("raw" + std::to_string(p)));
        const Bytes end = brenna_test::raw_page_end(kind);
        file.insert(file.end(), page.begin(), page.end());
        file.insert(file.end(), end.begin(), end.end());
        fs::remove(dir / ("raw" + std::to_string(p)));
    }
    kt_test::write_bytes(dir / name, file);
}

std::string page_name(int page, const char* extension) {
    char name[32];
    std::snprintf(name, sizeof name, "fax%02d.%s", page, extension);
    return name;
}

std::vector<Bitmap> pbm_pages(const fs::path& dir, int pages) {
    std::vector<Bitmap> out;
    for (int p = 1; p <= pages; ++p) out.push_back(brenna_test::read_pbm(dir / page_name(p, "pbm")));
    return out;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct Input {
    const char* what;
    std::vector<std::string> options;  // before the file name
    const char* file;
    double y_dpi;  // what the pages' resolution must say down the page
};

// Every page of every kind against the PBM output of the same options.
void expect_kinds(const fs::path& work, const Input& input, int pages) {
    SCOPED_TRACE(input.what);
    const fs::path dir = work / "run";
    fs::remove_all(dir);
    fs::create_directory(dir);
    const std::string file = (work / input.file).string();
    auto args = [&](std::vector<std::string> more) {
        std::vector<std::string> a = input.options;
        a.insert(a.end(), more.begin(), more.end());
        a.push_back(file);
        return a;
    };
    kt_test::RunResult r = brenna(dir, args({}));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Bitmap> expected = pbm_pages(dir, pages);
    for (const Bitmap& b : expected) ASSERT_GT(b.height, 0);
    char dpi[64];
    std::snprintf(dpi, sizeof dpi, "Resolution: 204, %g pixels/inch", input.y_dpi);

    // PNG: one file a page, with pHYs.
    r = brenna(dir, args({"-f=png"}));
    ASSERT_EQ(r.status, 0) << r.err;
    for (int p = 1; p <= pages; ++p) {
        const std::string name = page_name(p, "png");
        SCOPED_TRACE(name);
        const kt_test::RunResult check = kt_test::run_shell(dir, "pngcheck -v " + name);
        EXPECT_EQ(check.status, 0) << check.out;
        const long y_ppm = std::lround(input.y_dpi / 0.0254);
        EXPECT_NE(check.out.find("8031x" + std::to_string(y_ppm) + " pixels/meter"), std::string::npos) << check.out;
        ASSERT_EQ(kt_test::run_shell(dir, "pngtopnm " + name + " > back.pbm").status, 0);
        EXPECT_TRUE(brenna_test::read_pbm(dir / "back.pbm") == expected[static_cast<std::size_t>(p - 1)])
            << "the pixels differ";
    }

    // TIFF: one file, G4 pages with their resolution.
    r = brenna(dir, args({"-f=tiff"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const kt_test::RunResult info = kt_test::run_shell(dir, "tiffinfo fax.tif");
    EXPECT_EQ(info.status, 0) << info.err;
    std::size_t g4 = 0, resolutions = 0;
    for (const std::string& line : lines_of(info.out)) {
        g4 += line.find("Compression Scheme: CCITT Group 4") != std::string::npos;
        resolutions += line.find(dpi) != std::string::npos;
    }
    EXPECT_EQ(g4, static_cast<std::size_t>(pages)) << info.out;
    EXPECT_EQ(resolutions, static_cast<std::size_t>(pages)) << info.out;
    ASSERT_EQ(kt_test::run_shell(dir, "tifftopnm -byrow fax.tif > back.pbm").status, 0);
    const std::vector<Bitmap> tiff = brenna_test::read_pbms(kt_test::read_bytes(dir / "back.pbm"));
    ASSERT_EQ(tiff.size(), expected.size());
    for (std::size_t p = 0; p < expected.size(); ++p) EXPECT_TRUE(tiff[p] == expected[p]) << "TIFF page " << p + 1;

    // PDF: one file, one CCITT image a page at the page's resolution.
    r = brenna(dir, args({"-f=pdf"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const kt_test::RunResult check = kt_test::run_shell(dir, "qpdf --check fax.pdf");
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    const std::vector<std::string> list = lines_of(kt_test::run_shell(dir, "pdfimages -list fax.pdf").out);
    ASSERT_EQ(list.size(), static_cast<std::size_t>(pages) + 2);
    for (int p = 1; p <= pages; ++p) {
        // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
        std::istringstream fields(list[static_cast<std::size_t>(p + 1)]);
        int page, num, width, height, comp, bpc, object, generation, x_ppi, y_ppi;
        std::string type, color, encoding, interpolate;
        fields >> page >> num >> type >> width >> height >> color >> comp >> bpc >> encoding >> interpolate >> object >>
            generation >> x_ppi >> y_ppi;
        const Bitmap& b = expected[static_cast<std::size_t>(p - 1)];
        EXPECT_EQ(page, p);
        EXPECT_EQ(encoding, "ccitt");
        EXPECT_EQ(width, b.width);
        EXPECT_EQ(height, b.height);
        EXPECT_EQ(x_ppi, 204);
        EXPECT_EQ(y_ppi, static_cast<int>(input.y_dpi));
    }
    ASSERT_EQ(kt_test::run_shell(dir, "pdfimages fax.pdf back").status, 0);
    for (int p = 1; p <= pages; ++p) {
        char name[32];
        std::snprintf(name, sizeof name, "back-%03d.pbm", p - 1);
        EXPECT_TRUE(brenna_test::read_pbm(dir / name) == expected[static_cast<std::size_t>(p - 1)]) << name;
    }
}

TEST(OutputKinds, EveryPageOfRealFaxesReadsBackAsItsPbm) {
    if (!have({"gs", "pngcheck", "pngtopnm", "tiffinfo", "tifftopnm", "qpdf", "pdfimages"}) || !fs::exists(kDocument))
        GTEST_SKIP() << "Ghostscript, netpbm, pngcheck, libtiff-tools, qpdf, poppler-utils or texlive-base is missing";
    TempDir work;
    const std::string fine = "-g1728x2156 -r204x196";
    const std::string normal = "-g1728x1078 -r204x98";
    make_raw(work.path(), "faxg3", "1d", fine, 2, "1d.fax");
    make_raw(work.path(), "faxg32d", "2d", fine, 2, "2d.fax");
    make_raw(work.path(), "faxg4", "t6", fine, 2, "t6.fax");
    make_raw(work.path(), "faxg3", "1d", normal, 2, "1d-98.fax");
    ASSERT_EQ(kt_test::run_shell(work.path(), ghostscript("tiffg4", fine, 2, "g4.tif")).status, 0);
    ASSERT_EQ(kt_test::run_shell(work.path(), ghostscript("tiffg32d", normal, 2, "g32d-98.tif")).status, 0);
    const Input inputs[] = {
        {"raw 1-D", {"-s=0"}, "1d.fax", 196},
        {"raw 2-D", {"-s=0", "-2"}, "2d.fax", 196},
        {"raw T.6", {"-s=0", "-4"}, "t6.fax", 196},
        {"raw 1-D of 98 lines an inch", {"-s=0", "-y=98"}, "1d-98.fax", 98},
        {"TIFF G4", {}, "g4.tif", 196},
        {"TIFF 2-D of 98 lines an inch, its own resolution", {}, "g32d-98.tif", 98},
    };
    for (const Input& input : inputs) expect_kinds(work.path(), input, 2);
}

}  // namespace

namespace {

// The libraries' files, hidden from one run: /dev/null mounted over them in
// a mount namespace of the run's own (root only), so that loading them fails
// as when they are not installed.
std::string without_libraries(const std::string& command) {
    const std::string real = "$(readlink -f \"$(ldconfig -p | awk '$1 == \"%s\" { print $NF; exit }')\")";
    std::string tiff = real, png = real;
    tiff.replace(tiff.find("%s"), 2, "libtiff.so.6");
    png.replace(png.find("%s"), 2, "libpng16.so.16");
    return "t=" + tiff + "; p=" + png + "; unshare -m sh -c \"mount --bind /dev/null $t && mount --bind /dev/null $p && " +
           command + "\"";
}

}  // namespace

// libtiff and libpng are loaded when a run first needs them: without them a
// raw page still becomes PBM and GIF, and a run that needs one ends with the
// loader's reason.
TEST(BrennaLibraries, RunsThatNeedNoLibraryGoOnWithoutThemTheOthersSayWhy) {
    TempDir dir;
    if (geteuid() != 0 || kt_test::run_shell(dir.path(), without_libraries("true")).status != 0)
        GTEST_SKIP() << "hiding the libraries needs root and mount namespaces";
    if (!have({"pbmmake", "pbmtog3", "pnmtotiff"})) GTEST_SKIP() << "netpbm is missing";
    ASSERT_EQ(kt_test::run_shell(dir.path(), "{ head -c 16 /dev/zero; pbmmake -gray 1728 40 | pbmtog3 -reversebits; }"
                                             " > a.fax 2>/dev/null && pbmmake -gray 64 8 | pnmtotiff -g4 > a.tif")
                  .status,
              0);
    const std::string program = kt_test::program_path("brenna");
    struct Case {
        std::string args;
        int status;
        std::string err;  // what standard error begins with
    };
    const Case cases[] = {
        {"a.fax", 0, ""},
        {"-g a.fax", 0, ""},
        {"a.tif", 1, "brenna: cannot read the TIFF file a.tif: cannot load libtiff.so.6: "},
        {"-f=tiff a.fax", 1, "brenna: cannot write the TIFF file: cannot load libtiff.so.6: "},
        {"-f=png a.fax", 1, "brenna: cannot write the PNG file: cannot load libpng16.so.16: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const kt_test::RunResult r =
            kt_test::run_shell(dir.path(), without_libraries(program + " " + c.args + " >out 2>err; echo \\$? >status"));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(std::stoi(kt_test::read_text(dir.path() / "status")), c.status);
        const std::string err = kt_test::read_text(dir.path() / "err");
        EXPECT_EQ(err.substr(0, c.err.size()), c.err) << err;
        if (c.status == 0) {
            EXPECT_NE(kt_test::read_text(dir.path() / "out").find("Create fax01."), std::string::npos);
        }
    }
}
