// What the PNG, TIFF and PDF outputs do on the command line: the pages'
// physical size where pdfTeX includes them, -S for the outputs without a
// resolution, the names of the one-file kinds, the progress line, and no
// partial file under its name when a write fails or the run is stopped.
#include <csignal>
#include <regex>
#include <thread>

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

bool have(std::initializer_list<const char*> tools) { return brenna_test::have_document_and(tools); }

// Ghostscript's raw one-dimensional fax pages of the manual, least
// significant bit first, each ended by its RTC, in one file without header.
void make_fax(const fs::path& dir, const std::string& geometry, int pages, const std::string& name) {
    const std::string gs = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=faxg3 -dFillOrder=2 -dAdjustWidth=0 " + geometry +
                           " -dFirstPage=1 -dLastPage=2 -sOutputFile=raw%d " + kDocument;
    ASSERT_EQ(kt_test::run_shell(dir, gs).status, 0);
    const Bytes rtc = {0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80};  // six EOLs
    Bytes file;
    for (int p = 0; p < pages; ++p) {
        const Bytes page = kt_test::read_bytes(dir / ("raw" + std::to_string(p % 2 + 1)));
        file.insert(file.end(), page.begin(), page.end());
        file.insert(file.end(), rtc.begin(), rtc.end());
    }
    kt_test::write_bytes(dir / name, file);
}

constexpr const char* kFine = "-g1728x2156 -r204x196";
constexpr const char* kNormal = "-g1728x1078 -r204x98";

// Files in the folder whose names begin with `prefix` (a temporary file of
// the one-file outputs begins with a dot).
std::vector<std::string> files_of(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// pdfTeX includes fax01.png and page 2 of fax.pdf at their natural size:
// the boxes are the pages' physical size, and the document it makes holds
// the pages' pixels.
TEST(OutputOptions, PdfTexIncludesThePagesAtTheirPhysicalSize) {
    if (!have({"gs", "pdftex", "pdfimages"})) GTEST_SKIP() << "Ghostscript, pdfTeX or poppler-utils is missing";
    TempDir dir;
    struct Case {
        const char* what;
        const char* geometry;
        std::vector<std::string> options;
        int rows;
        double y_dpi;
    };
    const Case cases[] = {
        {"fine: 8.47 x 11 inches", kFine, {}, 2156, 196},
        {"98 lines an inch: the same page at its true height", kNormal, {"-y=98"}, 1078, 98},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make_fax(dir.path(), c.geometry, 2, "a.fax");
        for (const char* kind : {"pbm", "png", "pdf"}) {
            std::vector<std::string> args = c.options;
            args.insert(args.end(), {"-s=0", std::string("-f=") + kind, "a.fax"});
            const kt_test::RunResult r = brenna(dir.path(), args);
            ASSERT_EQ(r.status, 0) << r.err;
        }
        const std::string tex =
            "\\pdfoutput=1 \\hoffset=-1in \\voffset=-1in\n"
            "\\def\\show#1{\\setbox0\\hbox{#1}\\immediate\\write16{BOX \\the\\wd0\\space\\the\\ht0}"
            "\\pdfpagewidth=\\wd0 \\pdfpageheight=\\ht0 \\shipout\\box0}\n"
            "\\pdfximage{fax01.png}\\show{\\pdfrefximage\\pdflastximage}\n"
            "\\pdfximage page 2 {fax.pdf}\\show{\\pdfrefximage\\pdflastximage}\n"
            "\\end\n";
        kt_test::write_bytes(dir / "doc.tex", Bytes(tex.begin(), tex.end()));
        const kt_test::RunResult tex_run =
            kt_test::run_shell(dir.path(), "pdftex -interaction=batchmode doc.tex; cat doc.log");
        std::vector<std::pair<double, double>> boxes;
        const std::regex box("BOX ([0-9.]+)pt ?([0-9.]+)pt");
        for (auto it = std::sregex_iterator(tex_run.out.begin(), tex_run.out.end(), box); it != std::sregex_iterator();
             ++it)
            boxes.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
        ASSERT_EQ(boxes.size(), 2u) << tex_run.out;
        for (const auto& [width, height] : boxes) {
            // TeX's points are 1/72.27 inch; one pixel either way.
            EXPECT_NEAR(width / 72.27, 1728 / 204.0, 1 / 204.0);
            EXPECT_NEAR(height / 72.27, c.rows / c.y_dpi, 1 / c.y_dpi);
        }
        // The included pages hold the pixels of fax01.pbm and fax02.pbm.
        ASSERT_EQ(kt_test::run_shell(dir.path(), "pdfimages doc.pdf inc").status, 0);
        EXPECT_TRUE(brenna_test::read_pbm(dir / "inc-000.pbm") == brenna_test::read_pbm(dir / "fax01.pbm"));
        EXPECT_TRUE(brenna_test::read_pbm(dir / "inc-001.pbm") == brenna_test::read_pbm(dir / "fax02.pbm"));
    }
}

// -S writes each row of a 98-line page twice, for PBM and GIF; a page of
// 196 lines, and the outputs that give the resolution, are as without it.
TEST(OutputOptions, StretchDoublesTheRowsOfNormalPagesForPbmAndGif) {
    if (!have({"gs", "giftopnm", "pngtopnm"})) GTEST_SKIP() << "Ghostscript or netpbm is missing";
    TempDir dir;
    make_fax(dir.path(), kNormal, 1, "normal.fax");
    make_fax(dir.path(), kFine, 1, "fine.fax");
    ASSERT_EQ(brenna(dir.path(), {"-s=0", "-y=98", "-o=plain.pbm", "-p=1", "normal.fax"}).status, 0);
    const Bitmap plain = brenna_test::read_pbm(dir / "plain.pbm");
    ASSERT_EQ(plain.height, 1078);
    Bitmap doubled{plain.width, plain.height * 2, {}};
    const std::size_t row_bytes = static_cast<std::size_t>(plain.width + 7) / 8;
    for (int y = 0; y < plain.height; ++y)
        for (int twice = 0; twice < 2; ++twice)
            doubled.rows.insert(doubled.rows.end(), plain.rows.begin() + static_cast<std::ptrdiff_t>(y * row_bytes),
                                plain.rows.begin() + static_cast<std::ptrdiff_t>((y + 1) * row_bytes));

    kt_test::RunResult r = brenna(dir.path(), {"-S", "-s=0", "-y=98", "normal.fax"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Create fax01.pbm (1728 x 2156)\n"), std::string::npos) << r.out;
    EXPECT_TRUE(brenna_test::read_pbm(dir / "fax01.pbm") == doubled);
    r = brenna(dir.path(), {"-S", "-g", "-s=0", "-y=98", "normal.fax"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(kt_test::run_shell(dir.path(), "giftopnm fax01.gif > back.pbm").status, 0);
    EXPECT_TRUE(brenna_test::read_pbm(dir / "back.pbm") == doubled);
    // PNG carries the resolution: the rows stay as they are.
    ASSERT_EQ(brenna(dir.path(), {"-S", "-f=png", "-s=0", "-y=98", "normal.fax"}).status, 0);
    ASSERT_EQ(kt_test::run_shell(dir.path(), "pngtopnm fax01.png > back.pbm").status, 0);
    EXPECT_TRUE(brenna_test::read_pbm(dir / "back.pbm") == plain);
    // A fine page is not stretched.
    ASSERT_EQ(brenna(dir.path(), {"-s=0", "-o=fine.pbm", "-p=1", "fine.fax"}).status, 0);
    ASSERT_EQ(brenna(dir.path(), {"-S", "-s=0", "-o=fine-S.pbm", "-p=1", "fine.fax"}).status, 0);
    EXPECT_EQ(kt_test::read_bytes(dir / "fine-S.pbm"), kt_test::read_bytes(dir / "fine.pbm"));
}

// The one-file kinds: fax.tif and fax.pdf in -d's folder, or -o='s one name;
// -o=- writes the same file to standard output (a pipe).
TEST(OutputOptions, OneFileKindsAreNamedOnce) {
    if (!have({"gs"})) GTEST_SKIP() << "Ghostscript is missing";
    TempDir dir;
    make_fax(dir.path(), kFine, 2, "a.fax");
    for (const char* kind : {"tiff", "pdf"}) {
        SCOPED_TRACE(kind);
        const std::string extension = std::string(kind) == "tiff" ? "tif" : "pdf";
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");
        kt_test::RunResult r = brenna(dir.path(), {"-s=0", std::string("-f=") + kind, "-d=out", "a.fax"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string create = "Create out/fax." + extension + " (1728 x 2156)\n";
        EXPECT_EQ(r.out.substr(r.out.find("Create")), create + create);
        EXPECT_EQ(files_of(dir / "out"), std::vector<std::string>{"fax." + extension});
        r = brenna(dir.path(), {"-s=0", std::string("-f=") + kind, "-o=all." + extension, "a.fax"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(kt_test::read_bytes(dir / ("all." + extension)), kt_test::read_bytes(dir / "out" / ("fax." + extension)));
        r = kt_test::run_shell(dir.path(),
                               kt_test::program_path("brenna") + " -s=0 -f=" + kind + " -o=- a.fax | cat > piped");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(kt_test::read_bytes(dir / "piped"), kt_test::read_bytes(dir / ("all." + extension)));
    }
    // Usage faults of the new options.
    const kt_test::RunResult bad_kind = brenna(dir.path(), {"-f=jpeg", "a.fax"});
    EXPECT_EQ(bad_kind.status, 1);
    EXPECT_NE(bad_kind.err.find("-f=jpeg"), std::string::npos) << bad_kind.err;
    const kt_test::RunResult bad_lines = brenna(dir.path(), {"-y=0", "a.fax"});
    EXPECT_EQ(bad_lines.status, 1);
    EXPECT_NE(bad_lines.err.find("-y=0"), std::string::npos) << bad_lines.err;
}

// A file size limit met while the file is written, and a stop signal in the
// middle of a run, leave no file under the output's name, nor a temporary
// one; damaged data repaired with -r gives whole files.
TEST(OutputOptions, NoPartialFileUnderItsName) {
    if (!have({"gs", "prlimit", "qpdf", "tiffinfo", "pngcheck"})) GTEST_SKIP() << "a peer or prlimit is missing";
    TempDir dir;
    make_fax(dir.path(), kFine, 6, "a.fax");
    struct Kind {
        const char* option;
        const char* name;
        const char* message;
    };
    const Kind kinds[] = {{"-f=png", "fax01.png", "Can't write the PNG file.\n"},
                          {"-f=tiff", "fax.tif", "Can't write the TIFF file.\n"},
                          {"-f=pdf", "fax.pdf", "Can't write the PDF file.\n"}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.option);
        fs::create_directory(dir / "out");
        // 20000 bytes: less than a page's code.
        const kt_test::RunResult r =
            kt_test::run_shell(dir / "out", "prlimit --fsize=20000 " + kt_test::program_path("brenna") + " -s=0 " +
                                                k.option + " ../a.fax");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.err, k.message);
        EXPECT_EQ(files_of(dir / "out"), std::vector<std::string>{});
        fs::remove_all(dir / "out");
    }
    // A stop signal while the data still comes: no fax.pdf.
    fs::create_directory(dir / "out");
    const kt_test::RunResult stopped = kt_test::run_shell(
        dir / "out", "mkfifo pipe || exit; (cat ../a.fax; exec sleep 20) > pipe 2>/dev/null & feed=$!; " +
                         kt_test::program_path("brenna") +
                         " -s=0 -f=pdf pipe > log 2>&1 & pid=$!; sleep 1; kill -TERM $pid; wait $pid; echo $?; "
                         "kill $feed; rm -f pipe; cat log >&2");
    EXPECT_EQ(stopped.out, std::to_string(128 + SIGTERM) + "\n") << stopped.err;
    // Nor the temporary file beside it.
    EXPECT_EQ(files_of(dir / "out"), std::vector<std::string>{"log"});
    fs::remove_all(dir / "out");

    // Damaged data (bytes of every page overwritten) with -r: whole files.
    Bytes data = kt_test::read_bytes(dir / "a.fax");
    for (std::size_t at = 5000; at + 64 < data.size(); at += 40000)
        for (std::size_t i = 0; i < 64; ++i) data[at + i] = static_cast<std::uint8_t>(0x5A ^ i);
    kt_test::write_bytes(dir / "damaged.fax", data);
    for (const char* kind : {"-f=png", "-f=tiff", "-f=pdf"}) {
        SCOPED_TRACE(kind);
        const kt_test::RunResult r = brenna(dir.path(), {"-r", "-s=0", kind, "damaged.fax"});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(kt_test::run_shell(dir.path(), "qpdf --check fax.pdf").status, 0);
    EXPECT_EQ(kt_test::run_shell(dir.path(), "tiffinfo -D fax.tif > /dev/null").status, 0);
    EXPECT_EQ(kt_test::run_shell(dir.path(), "pngcheck fax01.png fax06.png").status, 0);
}

// A run that stops inside a page (a damaged line and no terminal to ask on)
// keeps that page with the rows it has, in a whole file of every kind.
TEST(OutputOptions, APageStoppedEarlyKeepsItsRows) {
    if (!have({"gs", "tiffinfo", "qpdf", "pdfimages", "pngtopnm"})) GTEST_SKIP() << "a peer is missing";
    TempDir dir;
    make_fax(dir.path(), kFine, 2, "a.fax");
    Bytes data = kt_test::read_bytes(dir / "a.fax");
    const std::size_t first_page = data.size() / 2;  // about: the damage is in page 2
    for (std::size_t i = 0; i < 64; ++i) data[first_page + 20000 + i] = static_cast<std::uint8_t>(0x5A ^ i);
    kt_test::write_bytes(dir / "a.fax", data);
    for (const char* kind : {"-f=png", "-f=tiff", "-f=pdf"}) {
        const kt_test::RunResult r = brenna(dir.path(), {"-s=0", kind, "a.fax"});
        EXPECT_EQ(r.status, 1) << kind;
    }
    ASSERT_EQ(kt_test::run_shell(dir.path(), "pngtopnm fax02.png > png2.pbm").status, 0);
    const int rows = brenna_test::read_pbm(dir / "png2.pbm").height;
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, 2156);
    const kt_test::RunResult info = kt_test::run_shell(dir.path(), "tiffinfo fax.tif");
    EXPECT_NE(info.out.find("Image Length: " + std::to_string(rows) + "\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Page Number: 1-2"), std::string::npos) << info.out;
    EXPECT_EQ(kt_test::run_shell(dir.path(), "qpdf --check fax.pdf").status, 0);
    ASSERT_EQ(kt_test::run_shell(dir.path(), "pdfimages fax.pdf back").status, 0);
    EXPECT_TRUE(brenna_test::read_pbm(dir / "back-001.pbm") == brenna_test::read_pbm(dir / "png2.pbm"));
}

// The progress line: on a terminal (script gives the run one), for more than
// 20 pages, rewritten in place; never when standard error is no terminal.
TEST(OutputOptions, ProgressOnlyOnATerminal) {
    if (!have({"gs", "script"})) GTEST_SKIP() << "Ghostscript or script (util-linux) is missing";
    TempDir dir;
    make_fax(dir.path(), kFine, 22, "a.fax");
    const std::string run = kt_test::program_path("brenna") + " -s=0 -f=pdf a.fax";
    const kt_test::RunResult terminal =
        kt_test::run_shell(dir.path(), "script -qec '" + run + " > /dev/null' /dev/null");
    EXPECT_EQ(terminal.status, 0) << terminal.err;
    EXPECT_NE(terminal.out.find("\rpage 21\033[K"), std::string::npos) << terminal.out;
    EXPECT_NE(terminal.out.find("\rpage 22\033[K"), std::string::npos) << terminal.out;
    EXPECT_EQ(terminal.out.find("page 20"), std::string::npos) << terminal.out;
    const kt_test::RunResult plain = brenna(dir.path(), {"-s=0", "-f=pdf", "a.fax"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
    // A TIFF file's page count is known: the line gives it from page 1.
    ASSERT_EQ(brenna(dir.path(), {"-s=0", "-f=tiff", "-o=a.tif", "a.fax"}).status, 0);
    const std::string tiff_run = kt_test::program_path("brenna") + " -f=pdf a.tif";
    const kt_test::RunResult counted =
        kt_test::run_shell(dir.path(), "script -qec '" + tiff_run + " > /dev/null' /dev/null");
    EXPECT_NE(counted.out.find("\rpage 1 of 22\033[K"), std::string::npos) << counted.out;
    EXPECT_NE(counted.out.find("\rpage 22 of 22\033[K"), std::string::npos) << counted.out;
    // Cleared at the end: the last thing on the terminal.
    EXPECT_EQ(counted.out.substr(counted.out.rfind('\r')), "\r\033[K") << counted.out;
}

}  // namespace
