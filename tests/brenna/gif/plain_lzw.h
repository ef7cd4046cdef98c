// brenna's GIF image data made the plain way, one pixel a step: the
// reference that the writer's many-pixels-a-step tables must equal, code for
// code, in the tests and in the GIF fuzz target.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace gif_test {

// A code of the LZW stream and the width it is written in.
struct Code {
    unsigned value;
    unsigned width;
    bool operator==(const Code& other) const { return value == other.value && width == other.width; }
};

// The codes of `count` pixels, pixel(i) giving the i-th (0 white, 1 black)
// in the order they are written: the clear code first, then the strings of a
// table of two successors a code (a 1-bit image with the minimum code size
// of 2: clear 4, end 5, the first string 6), cleared again after 4096 codes,
// and the end code.
template <class Pixel>
std::vector<Code> plain_lzw_codes(std::size_t count, Pixel pixel) {
    std::vector<Code> codes{{4, 3}};
    std::vector<std::array<int, 2>> next(4096, {-1, -1});
    int current = -1, free_code = 6;
    unsigned width = 3;
    for (std::size_t i = 0; i < count; ++i) {
        const int p = pixel(i);
        if (current < 0) {
            current = p;
            continue;
        }
        if (next[static_cast<std::size_t>(current)][p] >= 0) {
            current = next[static_cast<std::size_t>(current)][p];
            continue;
        }
        codes.push_back({static_cast<unsigned>(current), width});
        if (free_code < 4096) {
            next[static_cast<std::size_t>(current)][p] = free_code;
            next[static_cast<std::size_t>(free_code)] = {-1, -1};
            if (free_code == (1 << width)) ++width;
            ++free_code;
        } else {
            codes.push_back({4, width});
            next[0] = next[1] = {-1, -1};
            free_code = 6;
            width = 3;
        }
        current = p;
    }
    if (current >= 0) codes.push_back({static_cast<unsigned>(current), width});
    codes.push_back({5, width});
    return codes;
}

// Codes packed least significant bit first into sub-blocks of 254 bytes
// (the last one shorter), then the block terminator and the trailer.
inline std::vector<std::uint8_t> pack_image_data(const std::vector<Code>& codes) {
    std::vector<std::uint8_t> data;
    std::uint32_t pending = 0;
    unsigned pending_bits = 0;
    for (const Code& code : codes) {
        for (unsigned bit = 0; bit < code.width; ++bit) {
            pending |= ((code.value >> bit) & 1u) << pending_bits;
            if (++pending_bits == 8) {
                data.push_back(static_cast<std::uint8_t>(pending));
                pending = 0;
                pending_bits = 0;
            }
        }
    }
    if (pending_bits > 0) data.push_back(static_cast<std::uint8_t>(pending));
    std::vector<std::uint8_t> blocks;
    for (std::size_t at = 0; at < data.size(); at += 254) {
        const std::size_t length = std::min<std::size_t>(254, data.size() - at);
        blocks.push_back(static_cast<std::uint8_t>(length));
        blocks.insert(blocks.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + length));
    }
    blocks.push_back(0x00);
    blocks.push_back(0x3B);
    return blocks;
}

}  // namespace gif_test
