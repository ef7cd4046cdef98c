// A page's pixels as the tests compare them (PBM's bits: 1 black, rows
// padded to a byte), and the reading of raw PBM images that peers write.
#pragma once

#include <cctype>
#include <filesystem>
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

// Every raw PBM image of a stream of them (one or more, one after another;
// anything else ends the list).
inline std::vector<Bitmap> read_pbms(const kt_test::Bytes& b) {
    std::vector<Bitmap> images;
    std::size_t i = 0;
    while (i + 2 <= b.size() && b[i] == 'P' && b[i + 1] == '4') {
        i += 2;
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
        const std::size_t size = static_cast<std::size_t>((fields[0] + 7) / 8) * static_cast<std::size_t>(fields[1]);
        if (i > b.size() || b.size() - i < size) break;
        images.push_back({fields[0], fields[1],
                          kt_test::Bytes(b.begin() + static_cast<std::ptrdiff_t>(i),
                                         b.begin() + static_cast<std::ptrdiff_t>(i + size))});
        i += size;
    }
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

inline Bitmap read_pbm(const std::filesystem::path& file) {
    const std::vector<Bitmap> images = read_pbms(kt_test::read_bytes(file));
    return images.empty() ? Bitmap{} : images.front();
}

}  // namespace brenna_test
