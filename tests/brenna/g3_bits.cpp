#include "g3_bits.h"

#include <stdexcept>
#include <string>

#include "t4_codes.h"

namespace g3_test {

namespace {

std::string_view find_code(const brenna::T4Code* first, const brenna::T4Code* last, int run) {
    for (const brenna::T4Code* c = first; c != last; ++c)
        if (c->run == run) return c->bits;
    throw std::invalid_argument("no T.4 code for run " + std::to_string(run));
}

template <std::size_t A, std::size_t B>
std::string_view make_up_code(const brenna::T4Code (&own)[A], const brenna::T4Code (&)[B], int run) {
    if (run >= 1792) return find_code(std::begin(brenna::kExtendedMakeUp), std::end(brenna::kExtendedMakeUp), run);
    return find_code(std::begin(own), std::end(own), run);
}

}  // namespace

G3Bits& G3Bits::bits(std::string_view text) {
    for (char c : text) {
        if (c != '0' && c != '1') continue;
        if (count_ % 8 == 0) bytes_.push_back(0);
        if (c == '1') bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (1u << (count_ % 8)));
        ++count_;
    }
    return *this;
}

G3Bits& G3Bits::zeros(int count) { return bits(std::string(static_cast<std::size_t>(count), '0')); }

G3Bits& G3Bits::code(bool black, int run, bool make_up_only) {
    using namespace brenna;
    const int make_up = run / 64 * 64;
    if (make_up > 0) {
        bits(black ? make_up_code(kBlackMakeUp, kExtendedMakeUp, make_up)
                   : make_up_code(kWhiteMakeUp, kExtendedMakeUp, make_up));
        if (make_up_only) return *this;
    }
    const int rest = run - make_up;
    return bits(black ? find_code(std::begin(kBlackTerminating), std::end(kBlackTerminating), rest)
                      : find_code(std::begin(kWhiteTerminating), std::end(kWhiteTerminating), rest));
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

G3Bits& G3Bits::line(const std::vector<int>& runs) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (i % 2 == 0)
            white(runs[i]);
        else
            black(runs[i]);
    }
    return eol();
}

G3Bits& G3Bits::align() { return zeros((8 - count_ % 8) % 8); }

Bytes pack_runs(const std::vector<int>& runs, int width) {
    Bytes row(static_cast<std::size_t>((width + 7) / 8), 0);
    int x = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        for (int k = 0; k < runs[i]; ++k, ++x)
            if (i % 2 == 1 && x < width) row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
    }
    return row;
}

}  // namespace g3_test
