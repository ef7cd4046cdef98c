#include "g4_encoder.h"

#include <array>
#include <cstring>
#include <string_view>

#include "t4_codes.h"

namespace brenna {

namespace {

struct CodeWord {
    std::uint16_t bits = 0;  // the code, its last bit in bit 0
    std::uint8_t length = 0;
};

constexpr CodeWord code_word(std::string_view text) {
    CodeWord w;
    for (char c : text) w.bits = static_cast<std::uint16_t>(w.bits << 1 | (c == '1' ? 1 : 0));
    w.length = static_cast<std::uint8_t>(text.size());
    return w;
}

// Code words by run: terminating codes 0 to 63, make-up codes by run / 64
// (1 to 40: 64 to 2560; the extended ones shared by both colours).
struct RunCodes {
    std::array<CodeWord, 64> terminating{};
    std::array<CodeWord, 41> make_up{};
};

template <std::size_t A, std::size_t B>
constexpr RunCodes run_codes(const T4Code (&terminating)[A], const T4Code (&make_up)[B]) {
    RunCodes r{};
    for (const T4Code& c : terminating) r.terminating[static_cast<std::size_t>(c.run)] = code_word(c.bits);
    for (const T4Code& c : make_up) r.make_up[static_cast<std::size_t>(c.run / 64)] = code_word(c.bits);
    for (const T4Code& c : kExtendedMakeUp) r.make_up[static_cast<std::size_t>(c.run / 64)] = code_word(c.bits);
    return r;
}

constexpr RunCodes kWhiteCodes = run_codes(kWhiteTerminating, kWhiteMakeUp);
constexpr RunCodes kBlackCodes = run_codes(kBlackTerminating, kBlackMakeUp);

constexpr CodeWord mode_word(Mode mode, int offset) {
    for (const ModeCode& m : kModeCodes)
        if (m.mode == mode && m.offset == offset) return code_word(m.bits);
    return {};
}

constexpr CodeWord kPass = mode_word(Mode::pass, 0);
constexpr CodeWord kHorizontal = mode_word(Mode::horizontal, 0);
// Vertical modes by a1 - b1 + 3.
constexpr std::array<CodeWord, 7> kVertical = {
    mode_word(Mode::vertical, -3), mode_word(Mode::vertical, -2), mode_word(Mode::vertical, -1),
    mode_word(Mode::vertical, 0),  mode_word(Mode::vertical, 1),  mode_word(Mode::vertical, 2),
    mode_word(Mode::vertical, 3),
};
static_assert(kPass.length == 4 && kHorizontal.length == 3 && kVertical[3].length == 1 && kVertical[0].length == 7,
              "every mode has its code");
static_assert(kWhiteCodes.make_up[40].length == 12 && kBlackCodes.make_up[1].length == 10, "every make-up code");

// The EOL that T.6's end of facsimile block repeats.
constexpr CodeWord kEol = code_word("000000000001");

}  // namespace

void find_changes(const std::uint64_t* words, int width, std::vector<std::uint32_t>& changes) {
    const auto limit = static_cast<std::uint32_t>(width);
    std::uint64_t before = 0;  // the pixel before the word, in the top bit: white before the row
    for (std::uint32_t base = 0; base < limit; base += 64, ++words) {
        const std::uint64_t w = *words;
        // A bit is set where a pixel differs from the one before it.
        std::uint64_t t = w ^ (w >> 1 | before);
        before = w << 63;
        while (t != 0) {
            const auto at = base + static_cast<std::uint32_t>(__builtin_clzll(t));
            if (at >= limit) return;
            changes.push_back(at);
            t &= ~(0x8000000000000000ull >> (at - base));
        }
    }
}

void G4Encoder::begin(int width) {
    width_ = width;
    const auto w = static_cast<std::uint32_t>(width);
    reference_.assign({w, w, w});  // all white above the first row
    current_.clear();
    words_.assign(static_cast<std::size_t>(width + 63) / 64, 0);
    code_.clear();
    bits_ = 0;
    bit_count_ = 0;
}

inline void G4Encoder::put_bits(std::uint32_t bits, unsigned length) {
    // At most 13 bits a code; whole bytes leave once 32 or more wait.
    bits_ |= static_cast<std::uint64_t>(bits) << (64 - bit_count_ - length);
    bit_count_ += length;
    if (bit_count_ >= 32) {
        const auto top = static_cast<std::uint32_t>(bits_ >> 32);
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(top >> 24), static_cast<std::uint8_t>(top >> 16),
                                       static_cast<std::uint8_t>(top >> 8), static_cast<std::uint8_t>(top)};
        code_.insert(code_.end(), bytes, bytes + 4);
        bits_ <<= 32;
        bit_count_ -= 32;
    }
}

void G4Encoder::put_run(int run, bool black) {
    const RunCodes& codes = black ? kBlackCodes : kWhiteCodes;
    // Runs beyond 2560 take 2560 as often as needed, as T.4 allows.
    while (run >= 2560 + 64) {
        put_bits(codes.make_up[40].bits, codes.make_up[40].length);
        run -= 2560;
    }
    if (run >= 64) {
        const CodeWord& m = codes.make_up[static_cast<std::size_t>(run / 64)];
        put_bits(m.bits, m.length);
        run %= 64;
    }
    const CodeWord& t = codes.terminating[static_cast<std::size_t>(run)];
    put_bits(t.bits, t.length);
}

void G4Encoder::put_row(const std::uint8_t* row) {
    const std::size_t row_bytes = static_cast<std::size_t>(width_ + 7) / 8;
    // The row as big-endian words, the leftmost pixel in the top bit.
    for (std::size_t i = 0; i < words_.size(); ++i) {
        const std::size_t at = i * 8;
        std::uint64_t w = 0;
        if (at + 8 <= row_bytes) {
            std::memcpy(&w, row + at, 8);
            w = __builtin_bswap64(w);
        } else {
            for (std::size_t k = 0; at + k < row_bytes; ++k) w |= static_cast<std::uint64_t>(row[at + k]) << (56 - 8 * k);
        }
        words_[i] = w;
    }
    current_.clear();
    find_changes(words_.data(), width_, current_);
    const auto width = static_cast<std::uint32_t>(width_);
    // Three sentinels: b2 after a b1 at the row's end is in range.
    current_.insert(current_.end(), {width, width, width});

    // a0 starts on an imaginary white pixel before the row: "a0 + 1" is 0.
    // Changing elements at even indices turn the row black, at odd ones white.
    const std::uint32_t* a = current_.data();
    const std::uint32_t* b = reference_.data();
    std::uint32_t start = 0;  // a0 + 1, or 0 before the first coded element
    bool a0_set = false;      // a0 is a real position
    std::uint32_t a0 = 0;
    std::size_t ia = 0;  // a[ia] is a1: the first change after a0
    std::size_t ib = 0;  // b[ib] is b1
    bool black = false;  // the colour of a0
    for (;;) {
        // b1: the first change of the reference row after a0 of the colour
        // opposite to a0's (turning it black when a0 is white).
        // b[ib] is the first change after a0, which only moves right; the
        // colour is settled apart, since a0's changes from mode to mode.
        const std::uint32_t after = a0_set ? a0 + 1 : 0;
        while (b[ib] < after) ++ib;
        const std::size_t k = ib + (((ib & 1) != 0) != black ? 1 : 0);
        // The sentinels end every search: b[k] and b[k + 1] are in range.
        const std::uint32_t b1 = b[k];
        const std::uint32_t b2 = b[k + 1];
        const std::uint32_t a1 = a[ia];
        if (b2 < a1) {
            put_bits(kPass.bits, kPass.length);
            a0 = b2;
            a0_set = true;
            start = b2;
            continue;
        }
        const int offset = static_cast<int>(a1) - static_cast<int>(b1);
        if (offset >= -3 && offset <= 3) {
            const CodeWord& v = kVertical[static_cast<std::size_t>(offset + 3)];
            put_bits(v.bits, v.length);
            if (a1 >= width) break;
            a0 = a1;
            a0_set = true;
            start = a1;
            black = !black;
            ++ia;
            continue;
        }
        const std::uint32_t a2 = a[ia + 1];
        put_bits(kHorizontal.bits, kHorizontal.length);
        put_run(static_cast<int>(a1 - start), black);
        put_run(static_cast<int>(a2 - a1), !black);
        if (a2 >= width) break;
        a0 = a2;
        a0_set = true;
        start = a2;
        ia += 2;
    }
    reference_.swap(current_);
}

void G4Encoder::flush_bits() {
    while (bit_count_ > 0) {
        code_.push_back(static_cast<std::uint8_t>(bits_ >> 56));
        bits_ <<= 8;
        bit_count_ = bit_count_ >= 8 ? bit_count_ - 8 : 0;
    }
    bits_ = 0;
}

const std::vector<std::uint8_t>& G4Encoder::finish() {
    put_bits(kEol.bits, kEol.length);
    put_bits(kEol.bits, kEol.length);
    flush_bits();
    return code_;
}

}  // namespace brenna
