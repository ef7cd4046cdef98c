/*
 * Has other GIF readers decode a file and compares their results with the expected page.
 * expect_peers_read() only stores the bytes as a file and passes it on to
 * expect_peers_read_file(). There giftopnm must run, while Pillow, gifbuild and giftext are
 * skipped if not found. The readers' outputs go to fixed names in dir, so a later call with the
 * same directory replaces them.
 */
#include "gif_peer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace gif_test {

namespace {

// For the shell command lines; the path itself must not contain a single quote, which would end
// the quoting.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

// Prints the format, mode, size and first two palette colours on one line, and writes the decoded
// pixels to the second argument. An image without a palette prints no colours, so the comparison
// of that line fails.
const char kPillowScript[] =
    "import sys\n"
    "from PIL import Image\n"
    "image = Image.open(sys.argv[1])\n"
    "image.load()\n"
    "palette = image.getpalette()[:6] if image.mode == 'P' else []\n"
    "print(image.format, image.mode, image.size[0], image.size[1], *palette)\n"
    "open(sys.argv[2], 'wb').write(image.tobytes())\n";

}  // namespace

void expect_peers_read(const kt_test::TempDir& dir, const Bytes& gif, const Bitmap& page, bool quiet) {
    const std::string file = (dir / "image.gif").string();
    kt_test::write_bytes(file, gif);
    expect_peers_read_file(dir, file, page, quiet);
}

// A failed ASSERT returns from here and leaves out the remaining readers, but does not stop the
// caller.
void expect_peers_read_file(const kt_test::TempDir& dir, const std::string& gif_file, const Bitmap& page,
                            bool quiet) {
    // The image is expected to be whole bytes wide: a page of 1725 pixels is compared as 1728.
    const int w = 8 * ((page.width + 7) / 8);
    const Bitmap expected = with_width(page, w);
    const std::vector<std::uint8_t> expected_indexes = indexes_of(expected);
    const std::string size = std::to_string(w) + " " + std::to_string(page.height);

    {
        SCOPED_TRACE("giftopnm");
        const std::string pbm = (dir / "giftopnm.pbm").string();
        const std::string err = (dir / "giftopnm.err").string();
        ASSERT_EQ(shell("giftopnm " + quoted(gif_file) + " > " + quoted(pbm) + " 2> " + quoted(err)), 0)
            << kt_test::read_text(err);
        // Messages can come with exit status 0, so they are checked apart from it.
        if (quiet) {
            EXPECT_EQ(kt_test::read_text(err), "");
        }
        const Bitmap read = read_pbm(pbm);
        EXPECT_EQ(read.width, w);
        EXPECT_EQ(read.height, page.height);
        EXPECT_TRUE(read.bits == expected.bits);
    }

    const std::string python = python_with_pillow();
    if (!python.empty()) {
        SCOPED_TRACE("Pillow");
        const std::string script = (dir / "pillow_read.py").string();
        const std::string raw = (dir / "pillow.raw").string();
        const std::string info = (dir / "pillow.txt").string();
        kt_test::write_text(script, kPillowScript);
        ASSERT_EQ(shell(quoted(python) + " " + quoted(script) + " " + quoted(gif_file) + " " + quoted(raw) +
                        " > " + quoted(info)),
                  0);
        // Colour 0 must be white and colour 1 black, or equal indexes would show an inverted page.
        EXPECT_EQ(kt_test::read_text(info), "GIF P " + size + " 255 255 255 0 0 0\n");
        const Bytes indexes = kt_test::read_bytes(raw);
        EXPECT_TRUE(indexes == expected_indexes);
    }

    if (have_programs({"gifbuild"})) {
        SCOPED_TRACE("gifbuild -d");
        const std::string dump = (dir / "gifbuild.txt").string();
        ASSERT_EQ(shell("gifbuild -d " + quoted(gif_file) + " > " + quoted(dump) + " 2>&1"), 0);
        std::istringstream lines(kt_test::read_text(dump));
        std::string line;
        const std::string bits_line = "image bits " + std::to_string(w) + " by " + std::to_string(page.height);
        // Skips the dump's lines before the pixels. If the heading never comes, line holds
        // something else at the end and the ASSERT below fails.
        while (std::getline(lines, line) && line != bits_line) {
        }
        ASSERT_EQ(line, bits_line);
        std::vector<std::uint8_t> indexes;
        // One text line per row and one digit per pixel. A dump that ends early gives too few
        // indexes and fails the comparison.
        for (int y = 0; y < page.height && std::getline(lines, line); ++y) {
            for (char c : line) indexes.push_back(static_cast<std::uint8_t>(c - '0'));
        }
        EXPECT_TRUE(indexes == expected_indexes);
    }

    if (have_programs({"giftext"})) {
        SCOPED_TRACE("giftext");
        const std::string text_file = (dir / "giftext.txt").string();
        ASSERT_EQ(shell("giftext " + quoted(gif_file) + " > " + quoted(text_file) + " 2>&1"), 0);
        const std::string text = kt_test::read_text(text_file);
        const std::string ws = std::to_string(w), hs = std::to_string(page.height);
        EXPECT_NE(text.find("Screen Size - Width = " + ws + ", Height = " + hs + "."), std::string::npos) << text;
        // Offsets of 0 and the screen's own size mean that the image covers the whole screen.
        EXPECT_NE(text.find("Image Size - Left = 0, Top = 0, Width = " + ws + ", Height = " + hs + "."),
                  std::string::npos);
        EXPECT_NE(text.find("BitsPerPixel = 1"), std::string::npos);
        EXPECT_NE(text.find("GIF file terminated normally."), std::string::npos);
    }
}

}  // namespace gif_test
