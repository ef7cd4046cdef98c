// Helpers of the GIF writer's tests: running the writer the way the page
// driver does, packing hand-listed codes into sub-blocks, an independent
// reader of the GIF files we write, PBM files as bitmaps, the peers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bytes.h"
#include "cli.h"
#include "plain_lzw.h"

namespace gif_test {

using kt_test::Bytes;

// A bilevel image: rows of (width + 7) / 8 bytes, most significant bit
// leftmost, 1 black; the padding bits of every row are 0.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bits;

    int row_bytes() const { return (width + 7) / 8; }
    const std::uint8_t* row(int y) const { return bits.data() + static_cast<std::size_t>(y) * row_bytes(); }
    int pixel(int x, int y) const { return (row(y)[x / 8] >> (7 - x % 8)) & 1; }
};

// Reads a PBM file (P4 or P1); the padding bits come back 0. Fails the test
// (and returns an empty bitmap) when it is none.
Bitmap read_pbm(const std::filesystem::path& file);
// The bitmap, cut or widened with white to `width` pixels.
Bitmap with_width(const Bitmap& image, int width);
// Random pixels, each black with the chance black_percent / 100.
Bitmap noise_bitmap(int width, int height, unsigned seed, int black_percent = 50);

// Runs the writer as the page driver does: gif_begin with the provisional
// height 10000 and `first_width`, the rows, gif_end, back to the start and
// gif_begin with `final_width` and the row count. `rewrite` false leaves the
// provisional head.
struct PageRun {
    int first_width = 0;
    int final_width = 0;
    bool rewrite = true;
};
Bytes write_page(const Bitmap& image, const PageRun& run);
inline Bytes write_page(const Bitmap& image) { return write_page(image, {image.width, image.width, true}); }
// All that was written to `file`, which stays open, read from its start.
Bytes file_bytes(std::FILE* file);


// What a plain GIF87a decoder reads from one of our files: the screen and
// image sizes, the colour table, every code with the width it was read in,
// and the pixels (colour indexes, row by row). `error` is empty when the
// file is sound.
struct GifImage {
    int screen_width = 0, screen_height = 0;
    int width = 0, height = 0;
    Bytes colours;                 // the global colour table, 3 bytes an entry
    std::vector<Code> codes;
    std::vector<std::uint8_t> pixels;
    std::string error;
};
GifImage read_gif(const Bytes& file);
// The pixels of a bitmap as colour indexes (0 white, 1 black), row by row.
std::vector<std::uint8_t> indexes_of(const Bitmap& image);

// Runs a shell command line; its exit status (-1 when it did not exit).
int shell(const std::string& command);
// A python3 that has Pillow, or empty.
std::string python_with_pillow();
// True when every named program is on PATH.
using kt_test::have_programs;

}  // namespace gif_test
