/*
 * Turns runs and coding modes into fax bits held in memory. The writing methods all end in bits(),
 * which alone appends to bytes_ and raises count_, so codes land in call order and calls can be
 * chained. A one-dimensional line goes from runs() through white() and black() to code(), which
 * gets its words from t4_code(). A two-dimensional line goes through two_d_line(), which picks the
 * modes; its change lists can come from changes_of(). msb_bytes() and pack_runs() give the other
 * forms a test may need: the same code with its bits mirrored, and the pixels themselves.
 */
#include "g3_bits.h"

#include <stdexcept>
#include <string>

namespace g3_test {

namespace {

// ITU-T T.4, Table 2: the terminating codes of runs 0 to 63, in run order.
constexpr std::string_view kWhiteTerminating =
    "00110101 000111 0111 1000 1011 1100 1110 1111 10011 10100 00111 01000 001000 000011 110100 110101 "
    "101010 101011 0100111 0001100 0001000 0010111 0000011 0000100 0101000 0101011 0010011 0100100 "
    "0011000 00000010 00000011 00011010 00011011 00010010 00010011 00010100 00010101 00010110 00010111 "
    "00101000 00101001 00101010 00101011 00101100 00101101 00000100 00000101 00001010 00001011 01010010 "
    "01010011 01010100 01010101 00100100 00100101 01011000 01011001 01011010 01011011 01001010 01001011 "
    "00110010 00110011 00110100";
// Adjacent literals are joined into one list, so each piece but the last ends in a blank. Without
// it two codes would run together and every later run would get the wrong code.
constexpr std::string_view kBlackTerminating =
    "0000110111 010 11 10 011 0011 0010 00011 000101 000100 0000100 0000101 0000111 00000100 00000111 "
    "000011000 0000010111 0000011000 0000001000 00001100111 00001101000 00001101100 00000110111 "
    "00000101000 00000010111 00000011000 000011001010 000011001011 000011001100 000011001101 "
    "000001101000 000001101001 000001101010 000001101011 000011010010 000011010011 000011010100 "
    "000011010101 000011010110 000011010111 000001101100 000001101101 000011011010 000011011011 "
    "000001010100 000001010101 000001010110 000001010111 000001100100 000001100101 000001010010 "
    "000001010011 000000100100 000000110111 000000111000 000000100111 000000101000 000001011000 "
    "000001011001 000000101011 000000101100 000001011010 000001100110 000001100111";
// Table 3a: the make-up codes of 64 to 1728, in steps of 64.
constexpr std::string_view kWhiteMakeUp =
    "11011 10010 010111 0110111 00110110 00110111 01100100 01100101 01101000 01100111 011001100 "
    "011001101 011010010 011010011 011010100 011010101 011010110 011010111 011011000 011011001 "
    "011011010 011011011 010011000 010011001 010011010 011000 010011011";
constexpr std::string_view kBlackMakeUp =
    "0000001111 000011001000 000011001001 000001011011 000000110011 000000110100 000000110101 "
    "0000001101100 0000001101101 0000001001010 0000001001011 0000001001100 0000001001101 "
    "0000001110010 0000001110011 0000001110100 0000001110101 0000001110110 0000001110111 "
    "0000001010010 0000001010011 0000001010100 0000001010101 0000001011010 0000001011011 "
    "0000001100100 0000001100101";
// Table 3b: the make-up codes of 1792 to 2560, for both colours.
constexpr std::string_view kExtendedMakeUp =
    "00000001000 00000001100 00000001101 000000010010 000000010011 000000010100 000000010101 "
    "000000010110 000000010111 000000011100 000000011101 000000011110 000000011111";

// The n-th blank-separated word of a list.
std::string_view word(std::string_view list, int n) {
    // Counted from 0. Each round moves to just after the next blank, so the list must have single
    // blanks and none in front.
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) {
        at = list.find(' ', at);
        if (at == std::string_view::npos) throw std::invalid_argument("no such code");
        ++at;
    }
    // The last word has no blank after it and reaches to the end of the list.
    const std::size_t end = list.find(' ', at);
    return list.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
}

}  // namespace

std::string_view t4_code(bool black, int run) {
    // From 64 on only multiples of 64 have a code of their own; code() splits other runs before it
    // asks.
    if (run < 0 || run > 2560 || (run >= 64 && run % 64 != 0))
        throw std::invalid_argument("no T.4 code for run " + std::to_string(run));
    if (run < 64) return word(black ? kBlackTerminating : kWhiteTerminating, run);
    // The lists start at 64 and at 1792, so run 64 is word 0, run 1728 word 26, and run 2560 word
    // 12 of the extended list.
    if (run <= 1728) return word(black ? kBlackMakeUp : kWhiteMakeUp, run / 64 - 1);
    return word(kExtendedMakeUp, (run - 1792) / 64);
}

G3Bits& G3Bits::bits(std::string_view text) {
    for (char c : text) {
        if (c != '0' && c != '1') continue;
        // A new byte is begun only when a bit needs it, so bytes_ never ends in an unused byte.
        // Bits fill from bit 0 up: "001" in an empty writer gives 0x04.
        if (count_ % 8 == 0) bytes_.push_back(0);
        if (c == '1') bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (1u << (count_ % 8)));
        ++count_;
    }
    return *this;
}

// The count must not be negative: the cast would make it a huge size, for which std::string
// throws.
G3Bits& G3Bits::zeros(int count) { return bits(std::string(static_cast<std::size_t>(count), '0')); }

G3Bits& G3Bits::code(bool black, int run, bool make_up_only) {
    // 2623 is the longest run that one make-up code and one terminating code can hold (2560 + 63).
    // A run of 2624 leaves 64 here, and so becomes 2560, 64 and a terminating 0.
    while (run >= 2624) {
        bits(t4_code(black, 2560));
        run -= 2560;
    }
    const int make_up = run / 64 * 64;
    if (make_up > 0) {
        bits(t4_code(black, make_up));
        // The rest of the run is dropped, so the line lacks its terminating code. A run below 64
        // never gets here and is written as a plain terminating code.
        if (make_up_only) return *this;
    }
    // Written even when nothing is left, as a make-up code must be followed by a terminating code:
    // run 64 gives make-up 64 and terminating 0.
    return bits(t4_code(black, run - make_up));
}

G3Bits& G3Bits::white(int run) { return code(false, run, false); }
G3Bits& G3Bits::black(int run) { return code(true, run, false); }
G3Bits& G3Bits::white_make_up(int run) { return code(false, run, true); }
G3Bits& G3Bits::black_make_up(int run) { return code(true, run, true); }

G3Bits& G3Bits::eol(int fill) { return zeros(fill + 11).bits("1"); }

G3Bits& G3Bits::rtc() {
    for (int i = 0; i < 6; ++i) eol();
    return *this;
}

G3Bits& G3Bits::runs(const std::vector<int>& runs) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // The colour comes from the place in the list, so a line that starts black needs a first
        // run of 0.
        if (i % 2 == 0)
            white(runs[i]);
        else
            black(runs[i]);
    }
    return *this;
}

// The parameter hides the method of the same name, hence this->.
G3Bits& G3Bits::line(const std::vector<int>& runs) { return this->runs(runs).eol(); }

// T.4 Table 4 (T.6 Table 1): the two-dimensional codes.
G3Bits& G3Bits::pass() { return bits("0001"); }

G3Bits& G3Bits::horizontal(bool black_first, int first, int second) {
    bits("001");
    code(black_first, first, false);
    return code(!black_first, second, false);
}

G3Bits& G3Bits::vertical(int offset) {
    switch (offset) {
        case 0: return bits("1");
        case 1: return bits("011");
        case 2: return bits("000011");
        case 3: return bits("0000011");
        case -1: return bits("010");
        case -2: return bits("000010");
        case -3: return bits("0000010");
        default: throw std::invalid_argument("no vertical code for " + std::to_string(offset));
    }
}

G3Bits& G3Bits::eol_tag(bool one_d, int fill) { return eol(fill).bits(one_d ? "1" : "0"); }

G3Bits& G3Bits::rtc_2d() {
    for (int i = 0; i < 6; ++i) eol_tag(true);
    return *this;
}

G3Bits& G3Bits::eofb() { return eol().eol(); }

// Both lists must rise strictly. The colour is tracked apart from the list index, so a repeated
// place could be skipped together with its twin and leave the colour wrong.
G3Bits& G3Bits::two_d_line(const std::vector<int>& reference, const std::vector<int>& changes, int width) {
    auto at = [width](const std::vector<int>& v, std::size_t k) {
        // Missing changes, and those past the row, count as lying at the row's end.
        return k < v.size() && v[k] < width ? v[k] : width;
    };
    // Starts left of the first pixel, so that a change at pixel 0 still counts as right of a0.
    int a0 = -1;
    bool black = false;
    for (;;) {
        // a1, a2: the next changing elements of the line right of a0.
        std::size_t k = 0;
        while (k < changes.size() && changes[k] <= a0) ++k;
        const int a1 = at(changes, k);
        const int a2 = at(changes, k + 1);
        // b1: the first changing element of the reference line right of a0
        // and of the colour opposite a0's (black elements have even places);
        // b2 the next one.
        std::size_t j = black ? 1 : 0;
        while (j < reference.size() && reference[j] <= a0) j += 2;
        const int b1 = at(reference, j);
        const int b2 = at(reference, j + 1);
        if (b2 < a1) {
            pass();
            // The colour stays, since no change of the coded line has been passed.
            a0 = b2;
        } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
            vertical(a1 - b1);
            a0 = a1;
            black = !black;
        } else {
            // Example: changes 3 and 6, width 16, empty reference. b1 is 16 and 3 - 16 is out of
            // vertical range, so white 3 and black 3 are written and a0 becomes 6; then a1 and b1
            // are both 16 and V0 ends the row. The first run is measured from pixel 0, not from
            // -1.
            horizontal(black, a1 - (a0 < 0 ? 0 : a0), a2 - a1);
            a0 = a2;
        }
        if (a0 >= width) return *this;
    }
}

std::vector<int> changes_of(const std::vector<int>& runs) {
    std::vector<int> c;
    int x = 0;
    // Pushes the running sum: runs 3, 2, 4 give 3, 5. Comparing i + 1 keeps an empty list from
    // wrapping around.
    for (std::size_t i = 0; i + 1 < runs.size(); ++i) c.push_back(x += runs[i]);
    return c;
}

// 13 bits need 3 more; the outer remainder turns 8 into 0 when already on a boundary.
G3Bits& G3Bits::align() { return zeros((8 - count_ % 8) % 8); }

Bytes G3Bits::msb_bytes() const {
    // Mirrors a copy, so writing can go on afterwards. Bit i moves to bit 7 - i: 0x04 becomes
    // 0x20.
    Bytes out = bytes_;
    for (auto& b : out) {
        unsigned r = 0;
        for (unsigned i = 0; i < 8; ++i)
            if ((b >> i) & 1u) r |= 0x80u >> i;
        b = static_cast<std::uint8_t>(r);
    }
    return out;
}

Bytes pack_runs(const std::vector<int>& runs, int width) {
    Bytes row(static_cast<std::size_t>((width + 7) / 8), 0);
    int x = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // Pixels past the width are counted but not stored, and a row whose runs fall short stays
        // white to its end. Runs 3, 2 at width 8 give 0x18.
        for (int k = 0; k < runs[i]; ++k, ++x)
            if (i % 2 == 1 && x < width) row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
    }
    return row;
}

}  // namespace g3_test
