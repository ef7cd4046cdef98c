// The PNG, TIFF and PDF writers, given pages row by row, make files that
// peers read back to the same pixels, at the pages' sizes and resolutions:
// libpng's pngcheck and netpbm's pngtopnm, libtiff's tiffinfo and netpbm's
// tifftopnm, qpdf --check and poppler's pdfimages.
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <regex>

#include <gtest/gtest.h>

#include "cli.h"
#include "page_image.h"
#include "pdf_writer.h"
#include "png_writer.h"
#include "shared_libraries.h"
#include "tiff_writer.h"

namespace {

namespace fs = std::filesystem;
using brenna::Resolution;
using brenna_test::Bitmap;
using kt_test::Bytes;
using kt_test::TempDir;

// A bitmap holds its rows packed one after the other, eight pixels to a byte with the leftmost in
// the high bit and 1 for black, each row filled up to a whole byte.
struct Page {
    Bitmap bitmap;
    Resolution resolution;
};

// A page of random runs, with the rows a G4 coder gets wrong most easily:
// all white, all black, every other pixel, and a run reaching the last pixel.
Bitmap test_page(int width, int height, unsigned seed) {
    // Rounded up to whole bytes: 13 pixels take (13 + 7) / 8 = 2 bytes. The 3 spare bits stay 0,
    // since set is called only with x below width.
    const std::size_t row_bytes = static_cast<std::size_t>(width + 7) / 8;
    Bitmap b{width, height, Bytes(row_bytes * static_cast<std::size_t>(height), 0)};
    // The standard fixes mt19937's output for a given seed, and the numbers are cut down with %
    // alone, so a seed gives the same page on every run and platform.
    std::mt19937 random(seed);
    auto set = [&](int x, int y) {
        // Pixel 10, for example, is in byte 1 of its row, under the mask 0x80 >> 2 = 0x20.
        b.rows[static_cast<std::size_t>(y) * row_bytes + static_cast<std::size_t>(x / 8)] |=
            static_cast<std::uint8_t>(0x80u >> (x % 8));
    };
    for (int y = 0; y < height; ++y) {
        // Of every seven rows, four are the fixed patterns and three are random runs. Five rows
        // are enough to have each kind once; a page of three rows gets only white, black and every
        // other pixel.
        switch (y % 7) {
            case 0: break;
            case 1:
                for (int x = 0; x < width; ++x) set(x, y);
                break;
            case 2:
                // Row 2 begins with a black pixel and row 9 with a white one, because y % 2 moves
                // the start.
                for (int x = y % 2; x < width; x += 2) set(x, y);
                break;
            case 3:
                for (int x = width / 2; x < width; ++x) set(x, y);
                break;
            default: {
                bool black = random() % 2 == 0;
                for (int x = 0; x < width;) {
                    // Odd rows get runs of 1 to 40 pixels, even rows 1 to 400. Runs of 64 and more
                    // need a make-up code before the terminating code, so both forms of run length
                    // can occur.
                    const int run = 1 + static_cast<int>(random() % (y % 2 ? 40u : 400u));
                    // This loop also moves x for the outer one, for white runs as well as black,
                    // and cuts the last run at the page's edge.
                    for (int k = 0; k < run && x < width; ++k, ++x)
                        if (black) set(x, y);
                    black = !black;
                }
            }
        }
    }
    return b;
}

// Built on the first call and then shared, so the reference stays valid and the tests compare
// against the same pixels they wrote. The widths need 216, 304 and 2 bytes a row; only the last
// leaves spare bits. The first two pages have different resolutions across and down, so swapped
// axes show up.
const std::vector<Page>& test_pages() {
    static const std::vector<Page> pages = {
        {test_page(1728, 300, 1), {204, 196}},
        {test_page(2432, 77, 2), {204, 98}},
        {test_page(13, 5, 3), {300, 300}},
    };
    return pages;
}

// Gives the pages to `writer`: into one file at `name`, or one file a page
// named by `page_name`.
bool write_pages(brenna::PageWriter& writer, const std::vector<Page>& pages, const fs::path& name,
                 const std::function<fs::path(int)>& page_name = {}) {
    // Each reset closes the file held before, and the destructor closes the last one. The result
    // of fclose is lost there, which is why write errors have to be caught by the fflush calls
    // below.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(nullptr, std::fclose);
    bool ok = true;
    // A one-file writer gets a single stream, opened before the first page and handed to each
    // begin_page.
    if (writer.one_file()) {
        file.reset(std::fopen(name.c_str(), "w+b"));
        if (!file) return false;
    }
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const Bitmap& b = pages[p].bitmap;
        // A writer with a file for each page needs page_name: calling an empty std::function
        // throws. Pages are numbered from 1.
        if (!writer.one_file()) file.reset(std::fopen(page_name(static_cast<int>(p + 1)).c_str(), "wb"));
        if (!file) return false;
        brenna::PageInfo info;
        info.number = static_cast<int>(p + 1);
        info.head_width = info.width = b.width;
        info.resolution = pages[p].resolution;
        // A page that can't be begun ends the run at once. Later failures are only noted in ok:
        // the call stands to the left of && and so is still made after an earlier row has failed,
        // and end_page is reached.
        if (!writer.begin_page(file.get(), info)) return false;
        const std::size_t row_bytes = static_cast<std::size_t>(b.width + 7) / 8;
        for (int y = 0; y < b.height; ++y)
            ok = writer.put_row(b.rows.data() + static_cast<std::size_t>(y) * row_bytes, row_bytes) && ok;
        // The number of rows is told only here, after the rows themselves; begin_page was given
        // the width and the resolution but no height.
        brenna::PageSummary summary;
        summary.width = b.width;
        summary.rows = b.height;
        ok = writer.end_page(summary) && ok;
        // stdio may hold the page's last bytes until now, so a write error can appear as late as
        // this. It must be checked before the next reset closes the file.
        if (!writer.one_file()) ok = std::fflush(file.get()) == 0 && ok;
    }
    // Comes after the last end_page, and only for the one-file kinds.
    if (writer.one_file()) ok = writer.end_file() && ok;
    return ok && std::fflush(file.get()) == 0;
}

bool have(std::initializer_list<const char*> tools) { return kt_test::have_programs(tools); }

TEST(PngWriter, PagesReadBackWithTheirResolution) {
    if (!have({"pngtopnm", "pngcheck"})) GTEST_SKIP() << "netpbm or pngcheck is not installed";
    TempDir dir;
    brenna::PngWriter writer;
    // The empty name is never opened, since a writer that makes a file for each page takes its
    // names from the function.
    ASSERT_TRUE(write_pages(writer, test_pages(), {}, [&](int p) { return dir / ("p" + std::to_string(p) + ".png"); }));
    for (std::size_t p = 0; p < test_pages().size(); ++p) {
        const Page& page = test_pages()[p];
        const std::string name = "p" + std::to_string(p + 1) + ".png";
        SCOPED_TRACE(name);
        const kt_test::RunResult check = kt_test::run_shell(dir.path(), "pngcheck -v " + name);
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        EXPECT_NE(check.out.find(std::to_string(page.bitmap.width) + " x " + std::to_string(page.bitmap.height) +
                                 " image, 1-bit grayscale, non-interlaced"),
                  std::string::npos)
            << check.out;
        // The first page, at 204 x 196 dpi, must show as "8031x7717 pixels/meter", the second as
        // 8031x3858.
        const std::string phys = std::to_string(brenna::pixels_per_metre(page.resolution.x)) + "x" +
                                 std::to_string(brenna::pixels_per_metre(page.resolution.y)) + " pixels/meter";
        EXPECT_NE(check.out.find(phys), std::string::npos) << check.out;
        ASSERT_EQ(kt_test::run_shell(dir.path(), "pngtopnm " + name + " > back.pbm").status, 0);
        EXPECT_TRUE(brenna_test::read_pbm(dir / "back.pbm") == page.bitmap) << "the pixels differ";
    }
}

// The value is dpi / 0.0254, rounded: 204 goes down, 196 goes up, and 300 dpi is 11811.02. A
// resolution of 0 gives 1, so the result is not 0 even then.
TEST(PngWriter, PixelsPerMetreRoundToTheNearest) {
    struct Case {
        double dpi;
        std::uint32_t ppm;
    };
    // 204 dpi is 8031.496 per metre, 196 dpi 7716.535, 98 dpi 3858.268.
    for (const Case c : {Case{204, 8031}, Case{196, 7717}, Case{98, 3858}, Case{300, 11811}, Case{0, 1}})
        EXPECT_EQ(brenna::pixels_per_metre(c.dpi), c.ppm) << c.dpi;
}

TEST(TiffWriter, OneFileOfG4PagesWithResolutionAndPageNumbers) {
    if (!have({"tiffinfo", "tifftopnm"})) GTEST_SKIP() << "libtiff-tools or netpbm is not installed";
    TempDir dir;
    brenna::TiffWriter writer;
    ASSERT_TRUE(write_pages(writer, test_pages(), dir / "a.tif"));
    const kt_test::RunResult info = kt_test::run_shell(dir.path(), "tiffinfo a.tif");
    EXPECT_EQ(info.status, 0) << info.err;
    // libtiff prints its warnings to standard error and can still succeed, so the status alone
    // would not show them.
    EXPECT_EQ(info.err, "");
    const std::vector<Page>& pages = test_pages();
    std::string expected;
    // The expected text is one string for the whole file, so a page that is missing, repeated or
    // out of order fails as surely as a wrong field. Page numbers count from 0 beside the total:
    // the first page gives "Image Width: 1728 Image Length: 300|Resolution: 204, 196
    // pixels/inch|CCITT Group 4|Page Number: 0-3|".
    for (std::size_t p = 0; p < pages.size(); ++p) {
        char line[200];
        std::snprintf(line, sizeof line, "Image Width: %d Image Length: %d|Resolution: %g, %g pixels/inch|CCITT Group 4|Page Number: %zu-%zu|",
                      pages[p].bitmap.width, pages[p].bitmap.height, pages[p].resolution.x, pages[p].resolution.y, p,
                      pages.size());
        expected += line;
    }
    // Picks the same four fields out of tiffinfo's report in the order they are printed, and drops
    // the rest.
    std::string found;
    const std::regex wanted("Image Width: [0-9]+ Image Length: [0-9]+|Resolution: [^\n]*|CCITT Group 4|Page Number: [^\n]*");
    for (auto it = std::sregex_iterator(info.out.begin(), info.out.end(), wanted); it != std::sregex_iterator(); ++it)
        found += it->str() + "|";
    EXPECT_EQ(found, expected) << info.out;
    // netpbm reads every image of the file, one PBM after the other.
    ASSERT_EQ(kt_test::run_shell(dir.path(), "tifftopnm -byrow a.tif > back.pbm").status, 0);
    const std::vector<Bitmap> back = brenna_test::read_pbms(kt_test::read_bytes(dir / "back.pbm"));
    ASSERT_EQ(back.size(), pages.size());
    for (std::size_t p = 0; p < pages.size(); ++p) EXPECT_TRUE(back[p] == pages[p].bitmap) << "page " << p + 1;
}

TEST(PdfWriter, OneCcittImageAPageAtItsPhysicalSize) {
    if (!have({"qpdf", "pdfimages", "pdfinfo"})) GTEST_SKIP() << "qpdf or poppler-utils is not installed";
    TempDir dir;
    brenna::PdfWriter writer;
    ASSERT_TRUE(write_pages(writer, test_pages(), dir / "a.pdf"));
    const kt_test::RunResult check = kt_test::run_shell(dir.path(), "qpdf --check a.pdf");
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    const std::vector<Page>& pages = test_pages();
    // page num type width height color comp bpc enc interp object ID x-ppi y-ppi ...
    const kt_test::RunResult list = kt_test::run_shell(dir.path(), "pdfimages -list a.pdf");
    ASSERT_EQ(list.status, 0) << list.err;
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = list.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(list.out.substr(at, end - at));
    // Two heading lines, then one line for each image; a page with two images or none would change
    // the count.
    ASSERT_EQ(lines.size(), pages.size() + 2) << list.out;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        // The object ID column is two numbers, object and generation. Both have to be read to
        // reach the resolutions after them.
        std::istringstream fields(lines[p + 2]);
        int number, image, width, height, comps, bpc, object, generation, x_ppi, y_ppi;
        std::string type, color, encoding, interpolate;
        fields >> number >> image >> type >> width >> height >> color >> comps >> bpc >> encoding >> interpolate >> object >>
            generation >> x_ppi >> y_ppi;
        EXPECT_EQ(number, static_cast<int>(p + 1));
        EXPECT_EQ(type, "image");
        EXPECT_EQ(width, pages[p].bitmap.width);
        EXPECT_EQ(height, pages[p].bitmap.height);
        EXPECT_EQ(color, "gray");
        EXPECT_EQ(bpc, 1);
        EXPECT_EQ(encoding, "ccitt");
        // pdfimages works these out from the size at which the image is drawn on its page, so they
        // check the drawing scale as well as the pixel counts. The cast loses nothing, as the test
        // pages have whole resolutions.
        EXPECT_EQ(x_ppi, static_cast<int>(pages[p].resolution.x));
        EXPECT_EQ(y_ppi, static_cast<int>(pages[p].resolution.y));
    }
    // The pages' MediaBoxes in points.
    const kt_test::RunResult info = kt_test::run_shell(dir.path(), "pdfinfo -f 1 -l 3 a.pdf");
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const std::regex size_line("Page +" + std::to_string(p + 1) + " size: +([0-9.]+) x ([0-9.]+) pts");
        std::smatch size;
        ASSERT_TRUE(std::regex_search(info.out, size, size_line)) << info.out;
        // The first page is 1728 * 72 / 204 = 609.882 points wide and 300 * 72 / 196 = 110.204
        // high.
        EXPECT_NEAR(std::stod(size[1]), pages[p].bitmap.width * 72.0 / pages[p].resolution.x, 0.001);
        EXPECT_NEAR(std::stod(size[2]), pages[p].bitmap.height * 72.0 / pages[p].resolution.y, 0.001);
    }
    ASSERT_EQ(kt_test::run_shell(dir.path(), "pdfimages a.pdf back").status, 0);
    for (std::size_t p = 0; p < pages.size(); ++p) {
        char name[32];
        // pdfimages numbers its files from 0, so page 1 is back-000.pbm.
        std::snprintf(name, sizeof name, "back-%03zu.pbm", p);
        EXPECT_TRUE(brenna_test::same_pixels(brenna_test::read_pbm(dir / name), pages[p].bitmap)) << name;
    }
}

// Thousands of pages, of two sizes, in one file: every object is where the
// cross-reference table says (qpdf --check reports any that is not), the page
// tree holds every page in order, and the last page reads back.
TEST(PdfWriter, ThousandsOfPages) {
    if (!have({"qpdf", "pdfimages", "pdfinfo"})) GTEST_SKIP() << "qpdf or poppler-utils is not installed";
    TempDir dir;
    std::vector<Page> pages;
    // Widths alternate between 40 and 16 and heights run from 3 to 7, so neighbouring pages always
    // differ and an image put on the page next to its own shows in the list below.
    for (int p = 0; p < 3000; ++p)
        pages.push_back({test_page(p % 2 ? 16 : 40, 3 + p % 5, static_cast<unsigned>(p)), {204, p % 2 ? 98.0 : 196.0}});
    brenna::PdfWriter writer;
    ASSERT_TRUE(write_pages(writer, pages, dir / "a.pdf"));
    const kt_test::RunResult check = kt_test::run_shell(dir.path(), "qpdf --check a.pdf");
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(kt_test::run_shell(dir.path(), "pdfinfo a.pdf").out.find("Pages:           3000\n"), std::string::npos);
    // Each page's own image: pdfimages -list gives the page, its image's width and height.
    const kt_test::RunResult list = kt_test::run_shell(dir.path(), "pdfimages -list a.pdf | awk 'NR > 2 {print $1, $4, $5}'");
    // Page 1 gives "1 40 3" and page 2 "2 16 4". awk has dropped the two heading lines.
    std::string expected;
    for (std::size_t p = 0; p < pages.size(); ++p)
        expected += std::to_string(p + 1) + " " + std::to_string(pages[p].bitmap.width) + " " +
                    std::to_string(pages[p].bitmap.height) + "\n";
    EXPECT_EQ(list.out, expected);
    // Starting at page 3000 extracts the last image alone, and its file is still numbered 000.
    ASSERT_EQ(kt_test::run_shell(dir.path(), "pdfimages -f 3000 a.pdf back").status, 0);
    EXPECT_TRUE(brenna_test::same_pixels(brenna_test::read_pbm(dir / "back-000.pbm"), pages.back().bitmap));
}

// Standard output may be a pipe, which cannot go back: the one-file kinds
// write there the same bytes as to a file.
TEST(OutputWriters, APipeGetsTheSameFile) {
    TempDir dir;
    brenna::TiffWriter tiff;
    brenna::PdfWriter pdf;
    for (brenna::PageWriter* writer : std::initializer_list<brenna::PageWriter*>{&tiff, &pdf}) {
        SCOPED_TRACE(writer->extension());
        // New writers for the pipe, so nothing the first pass left in a writer can affect the
        // second.
        brenna::TiffWriter tiff_again;
        brenna::PdfWriter pdf_again;
        // The cast gives both branches the type PageWriter&, so again refers to the writer itself
        // and no copy is made.
        brenna::PageWriter& again = writer == &tiff ? static_cast<brenna::PageWriter&>(tiff_again) : pdf_again;
        ASSERT_TRUE(write_pages(*writer, test_pages(), dir / "file"));
        // cat at the other end makes the stream a real pipe, on which seeking fails. The quotes
        // keep the shell from splitting the path.
        std::FILE* pipe = popen(("cat > '" + (dir / "piped").string() + "'").c_str(), "w");
        ASSERT_NE(pipe, nullptr);
        bool ok = true;
        const std::vector<Page>& pages = test_pages();
        // The same calls in the same order as in write_pages, which can't be used here because it
        // opens its files by name.
        for (std::size_t p = 0; p < pages.size(); ++p) {
            brenna::PageInfo info;
            info.number = static_cast<int>(p + 1);
            info.head_width = info.width = pages[p].bitmap.width;
            info.resolution = pages[p].resolution;
            ok = again.begin_page(pipe, info) && ok;
            const std::size_t row_bytes = static_cast<std::size_t>(info.width + 7) / 8;
            for (int y = 0; y < pages[p].bitmap.height; ++y)
                ok = again.put_row(pages[p].bitmap.rows.data() + static_cast<std::size_t>(y) * row_bytes, row_bytes) && ok;
            brenna::PageSummary summary;
            summary.width = info.width;
            summary.rows = pages[p].bitmap.height;
            ok = again.end_page(summary) && ok;
        }
        ok = again.end_file() && ok;
        // Must come before the files are compared: pclose sends what is still buffered and waits
        // for cat to finish writing.
        EXPECT_EQ(pclose(pipe), 0);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(kt_test::read_bytes(dir / "piped") == kt_test::read_bytes(dir / "file"));
    }
}

// A file that takes nothing (a full disk) is reported by the writer, for
// every kind; the driver then does not keep the file.
TEST(OutputWriters, AFullDiskIsAFailure) {
    // On Linux this device can be opened for writing, but every write to it fails with "no space
    // left".
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    brenna::PngWriter png;
    brenna::TiffWriter tiff;
    brenna::PdfWriter pdf;
    for (brenna::PageWriter* writer : std::initializer_list<brenna::PageWriter*>{&png, &tiff, &pdf}) {
        SCOPED_TRACE(writer->extension());
        // The one-file writers take the plain name and PNG takes the function, so all three write
        // to the device. With buffering, the failure may come out only at a flush.
        EXPECT_FALSE(write_pages(*writer, test_pages(), "/dev/full", [](int) { return fs::path("/dev/full"); }));
    }
}

}  // namespace

// libtiff and libpng are loaded when first needed. A library or a function
// that is missing is told with the soname and the loader's reason, and
// nothing of it is kept.
TEST(SharedLibraries, LoadTheirTablesAndTellWhatIsMissing) {
    std::string why;
    const brenna::TiffLibrary* tiff = brenna::load_tiff_library(why);
    ASSERT_NE(tiff, nullptr) << why;
    // A successful load leaves the reason empty.
    EXPECT_EQ(why, "");
    EXPECT_NE(tiff->TIFFClientOpenExt, nullptr);
    EXPECT_NE(tiff->TIFFWriteRawStrip, nullptr);
    EXPECT_EQ(brenna::load_tiff_library(why), tiff);  // loaded once
    const brenna::PngLibrary* png = brenna::load_png_library(why);
    ASSERT_NE(png, nullptr) << why;
    EXPECT_NE(png->png_set_longjmp_fn, nullptr);

    void* found[2] = {};
    // The first function exists and the second doesn't: one missing name is enough to make the
    // whole load fail.
    const char* const absent[] = {"TIFFClose", "TIFFNoSuchFunction"};
    EXPECT_FALSE(brenna::load_functions(brenna::kTiffLibraryName, absent, found, 2, why));
    // rfind with position 0 can match only at the start, so this tests how the message begins.
    EXPECT_EQ(why.rfind("cannot load libtiff.so.6: ", 0), 0u) << why;
    EXPECT_NE(why.find("TIFFNoSuchFunction"), std::string::npos) << why;

    const char* const one[] = {"f"};
    EXPECT_FALSE(brenna::load_functions("libkt-no-such-library.so.0", one, found, 1, why));
    // why still held the message about libtiff, so this also shows that a new failure replaces the
    // old text and isn't added to it.
    EXPECT_EQ(why.rfind("cannot load libkt-no-such-library.so.0: ", 0), 0u) << why;
    EXPECT_NE(why.find("No such file"), std::string::npos) << why;
}
