// gif_bench in.pbm out.gif: writes a raw PBM image (P4) as a monochrome GIF
// with brenna's GIF writer, row by row as the page driver hands them over,
// with the provisional head and the final one. Built and run by gif_bench.sh.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gif_writer.h"

namespace {

bool read_number(std::FILE* in, int& value) {
    int c = std::fgetc(in);
    while (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '#') {
        if (c == '#') {
            while (c != '\n' && c != EOF) c = std::fgetc(in);
        }
        c = std::fgetc(in);
    }
    if (c < '0' || c > '9') return false;
    value = 0;
    while (c >= '0' && c <= '9') {
        value = value * 10 + (c - '0');
        if (value > 65535) return false;
        c = std::fgetc(in);
    }
    return true;  // the one white-space character after the number is gone
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: gif_bench in.pbm out.gif\n", stderr);
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    int width = 0, height = 0;
    if (in == nullptr || std::fgetc(in) != 'P' || std::fgetc(in) != '4' || !read_number(in, width) ||
        !read_number(in, height) || height > 32767) {
        std::fprintf(stderr, "%s: no raw PBM file\n", argv[1]);
        return 1;
    }
    const std::size_t row_bytes = (static_cast<std::size_t>(width) + 7) / 8;
    std::vector<std::uint8_t> rows(row_bytes * static_cast<std::size_t>(height));
    if (std::fread(rows.data(), 1, rows.size(), in) != rows.size()) {
        std::fprintf(stderr, "%s: cut off\n", argv[1]);
        return 1;
    }
    std::fclose(in);

    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) return 1;
    static char buffer[16384];
    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
    brenna::GifWriter writer;
    bool ok = writer.gif_begin(out, static_cast<std::uint16_t>(width), 10000);
    for (int y = 0; ok && y < height; ++y) ok = writer.gif_put_row(&rows[row_bytes * static_cast<std::size_t>(y)], row_bytes);
    writer.gif_end();
    std::fseek(out, 0, SEEK_SET);
    ok = writer.gif_begin(out, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)) && ok;
    if (std::fclose(out) != 0 || !ok) {
        std::fputs(brenna::kGifWriteError, stderr);
        return 1;
    }
    return 0;
}
