// Decoding a whole bit string line by line, for the decoder tests: every
// result of decode_line and the row it left, until the data ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "g3_decoder.h"

namespace g3_test {

struct Line {
    int result;
    std::vector<std::uint8_t> row;  // the first (width + 7) / 8 bytes of the row buffer
};

// Decodes every line until the data ends (or `limit` calls), keeping results and rows.
inline std::vector<Line> decode_all(const std::vector<std::uint8_t>& data, int width,
                                    brenna::DecoderSetup setup = {}, std::size_t limit = 200000) {
    brenna::BufferSource source(data.data(), data.size());
    brenna::DecoderState state;
    EXPECT_TRUE(brenna::decoder_open(state, source, setup));
    std::vector<Line> lines;
    std::vector<std::uint8_t> row(brenna::kRowBufferSize, 0xA5);
    for (std::size_t n = 0; n < limit; ++n) {
        const int r = brenna::decode_line(state, row.data(), width);
        lines.push_back({r, std::vector<std::uint8_t>(row.begin(), row.begin() + (width + 7) / 8)});
        if (r == brenna::kEndOfData || r == brenna::kOutOfWindow) break;
    }
    return lines;
}

inline std::vector<int> results(const std::vector<Line>& lines) {
    std::vector<int> r;
    for (const Line& l : lines) r.push_back(l.result);
    return r;
}

}  // namespace g3_test
