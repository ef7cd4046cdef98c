// The rows that brenna's writer fuzz targets write, made from the input:
// its width (2 bytes, 1 up to `widest`), row count (1 byte, 1 to 64) and the
// fraction of white bytes (1 byte), then the pixels, repeated to fill the
// rows. Bytes below that fraction become white: many white bytes, as on fax
// pages, reach the writers' white-byte roads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz_rows {

struct Rows {
    unsigned width = 0;
    unsigned height = 0;
    std::size_t row_bytes = 0;
    std::vector<std::uint8_t> bits;  // row_bytes a row, most significant bit leftmost, 1 black
};

// False when the input is shorter than its 4 bytes of sizes.
inline bool rows_of_input(const std::uint8_t* data, std::size_t size, unsigned widest, Rows& rows) {
    if (size < 4) return false;
    rows.width = 1 + (data[0] | data[1] << 8) % widest;
    rows.height = 1 + data[2] % 64;
    const unsigned white = data[3];
    data += 4;
    size -= 4;
    rows.row_bytes = (rows.width + 7) / 8;
    rows.bits.assign(rows.row_bytes * rows.height, 0);
    if (size > 0) {
        for (std::size_t i = 0; i < rows.bits.size(); ++i) {
            const std::uint8_t byte = data[i % size];
            rows.bits[i] = byte < white ? 0 : byte;
        }
    }
    return true;
}

}  // namespace fuzz_rows
