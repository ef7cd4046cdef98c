// brenna's fax decoders alone, as a repairing driver uses them, on any data:
// every coding and bit order, several widths. Each damaged line is repaired
// from the row above and decoding goes on after resync; the row above is
// the next two-dimensional line's reference.
//
// Held on every input: a fault's pixel count lies within the width and the
// row is white after it; a repaired row has no bits past the width; every
// call of decode_line and every resync moves on, so the data is used up in
// a bounded number of calls.
//
// Input: one option byte, then the fax data.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "g3_decoder.h"

namespace {

bool white_from(const std::vector<std::uint8_t>& row, int from, int width) {
    for (int x = from; x < width; ++x)
        if ((row[static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1u) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t a = data[0];
    ++data;
    --size;
    static const brenna::Coding codings[] = {brenna::Coding::t4_one_d, brenna::Coding::t4_two_d, brenna::Coding::t6,
                                             brenna::Coding::t4_rle, brenna::Coding::t4_no_eol};
    const brenna::Coding coding = codings[(a & 7) % 5];
    const bool msb_first = (a & 8) != 0;
    static const int widths[] = {1728, 13, 1, 16000};
    const int width = widths[(a >> 4) & 3];
    const bool repair = (a & 64) != 0;

    brenna::BufferSource source(data, size);
    brenna::DecoderState state;
    if (!brenna::decoder_open(state, source, {coding, msb_first})) std::abort();
    std::vector<std::uint8_t> row(brenna::kRowBufferSize);
    std::vector<std::uint8_t> above;
    const std::size_t bytes = static_cast<std::size_t>((width + 7) / 8);
    const std::size_t most_calls = size * 8 + 16;
    for (std::size_t calls = 0;; ++calls) {
        if (calls > most_calls) std::abort();  // every call moves on by a bit at least
        const brenna::LineResult r = brenna::decode_line(state, row.data(), width);
        if (r.pixels < 0) std::abort();
        if (r.status == brenna::LineStatus::end_of_data || r.status == brenna::LineStatus::out_of_window) break;
        if (r.status == brenna::LineStatus::page_end) continue;
        if (r.is_line() && r.pixels == 0) {
            brenna::count_eols(state);
            continue;
        }
        if (r.is_line() && r.pixels == width) {
            above.assign(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(bytes));
            continue;
        }
        if (!r.is_line()) {
            if (!r.damaged() || r.pixels > width) std::abort();
            if (!white_from(row, r.pixels, width)) std::abort();
        }
        if (!repair) continue;
        brenna::repair_row(row.data(), above.empty() ? nullptr : above.data(), r.pixels, width);
        if (width % 8 != 0 && (row[bytes - 1] & (0xFFu >> (width % 8))) != 0) std::abort();
        above.assign(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(bytes));
        if (!r.is_line() && !brenna::resync(state, width)) continue;
        brenna::set_reference_row(state, above.data(), width);
    }
    return 0;
}
