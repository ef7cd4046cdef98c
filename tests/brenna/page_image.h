// A page's pixels as the tests compare them (PBM's bits: 1 black, rows
// padded to a byte), the reading of raw PBM images that brenna and peers
// write, and the making of pages to give the peers.
#pragma once

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "bytes.h"

namespace brenna_test {

struct Bitmap {
    int width = 0;
    int height = 0;
    kt_test::Bytes rows;
    bool operator==(const Bitmap& o) const { return width == o.width && height == o.height && rows == o.rows; }
    // Row y's bytes.
    kt_test::Bytes row(int y) const {
        const std::size_t row_bytes = static_cast<std::size_t>(width + 7) / 8;
        const auto at = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * row_bytes);
        return kt_test::Bytes(rows.begin() + at, rows.begin() + at + static_cast<std::ptrdiff_t>(row_bytes));
    }
};

// A raw PBM header at `at` in `b`: the magic, the width and the height with
// blanks and comments between, the one blank after them; `at` moves past it.
inline bool read_pbm_header(const kt_test::Bytes& b, std::size_t& at, int& width, int& height) {
    if (at + 2 > b.size() || b[at] != 'P' || b[at + 1] != '4') return false;
    std::size_t i = at + 2;
    int fields[2] = {0, 0};
    for (int& f : fields) {
        for (;;) {
            while (i < b.size() && std::isspace(b[i])) ++i;
            if (i < b.size() && b[i] == '#') {
                while (i < b.size() && b[i] != '\n') ++i;
                continue;
            }
            break;
        }
        while (i < b.size() && std::isdigit(b[i])) f = f * 10 + (b[i++] - '0');
    }
    ++i;
    if (i > b.size()) return false;
    at = i;
    width = fields[0];
    height = fields[1];
    return true;
}

// Every raw PBM image of a stream of them (one or more, one after another;
// anything else ends the list). `end`, if given, is where the last image
// ends: the stream's size when nothing follows the images.
inline std::vector<Bitmap> read_pbms(const kt_test::Bytes& b, std::size_t* end = nullptr) {
    std::vector<Bitmap> images;
    std::size_t i = 0;
    int width = 0;
    int height = 0;
    for (std::size_t at = 0; read_pbm_header(b, at, width, height); i = at) {
        const std::size_t size = static_cast<std::size_t>((width + 7) / 8) * static_cast<std::size_t>(height);
        if (b.size() - at < size) break;
        images.push_back({width, height,
                          kt_test::Bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
                                         b.begin() + static_cast<std::ptrdiff_t>(at + size))});
        at += size;
    }
    if (end != nullptr) *end = i;
    return images;
}

// The same pixels, whatever the bits that pad each row to a byte.
inline bool same_pixels(const Bitmap& a, const Bitmap& b) {
    if (a.width != b.width || a.height != b.height || a.rows.size() != b.rows.size()) return false;
    const std::size_t row_bytes = static_cast<std::size_t>(a.width + 7) / 8;
    // The last byte of a row holds (width - 1) % 8 + 1 pixels, from its top bit.
    const auto last = static_cast<std::uint8_t>(0xffu << (8 - ((a.width - 1) % 8 + 1)));
    for (std::size_t i = 0; i < a.rows.size(); ++i) {
        const std::uint8_t mask = (i + 1) % row_bytes == 0 ? last : 0xff;
        if ((a.rows[i] & mask) != (b.rows[i] & mask)) return false;
    }
    return true;
}

// The one raw PBM image of a file; an empty bitmap when the file holds
// anything else (no image, a short one, bytes or another image after it).
inline Bitmap read_pbm(const std::filesystem::path& file) {
    const kt_test::Bytes b = kt_test::read_bytes(file);
    std::size_t end = 0;
    const std::vector<Bitmap> images = read_pbms(b, &end);
    return images.size() == 1 && end == b.size() ? images.front() : Bitmap{};
}

// A raw PBM image's size as its header gives it and the whole rows the file
// holds after it, fewer than the height when the writer stopped early.
struct PbmRows {
    int width = 0;
    int height = 0;
    std::vector<kt_test::Bytes> rows;
};

inline PbmRows read_pbm_rows(const std::filesystem::path& file) {
    const kt_test::Bytes b = kt_test::read_bytes(file);
    PbmRows image;
    std::size_t at = 0;
    if (!read_pbm_header(b, at, image.width, image.height)) return {};
    const std::size_t row = static_cast<std::size_t>((image.width + 7) / 8);
    for (int r = 0; r < image.height && b.size() - at >= row; ++r, at += row)
        image.rows.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(at),
                                b.begin() + static_cast<std::ptrdiff_t>(at + row));
    return image;
}

// A white bitmap; the bits past the width in the last byte of every row are 0.
inline Bitmap blank_bitmap(int width, int height) {
    return {width, height, kt_test::Bytes(static_cast<std::size_t>((width + 7) / 8 * height), 0)};
}

// Makes pixel (x, y) black.
inline void set_black(Bitmap& b, int x, int y) {
    b.rows[static_cast<std::size_t>(y * ((b.width + 7) / 8) + x / 8)] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
}

// The bitmap as a raw PBM file, its header without a comment.
inline kt_test::Bytes pbm_file(const Bitmap& b) {
    kt_test::Bytes file = kt_test::bytes_of("P4\n" + std::to_string(b.width) + " " + std::to_string(b.height) + "\n");
    file.insert(file.end(), b.rows.begin(), b.rows.end());
    return file;
}

}  // namespace brenna_test
