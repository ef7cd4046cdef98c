// Making fax data by hand for the tests: a bit writer that puts bits in the
// order a fax file holds them (the first bit of every byte in bit 0, or in
// bit 7 for data written most significant bit first), and the T.4 and T.6
// codes of runs, lines, modes, EOLs and RTCs on top of it.
//
// The code words are spelled here, from the Recommendations' tables, and not
// taken from the decoder's own table, so that a wrong code there fails a test.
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
    // The codes of one run: a terminating code below 64; a make-up code and a
    // terminating code up to 2623; from 2624 on, make-up codes of 2560 until
    // less than 2624 is left, then as before.
    G3Bits& white(int run);
    G3Bits& black(int run);
    // A make-up code alone, for crafting faults.
    G3Bits& white_make_up(int run);
    G3Bits& black_make_up(int run);
    // Eleven 0 bits and a 1 bit, after `fill` more 0 bits.
    G3Bits& eol(int fill = 0);
    // Six EOLs.
    G3Bits& rtc();
    // The codes of runs alternating white and black, white first: a line
    // without its EOL.
    G3Bits& runs(const std::vector<int>& runs);
    // A line: runs alternating white and black, white first, then EOL.
    G3Bits& line(const std::vector<int>& runs);
    // The two-dimensional codes: pass, horizontal (the runs a0a1 and a1a2),
    // vertical (a1 - b1, -3 to 3), and for T.4 the EOL with its tag bit (1:
    // the next line is one-dimensional).
    G3Bits& pass();
    G3Bits& horizontal(bool black_first, int first, int second);
    G3Bits& vertical(int offset);
    G3Bits& eol_tag(bool one_d, int fill = 0);
    // The mode codes of a line of `width` pixels whose changing elements are
    // `changes` (the places where the colour changes, the first from white
    // to black), coded against a reference line with `reference` (T.4
    // 4.2.1.3's coding procedure; no EOL).
    G3Bits& two_d_line(const std::vector<int>& reference, const std::vector<int>& changes, int width);
    // Six EOLs tagged 1; the EOFB of T.6.
    G3Bits& rtc_2d();
    G3Bits& eofb();
    // Zero bits up to the next byte boundary.
    G3Bits& align();
    int bit_count() const { return count_; }
    const Bytes& bytes() const { return bytes_; }
    // The same bits, every byte written most significant bit first.
    Bytes msb_bytes() const;

private:
    G3Bits& code(bool black, int run, bool make_up_only);
    Bytes bytes_;
    int count_ = 0;
};

// Packs runs alternating white and black (white first) into a row of
// (width + 7) / 8 bytes, the first pixel in the most significant bit.
Bytes pack_runs(const std::vector<int>& runs, int width);

// The changing elements of a line of runs alternating white and black (white
// first): where each run but the last ends.
std::vector<int> changes_of(const std::vector<int>& runs);

// The T.4 code word of a run (a terminating code below 64, a make-up code
// from 64), first bit first.
std::string_view t4_code(bool black, int run);

}  // namespace g3_test
