// Making G3 data by hand for the tests: a bit writer that puts bits in the
// order a fax file holds them (the first bit of every byte in bit 0), and the
// T.4 codes of runs, lines, EOLs and RTCs on top of it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace g3_test {

using Bytes = std::vector<std::uint8_t>;

class G3Bits {
public:
    // Bits in transmission order, written as '0' and '1' (blanks ignored).
    G3Bits& bits(std::string_view text);
    G3Bits& zeros(int count);
    // The code of one run: terminating codes below 64; longer runs as one
    // make-up code (T.4's, extended ones included) and a terminating code.
    G3Bits& white(int run);
    G3Bits& black(int run);
    // A make-up code alone, for crafting faults.
    G3Bits& white_make_up(int run);
    G3Bits& black_make_up(int run);
    // Eleven 0 bits and a 1 bit, after `fill` more 0 bits.
    G3Bits& eol(int fill = 0);
    // Six EOLs.
    G3Bits& rtc();
    // A line: runs alternating white and black, white first, then EOL.
    G3Bits& line(const std::vector<int>& runs);
    // Zero bits up to the next byte boundary.
    G3Bits& align();
    int bit_count() const { return count_; }
    const Bytes& bytes() const { return bytes_; }

private:
    G3Bits& code(bool black, int run, bool make_up_only);
    Bytes bytes_;
    int count_ = 0;
};

// Packs runs alternating white and black (white first) into a row of
// (width + 7) / 8 bytes, the first pixel in the most significant bit.
Bytes pack_runs(const std::vector<int>& runs, int width);

}  // namespace g3_test
