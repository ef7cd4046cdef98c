// Decoding a whole bit string line by line, for the decoder tests: every
// result of decode_line and the row it left, until the data ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "g3_decoder.h"

namespace g3_test {

// A result as one number: a line's pixel count (0 and above), or for the
// other ends the negative code the DOS program returned for them (T.6's page
// end and the two-dimensional illegal code following on).
inline int code_of(const brenna::LineResult& r) {
    switch (r.status) {
        case brenna::LineStatus::line: return r.pixels;
        case brenna::LineStatus::end_of_data: return -1;
        case brenna::LineStatus::zeros_no_eol: return -2;
        case brenna::LineStatus::make_up_in_a_row: return -3;
        case brenna::LineStatus::too_long: return -4;
        case brenna::LineStatus::out_of_window: return -5;
        case brenna::LineStatus::page_end: return -6;
        case brenna::LineStatus::illegal_code: return -7;
    }
    return -100;
}

inline constexpr int kEndOfData = -1;
inline constexpr int kOutOfWindow = -5;
inline constexpr int kPageEnd = -6;
inline constexpr int kIllegalCode = -7;

struct Line {
    int result;  // code_of the result
    int pixels;  // the result's pixel count (for a fault: those before it)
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
        const brenna::LineResult r = brenna::decode_line(state, row.data(), width);
        lines.push_back({code_of(r), r.pixels, std::vector<std::uint8_t>(row.begin(), row.begin() + (width + 7) / 8)});
        if (r.status == brenna::LineStatus::end_of_data || r.status == brenna::LineStatus::out_of_window) break;
    }
    return lines;
}

inline std::vector<int> results(const std::vector<Line>& lines) {
    std::vector<int> r;
    for (const Line& l : lines) r.push_back(l.result);
    return r;
}

}  // namespace g3_test
