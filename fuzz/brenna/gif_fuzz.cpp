// brenna's GIF writer: any rows of any width, written as the page driver
// writes a page (provisional head, rows, end, final head over the first),
// then decoded again by a plain GIF87a reader of the target's own, which
// must give back exactly the pixels that went in; and the image data must be
// byte for byte that of a plain encoder, one pixel a step (the writer takes
// many pixels a step).
//
// Input: width (2 bytes), row count (1 byte), the fraction of white bytes
// (1 byte), then the pixels, repeated to fill the rows.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "fuzz_rows.h"
#include "gif_writer.h"
#include "page_writer.h"
#include "plain_lzw.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

unsigned u16(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8; }

// LZW of GIF87a: returns the colour indexes, or aborts on any fault.
Bytes decode_image_data(const Bytes& data, unsigned minimum_size, std::size_t expected) {
    const unsigned clear = 1u << minimum_size;
    const unsigned end = clear + 1;
    std::vector<std::uint16_t> prefix(4096);
    Bytes suffix(4096), first(4096), out, string;
    for (unsigned i = 0; i < clear; ++i) suffix[i] = first[i] = static_cast<std::uint8_t>(i);
    unsigned width = minimum_size + 1, next = end + 1;
    int previous = -1;
    std::size_t bit = 0;
    for (;;) {
        if (bit + width > data.size() * 8) {
            // The writer puts the last code and the end code in the width of
            // the table before the last code's entry; a reader one entry on
            // takes the end code a bit wider and may meet the end of the data,
            // which it takes as the end (as giflib and netpbm do).
            if (out.size() == expected) break;
            std::abort();
        }
        unsigned code = 0;
        for (unsigned i = 0; i < width; ++i, ++bit)
            if (data[bit / 8] >> (bit % 8) & 1) code |= 1u << i;
        if (code == clear) {
            width = minimum_size + 1;
            next = end + 1;
            previous = -1;
            continue;
        }
        if (code == end) break;
        if (code > next || (code == next && previous < 0)) std::abort();
        string.clear();
        unsigned c = code == next ? static_cast<unsigned>(previous) : code;
        while (c > end) {
            string.push_back(suffix[c]);
            c = prefix[c];
        }
        string.push_back(static_cast<std::uint8_t>(c));
        const std::uint8_t head = string.back();
        if (code == next) string.insert(string.begin(), head);
        out.insert(out.end(), string.rbegin(), string.rend());
        if (out.size() > expected) std::abort();
        if (previous >= 0 && next < 4096) {
            prefix[next] = static_cast<std::uint16_t>(previous);
            suffix[next] = head;
            ++next;
            if (next == (1u << width) && width < 12) ++width;
        }
        previous = static_cast<int>(code);
    }
    return out;
}

Bytes read_gif(const Bytes& file, unsigned width, unsigned height) {
    if (file.size() < 30 || std::string_view(reinterpret_cast<const char*>(file.data()), 6) != "GIF87a") std::abort();
    if (u16(file, 6) != width || u16(file, 8) != height || file[10] != 0xF0) std::abort();
    const Bytes colours{0xFF, 0xFF, 0xFF, 0, 0, 0};
    if (!std::equal(colours.begin(), colours.end(), file.begin() + 13)) std::abort();
    if (file[19] != 0x2C || u16(file, 24) != width || u16(file, 26) != height || file[28] != 0) std::abort();
    const unsigned minimum_size = file[29];
    if (minimum_size != 2) std::abort();
    Bytes data;
    std::size_t at = 30;
    for (;;) {
        if (at >= file.size()) std::abort();
        const std::size_t length = file[at++];
        if (length == 0) break;
        if (at + length > file.size()) std::abort();
        data.insert(data.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                    file.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    if (at + 1 != file.size() || file[at] != 0x3B) std::abort();
    return decode_image_data(data, minimum_size, std::size_t{width} * height);
}

// The image data (sub-blocks, terminator, trailer) of the plain LZW, one
// pixel a step (plain_lzw.h).
Bytes plain_image_data(const Bytes& rows, std::size_t row_bytes, unsigned height) {
    return gif_test::pack_image_data(gif_test::plain_lzw_codes(
        row_bytes * height * 8, [&](std::size_t i) { return rows[i / 8] >> (7 - i % 8) & 1; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::FILE* file = std::tmpfile();
    // Up to 2048 pixels a line keeps a run quick; the code width and table
    // resets depend on the pixel count, not on the width.
    fuzz_rows::Rows input;
    if (file == nullptr || !fuzz_rows::rows_of_input(data, size, 2048, input)) return 0;
    const unsigned width = input.width;
    const unsigned height = input.height;
    const std::size_t row_bytes = input.row_bytes;
    Bytes& rows = input.bits;
    const unsigned padding = static_cast<unsigned>(row_bytes * 8 - width);
    for (unsigned y = 0; y < height; ++y) rows[y * row_bytes + row_bytes - 1] &= static_cast<std::uint8_t>(0xFFu << padding);

    if (std::fseek(file, 0, SEEK_SET) != 0 || ftruncate(fileno(file), 0) != 0) std::abort();
    static brenna::GifWriter writer;
    if (!writer.gif_begin(file, static_cast<std::uint16_t>(width), brenna::kProvisionalHeight)) std::abort();
    for (unsigned y = 0; y < height; ++y)
        if (!writer.gif_put_row(rows.data() + y * row_bytes, row_bytes)) std::abort();
    writer.gif_end();
    if (std::fseek(file, 0, SEEK_SET) != 0) std::abort();
    if (!writer.gif_begin(file, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height))) std::abort();
    std::fflush(file);
    std::fseek(file, 0, SEEK_END);
    const long length = std::ftell(file);
    std::rewind(file);
    Bytes gif(static_cast<std::size_t>(length));
    if (std::fread(gif.data(), 1, gif.size(), file) != gif.size()) std::abort();

    const Bytes plain = plain_image_data(rows, row_bytes, height);
    if (gif.size() != 30 + plain.size() || !std::equal(plain.begin(), plain.end(), gif.begin() + 30)) std::abort();

    // The image is the width rounded up to whole bytes; the padding is white.
    const unsigned image_width = static_cast<unsigned>(row_bytes * 8);
    const Bytes pixels = read_gif(gif, image_width, height);
    if (pixels.size() != std::size_t{image_width} * height) std::abort();
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < image_width; ++x)
            if (pixels[y * image_width + x] != (rows[y * row_bytes + x / 8] >> (7 - x % 8) & 1)) std::abort();
    return 0;
}
