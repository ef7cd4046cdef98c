#include "glyph_unpack.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

namespace sorbel {

namespace {
constexpr std::uint64_t kTooBig = 0xFFFFFFFFu;
}  // namespace

bool read_long_number(NybbleReader& reader, std::uint32_t& number) {
    // n zero nybbles, the first one included, then j and n more nybbles.
    std::uint64_t n = 1;
    unsigned first;
    while ((first = reader.next()) == 0) ++n;
    if (first == NybbleReader::kEnd) return false;
    std::uint64_t j = first;
    for (std::uint64_t k = 0; k < n; ++k) {
        const unsigned v = reader.next();
        if (v == NybbleReader::kEnd) return false;
        if (j <= kTooBig) j = 16 * j + v;
    }
    const unsigned dyn_f = reader.dyn_f();
    const std::uint64_t value = j - 15 + std::uint64_t{(13 - dyn_f) * 16 + dyn_f};
    number = static_cast<std::uint32_t>(std::min(value, kTooBig));
    return true;
}

namespace {

// The packed numbers that the next two nybbles hold whole, without a
// prefix (1 to dyn_f in one nybble, the numbers of two nybbles after them),
// by those two nybbles as a byte, one table for each dyn_f of 0 to 13: the
// number and its count of nybbles; a count of 0 for the others (a prefix, or
// a number of three nybbles or more).
struct ShortNumber {
    std::uint8_t value = 0;
    std::uint8_t length = 0;
};
struct ShortNumberTables {
    ShortNumber entry[14][256];
};
constexpr ShortNumberTables make_short_numbers() {
    ShortNumberTables t{};
    for (unsigned dyn_f = 0; dyn_f < 14; ++dyn_f) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            const unsigned i = byte >> 4;
            if (i >= 1 && i <= dyn_f) t.entry[dyn_f][byte] = {static_cast<std::uint8_t>(i), 1};
            if (i > dyn_f && i <= 13)
                t.entry[dyn_f][byte] = {static_cast<std::uint8_t>((i - dyn_f - 1) * 16 + (byte & 0x0F) + dyn_f + 1), 2};
        }
    }
    return t;
}
constexpr ShortNumberTables kShortNumbers = make_short_numbers();

// The numbers with dyn_f 12 that three nybbles hold whole, by those
// nybbles: up to three of one nybble (1 to 12) or two (13 and the next: 13
// to 28), taken from the first nybble until one that begins no such number
// or would need a fourth; or one of three (0 and two more, the first not 0:
// 29 to 268). Bits 6 to 7, 0 to 1 and 2 to 3: the nybbles that the first
// one, the first two and all take (so that the entry's bits 0 to 3, masked
// by 12, are the shift of the window past them all); bits 4 to 5: their
// count; bits 8 to 16, 17 to 23 and 24 to 31: the numbers (0 after the
// last).
struct ShortTriples {
    std::uint32_t entry[4096];
};
constexpr ShortTriples make_short_triples() {
    ShortTriples t{};
    for (unsigned index = 0; index < 4096; ++index) {
        const unsigned nybble[3] = {index >> 8, (index >> 4) & 0x0Fu, index & 0x0Fu};
        if (nybble[0] == 0) {
            if (nybble[1] != 0) t.entry[index] = 3u | 3u << 2 | 1u << 4 | 3u << 6 | ((index & 0xFFu) + 13u) << 8;
            continue;
        }
        constexpr unsigned shift[3] = {8, 17, 24};
        unsigned at = 0, count = 0;
        std::uint32_t e = 0;
        while (count < 3 && at < 3) {
            const unsigned i = nybble[at];
            unsigned value = 0, length = 0;
            if (i >= 1 && i <= 12) {
                value = i;
                length = 1;
            } else if (i == 13 && at + 1 < 3) {
                value = nybble[at + 1] + 13;
                length = 2;
            } else {
                break;
            }
            at += length;
            e |= value << shift[count];
            ++count;
            constexpr unsigned after[4] = {0, 6, 0, 2};  // where the nybbles after the first k go
            for (unsigned k = count; k < 4; ++k) e = (e & ~(3u << after[k])) | (at << after[k]);
        }
        t.entry[index] = e | count << 4;
    }
    return t;
}
constexpr ShortTriples kShortTriples = make_short_triples();

// The same numbers as the run-length decoding of rows of at most 64 pixels
// lays them, by the three nybbles: `ends` has a bit from each number's end
// on, the ends counted from 0 and added up, XORed together (so that shifted
// right by x it inverts the row from the end of every run that begins at
// x); `step` says the rest: bits 0 to 5, the shift of the window past the
// numbers; bits 6 to 7 and 16 to 24, the nybbles and the value of the first
// number; bits 8 to 15, the sum of the numbers (255 where no number is
// taken, or more than 254 pixels); bits 25 to 31, where an odd count of
// numbers inverts the 64 pixels after the first 64: 64 and the end less 64
// (for one number of 64 to 127), or 64 and nothing more; 0 for an even
// count. With x added it indexes `invert_from`.
struct RunSteps {
    std::uint64_t ends[4096];
    std::uint32_t step[4096];
    std::uint64_t invert_from[128];  // by 64 + k for k of 0 to 63, the pixels from k on; 0 below 64
};
constexpr RunSteps make_run_steps() {
    RunSteps t{};
    for (unsigned index = 0; index < 4096; ++index) {
        const std::uint32_t e = kShortTriples.entry[index];
        const unsigned count = (e >> 4) & 3u;
        if (count == 0) {
            t.step[index] = 255u << 8;
            continue;
        }
        const unsigned value[3] = {(e >> 8) & 0x1FFu, (e >> 17) & 0x7Fu, e >> 24};
        unsigned sum = 0, beyond = 0;
        std::uint64_t ends = 0;
        for (unsigned k = 0; k < count; ++k) {
            sum += value[k];
            if (sum < 64)
                ends ^= ~std::uint64_t{0} >> sum;
            else
                beyond = (sum - 64) & 63u;
        }
        t.ends[index] = ends;
        t.step[index] = (e & 12u) | ((e >> 6) & 3u) << 6 | std::min(sum, 255u) << 8 | value[0] << 16 |
                        ((count & 1u) != 0 ? 64u + beyond : 0u) << 25;
    }
    for (unsigned k = 64; k < 128; ++k) t.invert_from[k] = ~std::uint64_t{0} >> (k - 64);
    return t;
}
constexpr RunSteps kRunSteps = make_run_steps();

// What three nybbles begin with in expanded mode, with dyn_f 12: bits 0 to
// 1, the prefix: 0 none (they begin a number), 1 a prefix 15 (the saved
// length again), 2 a prefix 14 and the short number after it (bits 8 to
// 15), 3 anything else (a prefix 14 before a long number or another prefix);
// bits 2 to 3, the nybbles of a prefix of kind 1 or 2 (so that the entry
// masked by 12 is the shift of the window past it).
struct LengthPrefixes {
    std::uint16_t entry[4096];
};
constexpr LengthPrefixes make_length_prefixes() {
    LengthPrefixes t{};
    for (unsigned index = 0; index < 4096; ++index) {
        const unsigned first = index >> 8, second = (index >> 4) & 0x0Fu, third = index & 0x0Fu;
        std::uint16_t e = 0;
        if (first == 15) {
            e = 1u | 1u << 2;
        } else if (first == 14) {
            if (second >= 1 && second <= 12)
                e = static_cast<std::uint16_t>(2u | 2u << 2 | second << 8);
            else if (second == 13)
                e = static_cast<std::uint16_t>(2u | 3u << 2 | (third + 13u) << 8);
            else
                e = 3;
        }
        t.entry[index] = e;
    }
    return t;
}
constexpr LengthPrefixes kLengthPrefixes = make_length_prefixes();

inline std::uint64_t load_be64(const std::uint8_t* at) {
    std::uint64_t v;
    std::memcpy(&v, at, sizeof v);
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) v = __builtin_bswap64(v);
    return v;
}
// The same of the 8 bytes from `at` (at most `size`) on, with 0 for those
// past the end of the data, which has 8 bytes at least.
inline std::uint64_t load_be64_within(const std::uint8_t* data, std::size_t size, std::size_t at) {
    if (at + 8 <= size) return load_be64(data + at);
    if (at >= size) return 0;
    return load_be64(data + size - 8) << (8 * (at + 8 - size));
}
inline void store_be64(std::uint8_t* at, std::uint64_t v) {
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) v = __builtin_bswap64(v);
    std::memcpy(at, &v, sizeof v);
}

// The packed number (dyn_f 12) at the top of `v` whose nybbles take at
// most `room` bits: their count, the number in `number`; 0 where `v` begins
// with a prefix or a longer number.
inline unsigned number_in_window(std::uint64_t v, unsigned room, std::uint64_t& number) {
    const unsigned first = static_cast<unsigned>(v >> 60);
    unsigned nybbles;
    if (first >= 1 && first <= 12) {
        nybbles = 1;
        number = first;
    } else if (first == 13) {
        nybbles = 2;
        number = 13 + ((v >> 56) & 0x0Fu);
    } else if (first == 0 && v != 0) {
        // n zero nybbles, then n + 1 digits.
        const unsigned zeros = static_cast<unsigned>(__builtin_clzll(v)) / 4;
        nybbles = 2 * zeros + 1;
        if (4 * nybbles > room) return 0;
        number = ((v >> (64 - 4 * nybbles)) & (~std::uint64_t{0} >> (60 - 4 * zeros))) + 13;
    } else {
        return 0;
    }
    return 4 * nybbles <= room ? nybbles : 0;
}

// What the reader gives from a position: the number, where it leaves off.
struct ReadNumber {
    std::uint32_t number;
    std::size_t position;
    bool read;
};

__attribute__((noinline)) ReadNumber read_at(NybbleReader& reader, std::size_t position) {
    reader.set_position(position);
    ReadNumber r{0, 0, false};
    r.read = read_packed_number(reader, r.number);
    r.position = reader.position();
    return r;
}

// The nybbles from `position` to the end of the last 8 bytes of the data,
// the first in the top bits, 0 after them.
__attribute__((noinline)) std::uint64_t tail_window(const std::uint8_t* data, std::size_t size, std::size_t position) {
    std::uint64_t v = 0;
    for (std::size_t at = position >> 1, k = 0; at < size; ++at, ++k) v |= std::uint64_t{data[at]} << (56 - 8 * k);
    return v << (4 * (position & 1));
}

// The packed numbers of a packet, as read_packed_number gives them, with the
// common ones taken faster: a window of up to 16 nybbles is held in a
// register (the next one in its top bits), loaded as one big-endian word
// wherever 8 bytes are left and from the last bytes one by one; a number of
// one or two nybbles, a prefix 15, or a prefix 14 with such a number, is
// taken from it by a table, and a number of three nybbles or more that the
// window holds whole by its zero nybbles. Everything else (prefixes 14 in a
// row or before a long number, numbers longer than the window, the data
// ending within a number) goes through the nybble reader.
//
// The decoders keep one as a local, so that its fields live in registers:
// they look up the common numbers in the window (peek3(), peek_window()),
// take() their nybbles themselves, and call next() for the rest. The repeat count is set by the prefixes before the
// last number, and cleared by whoever uses it.
template <NybbleMode Mode>
class PackedNumbers {
public:
    PackedNumbers(const std::uint8_t* data, std::size_t size, int dyn_f)
        : data_(data),
          size_(size),
          dyn_f_(dyn_f),
          short_(kShortNumbers.entry[tabled(dyn_f) ? dyn_f : 0]),
          long_offset_(tabled(dyn_f) ? std::uint64_t{(13u - static_cast<unsigned>(dyn_f)) * 16u +
                                                     static_cast<unsigned>(dyn_f)} - 15u
                                     : 0),
          tail_(tabled(dyn_f) && size >= 8 ? 2 * (size - 8) + 1 : 0),
          end_(tabled(dyn_f) ? 2 * size : 0) {}

    // At least `nybbles` in the window, where the data has them.
    __attribute__((always_inline)) bool ready(unsigned nybbles = 3) {
        if (in_window_ >= nybbles) return true;
        refill();
        return in_window_ >= nybbles;
    }
    // The short number at the window's start (after ready()); a length of 0
    // when the window starts with a prefix or a long number.
    __attribute__((always_inline)) ShortNumber peek() const { return short_[window_ >> 56]; }
    // The first three nybbles of the window (after ready()).
    __attribute__((always_inline)) unsigned peek3() const { return static_cast<unsigned>(window_ >> 52); }
    // The whole window: its first nybble in the top bits, and as many as
    // ready() said after it.
    __attribute__((always_inline)) std::uint64_t peek_window() const { return window_; }
    __attribute__((always_inline)) void take(unsigned nybbles) {
        window_ <<= 4 * nybbles;
        in_window_ -= nybbles;
    }
    // The same by the shift of the window: 4 bits a nybble.
    __attribute__((always_inline)) void take_shift(unsigned shift) {
        window_ <<= shift;
        in_window_ -= shift >> 2;
    }

    // The next number, prefixes consumed; false when the data ends first.
    __attribute__((always_inline)) bool next(std::uint32_t& number) {
        for (;;) {
            if (!ready()) return from_reader(number);
            const ShortNumber entry = peek();
            if (entry.length != 0) {
                number = entry.value;
                take(entry.length);
                return true;
            }
            const unsigned first = static_cast<unsigned>(window_ >> 60);
            if (first == 15) {
                repeat = Mode == NybbleMode::runs ? 1 : saved;
                take(1);
                continue;
            }
            if (first == 14) {
                const ShortNumber count = short_[(window_ >> 52) & 0xFFu];
                if (count.length == 0) return from_reader(number);
                repeat = count.value;
                saved = count.value;
                take(1u + count.length);
                continue;
            }
            // A number whose first nybble, 0, begins the window: n zero
            // nybbles, then n + 1 nybbles of its digits, when the window
            // holds them all (refilled once if it does not).
            for (int attempt = 0; attempt < 2; ++attempt) {
                if (window_ != 0) {
                    const unsigned zeros = static_cast<unsigned>(__builtin_clzll(window_)) / 4;
                    const unsigned length = 2 * zeros + 1;
                    if (length <= in_window_) {
                        const std::uint64_t digits =
                            (window_ >> (64 - 4 * length)) & (~std::uint64_t{0} >> (64 - 4 * (zeros + 1)));
                        number = static_cast<std::uint32_t>(std::min(digits + long_offset_, kTooBig));
                        take(length);
                        return true;
                    }
                }
                if (attempt == 0) {
                    const unsigned before = in_window_;
                    refill();
                    if (in_window_ <= before) break;
                }
            }
            return from_reader(number);
        }
    }

    // Moves to `position`, a nybble within the data or at its end, with the
    // window empty.
    void seek(std::size_t position) {
        window_ = 0;
        in_window_ = 0;
        window_end_ = position;
    }
    // The next nybble: the window's first.
    std::size_t position() const { return window_end_ - in_window_; }

    std::uint32_t repeat = 0;  // the repeat count (run-length mode) or the length count less 1 (expanded mode)
    std::uint32_t saved = 0;   // the length that a prefix 15 gives again in expanded mode

private:
    static constexpr bool tabled(int dyn_f) { return dyn_f >= 0 && dyn_f < 14; }

    void refill() {
        const std::size_t position = this->position();
        if (position < tail_) {
            window_ = load_be64(data_ + (position >> 1)) << (4 * (position & 1));
            in_window_ = 16 - static_cast<unsigned>(position & 1);
            window_end_ = position + in_window_;
        } else if (position < end_) {
            refill_from_tail();
        }
    }
    // Within the last 8 bytes: the nybbles that are left, 0 after them.
    void refill_from_tail() {
        const std::size_t position = this->position();
        window_ = tail_window(data_, size_, position);
        in_window_ = static_cast<unsigned>(end_ - position);
        window_end_ = end_;
    }
    // Everything else: the reader, from the window's first nybble on.
    bool from_reader(std::uint32_t& number) {
        NybbleReader reader(data_, size_, dyn_f_, Mode);
        reader.repeat_count = repeat;
        reader.saved_length = saved;
        const ReadNumber r = read_at(reader, position());
        repeat = reader.repeat_count;
        saved = reader.saved_length;
        number = r.number;
        window_end_ = r.position;
        window_ = 0;
        in_window_ = 0;
        return r.read;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    int dyn_f_;
    const ShortNumber* short_;   // the table of the dyn_f
    std::uint64_t long_offset_;  // what a long number adds to its digits
    std::size_t tail_;           // the first position without 8 bytes from it
    std::size_t end_;            // the end of the data, in nybbles; 0 without a table
    std::uint64_t window_ = 0;
    unsigned in_window_ = 0;
    std::size_t window_end_ = 0;  // the position of the nybble after the window's last
};

}  // namespace

namespace {

// The rows of any width, laid in words of 64 pixels.
class WordsRow {
public:
    explicit WordsRow(std::uint32_t width) : words_((width + 63) / 64, 0) {}
    void lay(std::uint32_t x, std::uint32_t n, std::uint64_t ink) {
        if (n == 0) return;
        const std::uint32_t last = x + n - 1;
        std::size_t word = x >> 6;
        const std::size_t last_word = last >> 6;
        const std::uint64_t head = ~std::uint64_t{0} >> (x & 63);
        const std::uint64_t tail = ~std::uint64_t{0} << (63 - (last & 63));
        if (word == last_word) {
            words_[word] |= head & tail & ink;
            return;
        }
        words_[word] |= head & ink;
        while (++word < last_word) words_[word] = ink;
        words_[last_word] |= tail & ink;
    }
    void flip(std::uint32_t x, std::uint32_t n) {
        const std::uint32_t last = x + n - 1;
        std::size_t word = x >> 6;
        const std::size_t last_word = last >> 6;
        const std::uint64_t head = ~std::uint64_t{0} >> (x & 63);
        const std::uint64_t tail = ~std::uint64_t{0} << (63 - (last & 63));
        if (word == last_word) {
            words_[word] ^= head & tail;
            return;
        }
        words_[word] ^= head;
        while (++word < last_word) words_[word] = ~words_[word];
        words_[last_word] ^= tail;
    }
    void store(std::uint8_t* out, std::size_t d, std::size_t room) {
        put(out, d, room);
        std::fill(words_.begin(), words_.end(), 0);
    }
    void put(std::uint8_t* out, std::size_t d, std::size_t room) const {
        for (std::size_t word = 0, i = 0; i < d; ++word, i += 8) {
            const std::uint64_t v = words_[word];
            if (i + 8 <= room) {
                store_be64(out + i, v);
            } else {
                for (std::size_t k = 0; i + k < d; ++k) out[i + k] = static_cast<std::uint8_t>(v >> (56 - 8 * k));
            }
        }
    }

private:
    std::vector<std::uint64_t> words_;
};

// The run-length decoding of rows of any width, laid in words. The output
// is all white to begin with; a run is laid row piece by row piece, and a
// completed row is stored and copied on as often as the repeat count says,
// so a repeat count applies to the row completed next after it was read.
UnpackStatus unpack_wide_runs(const std::uint8_t* data, std::size_t size, int dyn_f, const GlyphGeometry& geometry,
                              bool first_black, std::uint8_t* out) {
    PackedNumbers<NybbleMode::runs> numbers(data, size, dyn_f);
    const auto w = static_cast<std::uint32_t>(geometry.width);
    const std::int32_t h = geometry.height;
    const std::size_t d = static_cast<std::size_t>(geometry.row_bytes());
    const std::size_t g = static_cast<std::size_t>(geometry.size());
    WordsRow laid(w);
    std::uint64_t ink = first_black ? ~std::uint64_t{0} : 0;  // the colour of the run
    std::int32_t row = 0;   // the row being laid
    std::uint32_t x = 0;    // the pixels of the row laid so far
    std::uint8_t* current = out;
    for (;;) {
        std::uint32_t run = 0;
        if (!numbers.next(run)) return UnpackStatus::cut_short;
        if (run < w - x) {  // the run ends within the row: nearly all of them
            laid.lay(x, run, ink);  // a run of 0 lays nothing
            x += run;
            ink = ~ink;
            continue;
        }
        std::uint64_t k = run;
        while (k > 0) {
            if (row >= h) return UnpackStatus::too_many_bits;
            const std::uint32_t left = w - x;
            const std::uint32_t n = k < left ? static_cast<std::uint32_t>(k) : left;
            laid.lay(x, n, ink);
            x += n;
            k -= n;
            if (x == w) {
                laid.store(current, d, g - static_cast<std::size_t>(current - out));
                const std::int64_t copies = 1 + std::int64_t{numbers.repeat};
                if (copies > h - row) return UnpackStatus::too_many_bits;
                for (std::int64_t c = 1; c < copies; ++c) std::memcpy(current + static_cast<std::size_t>(c) * d, current, d);
                row += static_cast<std::int32_t>(copies);
                current += static_cast<std::size_t>(copies) * d;
                numbers.repeat = 0;
                x = 0;
            }
        }
        ink = ~ink;
        if (row >= h) return UnpackStatus::ok;
    }
}

// A row of d bytes, the pixels from the most significant bit of v down, at
// `at` with `room` bytes writable from it.
inline void put_row(std::uint8_t* at, std::uint64_t v, std::size_t d, std::size_t room) {
    if (room >= 8) {
        store_be64(at, v);  // the bytes past the row are white, and the next row's
    } else {
        for (std::size_t k = 0; k < d; ++k) at[k] = static_cast<std::uint8_t>(v >> (56 - 8 * k));
    }
}

// Where the run-length decoding of narrow rows stands: the row laid so far
// by transitions, the pixels of it laid, where it goes in the output, the
// rows finished (by the common runs) and the bits of the data read.
struct NarrowRuns {
    std::uint64_t bits;
    std::uint64_t x;
    std::size_t at;
    std::size_t rows;
    std::size_t read;
    std::uint32_t repeat;  // a repeat count read and not yet used
};

// The common numbers laid from `s` on, as far as they go: up to three a
// lookup, five lookups a load of the window. Stops before a lookup whose
// numbers are not all of the common kind or reach `limit` pixels from the
// start of the row (twice the width, or the width where the row may not be
// finished here), at `rows_end` in the output and at `data_end` in the data
// (bits from which 8 bytes are left). Where no row is finished (`Finishing`
// false: a row to repeat, or the last row), the limit is the width. On rows
// of a word a repeat count (of a prefix 15, or of a prefix 14 and a short
// number) is taken, and the lookup that finishes the row to repeat copies
// it, where the rows that it takes and the one after them lie before
// `rows_end`; where no row is finished, that ends the call. Where rows of a
// word are finished (`rows_end` is then the last row), the repeat count
// only narrows the limit to the width until the row is copied, and the
// first number of a lookup that cannot be laid with the rest (one of five
// to seven nybbles, or one that goes on past the next row) is laid alone:
// the row it finishes is stored with its copies, the rows it fills after
// that whole, where it ends in a row up to `rows_end` or ends the glyph.
template <bool WordRows, bool Finishing>
__attribute__((noinline)) NarrowRuns lay_common_runs(NarrowRuns s, const std::uint8_t* data, std::size_t data_end,
                                                     std::uint8_t* out, std::size_t rows_end, std::uint64_t width,
                                                     std::size_t row_bytes) {
    // Rows of a word: the width and the bytes a row known to the compiler.
    const std::uint64_t w = WordRows ? 64 : width;
    constexpr bool kAlone = WordRows && Finishing;  // numbers laid alone, rows copied without a return
    std::uint64_t limit = Finishing && s.repeat == 0 ? 2 * w : w;
    const std::size_t d = WordRows ? 8 : row_bytes;
    const std::uint64_t row_mask = WordRows ? ~std::uint64_t{0} : ~(~std::uint64_t{0} >> w);
    std::uint64_t bits = s.bits, x = s.x, window = 0;
    // The bits of the window that the lookups took, counted as they go so
    // that the next window's load need not wait to find them.
    std::size_t taken = 0;
    std::size_t read = s.read;
    std::uint32_t repeat = s.repeat;
    // Where the row goes, as a pointer rather than an offset into the
    // output (one register less), and where the rows stop.
    std::uint8_t* row = out + s.at;
    std::uint8_t* const row_start = row;
    std::uint8_t* const rows_stop = out + rows_end;
    // The bytes from the row to rows_stop: -8 once a number laid alone has
    // finished the last row.
    const auto left = [&] { return rows_stop - row; };
    // What stopped the lookups of a window, where they go on (kAlone).
    enum Then { stop, reload, alone };
    Then then = stop;
    // A step with `Room` need not look at rows_end: the five of a window
    // finish five rows at most.
    const auto step = [&](auto room) __attribute__((always_inline)) {
        const std::uint64_t index = window >> 52;
        const std::uint32_t e = kRunSteps.step[index];
        const std::uint64_t end = x + ((e >> 8) & 0xFFu);
        if (end >= limit || (Finishing && !decltype(room)::value && row >= rows_stop)) {
            if (!WordRows || (Finishing && row >= rows_stop)) return false;
            // A repeat count is taken; the rows finish the other way.
            const std::uint64_t first = window >> 60;
            const ShortNumber count = kShortNumbers.entry[12][(window >> 52) & 0xFFu];
            if (first == 15 || (first == 14 && count.length != 0)) {
                repeat = first == 15 ? 1 : count.value;
                const unsigned shift = first == 15 ? 4 : 4 * (1 + count.length);
                window <<= shift;
                taken += shift;
                limit = w;
                return true;
            }
            // The row to repeat is finished: it is stored as often as the
            // count says, the runs go on in the row after the copies, and
            // the rows finish the other way again.
            if (repeat == 0 || end >= 128) {
                if (kAlone) then = alone;
                return false;
            }
            if (8 * (std::ptrdiff_t{repeat} + 1) > left()) return false;
            const std::uint64_t ends = kRunSteps.ends[index];
            window <<= e & 63u;
            taken += e & 63u;
            const std::uint64_t laid = bits ^ (ends >> x);
            bits = (0 - (bits & 1)) ^ kRunSteps.invert_from[x + (e >> 25)] ^ ((ends << 1) << (x ^ 63u));
            for (std::size_t copy = 0; copy <= repeat; ++copy, row += 8) store_be64(row, laid);
            x = end & 63u;
            repeat = 0;
            if (kAlone) {
                limit = 2 * w;
                then = reload;  // the room for five rows is to be seen again
            }
            return false;
        }
        const std::uint64_t ends = kRunSteps.ends[index];
        window <<= e & 63u;
        taken += e & 63u;
        // The strip after the lookup: the row, then the next 64 pixels,
        // which have the colour of the row's end, inverted from every end
        // among them. The ends turned right by x are those in the row from
        // x on, and before x those that go past the row.
        const std::uint64_t turned = ends >> x | ends << ((64 - x) & 63u);
        const std::uint64_t in_row = turned & kRunSteps.invert_from[64 + x];
        const std::uint64_t laid = bits ^ in_row;
        const std::uint64_t after =
            (0 - (bits & 1)) ^ kRunSteps.invert_from[x + (e >> 25)] ^ (turned ^ in_row);
        store_be64(row, laid & row_mask);
        // Masks and a conditional move, so that nothing branches on the data.
        if constexpr (WordRows) {
            const std::uint64_t next = end >> 6;  // 1 where the row is finished
            std::uint64_t strip = after;
            __asm__("" : "+r"(strip));  // made in any case: a choice of two words, not a branch
            bits = next != 0 ? strip : laid;
            x = end & 63u;
            row += 8 * next;
        } else {
            const std::uint64_t finished = 0 - std::uint64_t{end >= w};
            const std::uint64_t next_row = ((laid << (w - 1)) << 1) | (after >> (64 - w));
            bits = laid ^ ((laid ^ next_row) & finished);
            x = end - (w & finished);
            row += d & finished;
        }
        return true;
    };
    // The number at `read` laid by itself: a common one, or one of five to
    // seven nybbles (n zero nybbles, then n + 1 of its digits, with dyn_f
    // 12 adding 13). A row that it finishes is stored with its copies, the
    // rows that it fills after that in its colour.
    const auto lay_alone = [&]() __attribute__((always_inline)) {
        if (read >= data_end) return false;
        const std::uint64_t loaded = load_be64(data + (read >> 3)) << (read & 7);
        const std::uint32_t e = kRunSteps.step[loaded >> 52];
        std::uint64_t n = (e >> 16) & 0x1FFu;
        unsigned nybbles = (e >> 6) & 3u;
        if (nybbles == 0) {
            // Not a prefix, nor a number of up to three nybbles: one of five
            // or seven, or zeros beyond the window.
            if ((loaded >> 56) != 0) return false;
            nybbles = number_in_window(loaded, 28, n);
            if (nybbles == 0) return false;
        }
        const std::uint64_t end = x + n;
        if (end < 64) {
            bits ^= ~std::uint64_t{0} >> end;
        } else {
            // The rows up to rows_end, or all that are left where the
            // number ends the glyph.
            const std::size_t rows = end >> 6;
            const auto beyond = static_cast<std::ptrdiff_t>(8 * (rows + repeat)) - left();  // bytes past rows_stop
            if (beyond > 0 && (beyond != 8 || (end & 63u) != 0)) return false;
            for (std::size_t copy = 0; copy <= repeat; ++copy, row += 8) store_be64(row, bits);
            const std::uint64_t ink = 0 - (bits & 1);
            for (std::size_t k = 1; k < rows; ++k, row += 8) store_be64(row, ink);
            bits = ink ^ (~std::uint64_t{0} >> (end & 63u));
            repeat = 0;
            limit = 2 * w;
        }
        x = end & 63u;
        read += 4 * nybbles;
        return true;
    };
    while (read < data_end) {
        // 15 nybbles, enough for five lookups (the last nybble is never
        // looked at).
        window = load_be64(data + (read >> 3)) << (read & 7);
        taken = 0;
        bool all;
        if (!Finishing || static_cast<std::ptrdiff_t>(5 * d) <= left()) {
            const std::true_type room;
            all = step(room) && step(room) && step(room) && step(room) && step(room);
        } else {
            const std::false_type room;
            all = step(room) && step(room) && step(room) && step(room) && step(room);
        }
        read += taken;
        if (all) continue;
        if constexpr (kAlone) {
            const Then now = then;
            then = stop;
            if (now == reload || (now == alone && lay_alone() && left() >= 0)) continue;
        }
        break;
    }
    const auto at = static_cast<std::size_t>(row - out);
    const auto laid_bytes = static_cast<std::size_t>(row - row_start);
    return {bits, x, at, WordRows ? laid_bytes / 8 : laid_bytes / d, read, repeat};
}

// The run-length decoding of a glyph of at most 64 pixels a row, all its
// state in registers. The row is held in one word by transitions: each run's
// end inverts the pixels from there to the end of the word, so that the
// pixels from the laid ones on have the colour of the run being read (the
// last bit of the word always has it), and a run within the row costs one
// shift and one XOR.
//
// The common numbers (dyn_f 12, up to three of at most three nybbles) are
// laid a lookup at a time without a branch on the data: the row and the 64
// pixels after it are taken as one strip, every run's end inverts the strip
// from there on, and the lookup stores the row whether or not its runs
// finish it (a row stored unfinished is stored again when it is). That
// holds where the numbers end within the next row, with 8 bytes of room and
// a row after the current one; on rows of a word the short repeat counts
// are taken too, the rows they repeat copied, and numbers of up to seven
// nybbles that go on past the next row laid one by one, over the rows they
// fill, the glyph's last rows included. The window is loaded afresh from
// the data for every five lookups, where 8 bytes are left. The rest (the
// end of the last row, rows to repeat that are narrower than a word, longer
// numbers and prefixes, the end of the data) goes a number at a time the
// general way.
template <bool WordRows>
UnpackStatus unpack_narrow_runs(const std::uint8_t* data, std::size_t size, int dyn_f, const GlyphGeometry& geometry,
                                bool first_black, std::uint8_t* out) {
    PackedNumbers<NybbleMode::runs> numbers(data, size, dyn_f);
    const auto w = static_cast<std::uint32_t>(geometry.width);
    const std::int32_t h = geometry.height;
    const std::size_t d = static_cast<std::size_t>(geometry.row_bytes());
    const std::size_t g = static_cast<std::size_t>(geometry.size());
    const std::uint64_t row_mask = WordRows ? ~std::uint64_t{0} : ~(~std::uint64_t{0} >> w);
    // The rows that the common runs may finish: 8 bytes of room, and not the
    // last; and the last row, where it has 8 bytes, for runs within it.
    const std::size_t quick_rows_end = g >= 9 ? g - 8 : 0;
    const std::size_t last_row = d == 8 ? g - 8 : g;
    // The first position, in bits of the data, without 8 bytes from it (0:
    // no common numbers; dyn_f 12 is that of every packet the making writes).
    const std::size_t quick_data_end = dyn_f == 12 && size >= 8 ? 8 * (size - 8) + 1 : 0;

    std::uint64_t bits = first_black ? ~std::uint64_t{0} : 0;
    std::int32_t row = 0;  // the row being laid
    std::uint32_t x = 0;   // the pixels of the row laid so far
    std::size_t at = 0;    // where the row goes in the output
    std::size_t read = 0;  // the bits of the data read
    for (;;) {
        if (read < quick_data_end && (at < quick_rows_end || at == last_row)) {
            // A row to repeat, and the last row, are not finished the
            // common way.
            const NarrowRuns s =
                at < quick_rows_end && numbers.repeat == 0
                    ? lay_common_runs<WordRows, true>({bits, x, at, 0, read, 0}, data, quick_data_end, out,
                                                      quick_rows_end, w, d)
                    : lay_common_runs<WordRows, false>({bits, x, at, 0, read, numbers.repeat}, data, quick_data_end,
                                                       out, quick_rows_end, w, d);
            bits = s.bits;
            x = static_cast<std::uint32_t>(s.x);
            at = s.at;
            row += static_cast<std::int32_t>(s.rows);
            read = s.read;
            if (row >= h) return UnpackStatus::ok;  // a long number ended the glyph
            // A repeat count taken, or used, by the common runs changes the
            // way the rows finish.
            const bool changed = s.repeat != numbers.repeat;
            numbers.repeat = s.repeat;
            if (changed) continue;
        }
        std::uint32_t run = 0;
        const std::uint32_t first =
            read < quick_data_end ? kRunSteps.step[(load_be64(data + (read >> 3)) << (read & 7)) >> 52] : 0;
        if (((first >> 6) & 3u) != 0) {  // a common number that the common runs could not lay
            run = (first >> 16) & 0x1FFu;
            read += 4 * ((first >> 6) & 3u);
        } else {
            if (4 * numbers.position() != read) numbers.seek(read >> 2);
            if (!numbers.next(run)) {
                // The rows not finished are white, the one that the common
                // runs stored unfinished too.
                std::memset(out + at, 0, g - at);
                return UnpackStatus::cut_short;
            }
            read = 4 * numbers.position();
        }
        if (run < w - x) {  // the run ends within the row
            x += run;
            bits ^= ~std::uint64_t{0} >> x;
            continue;
        }
        const std::uint64_t ink = 0 - (bits & 1);  // the colour of the run
        std::uint64_t k = run;
        while (k > 0) {
            if (row >= h) return UnpackStatus::too_many_bits;
            const std::uint32_t left = w - x;
            if (k < left) {
                x += static_cast<std::uint32_t>(k);
                break;
            }
            k -= left;
            const std::uint64_t laid = bits & row_mask;
            const std::int64_t copies = 1 + std::int64_t{numbers.repeat};
            if (copies > h - row) {
                put_row(out + at, laid, d, g - at);
                std::memset(out + at + d, 0, g - at - d);  // the rows not finished are white
                return UnpackStatus::too_many_bits;
            }
            for (std::int64_t c = 0; c < copies; ++c, at += d) put_row(out + at, laid, d, g - at);
            row += static_cast<std::int32_t>(copies);
            numbers.repeat = 0;
            x = 0;
            bits = ink;
        }
        bits ^= ~std::uint64_t{0} >> x;  // the next run's colour, from where this one ends
        if (row >= h) return UnpackStatus::ok;
    }
}

}  // namespace

UnpackStatus unpack_runs(const std::uint8_t* packet, std::size_t size, const GlyphGeometry& geometry, int dyn_f,
                         bool first_black, std::uint8_t* out) {
    // The narrow decodings write every byte of the glyph, the rows they do
    // not finish white.
    if (geometry.width >= 1 && geometry.height >= 1 && geometry.width == 64)
        return unpack_narrow_runs<true>(packet, size, dyn_f, geometry, first_black, out);
    if (geometry.width >= 1 && geometry.height >= 1 && geometry.width < 64)
        return unpack_narrow_runs<false>(packet, size, dyn_f, geometry, first_black, out);
    std::memset(out, 0, static_cast<std::size_t>(std::max(0, geometry.size())));
    if (geometry.width < 1 || geometry.height < 1) return UnpackStatus::too_many_bits;
    return unpack_wide_runs(packet, size, dyn_f, geometry, first_black, out);
}

namespace {

// The expanded decoding with the running row held in words.
void unpack_wide_expanded(const std::uint8_t* data, std::size_t size, int dyn_f, const GlyphGeometry& geometry,
                          std::uint8_t* out) {
    PackedNumbers<NybbleMode::expanded> numbers(data, size, dyn_f);
    const std::int64_t w = geometry.width;
    const std::int32_t h = geometry.height;
    const std::size_t d = static_cast<std::size_t>(geometry.row_bytes());
    const std::size_t g = static_cast<std::size_t>(geometry.size());
    WordsRow running(static_cast<std::uint32_t>(w));  // all white, changed by XOR, never cleared
    std::int32_t rows_out = 0;
    std::int64_t row_start = 0;  // the position of the first pixel of row rows_out
    const auto put_row = [&] {
        const std::size_t at = static_cast<std::size_t>(rows_out) * d;
        running.put(out + at, d, g - at);
        ++rows_out;
        row_start += w;
    };

    // The cursor counts pixels row after row; it starts one before the first
    // pixel, counted as lying in row 0.
    std::int64_t cursor = -1;
    while (rows_out < h) {
        std::uint32_t gap = 0;
        if (!numbers.next(gap)) break;  // no end mark: the rows still missing are copies, as the mark would give
        std::int64_t length = std::int64_t{numbers.repeat} + 1;
        numbers.repeat = 0;
        cursor += gap;
        while (rows_out < h && cursor >= row_start + w) put_row();
        while (rows_out < h && length > 0) {
            const std::int64_t x = cursor - row_start;
            const std::int64_t n = std::min(length, w - x);
            running.flip(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(n));
            length -= n;
            cursor += n;
            if (x + n == w) put_row();
        }
    }
    while (rows_out < h) put_row();
}

// The common change of the expanded decoding (its length prefix and its
// gap, with dyn_f 12), by the three nybbles it begins with, where they tell
// all of it: none, a prefix 15, or a prefix 14 and a number of one nybble,
// then a gap of one or two nybbles, or of three (0 and a nybble not 0) where
// the prefix leaves two of the three to tell it. Each field is a byte of
// its own, loaded alone. `shift`: the shift of the window (4 bits a nybble)
// past the change, 4 to 16. `count`: the length count + 1 of a prefix 14
// (which saves it), 1 without a prefix, 0 after a prefix 15.
// `again`: -1 after a prefix 15, 0 otherwise (a mask for the saved length).
// `gap`: what the gap adds to its last nybble, the one that the window
// turned left by the shift ends with (the fourth nybble of a change of four,
// which the three do not see). All 0 for the rest (other prefixes, a prefix
// 14 and a number of two nybbles, longer gaps, gaps the three do not reach).
//
// `row_from`: by k of 0 to 63, the pixels of a row from k on, as the bytes
// of the row lie in memory (so that a word of the row is stored as it is).
struct CommonChange {
    std::uint8_t shift = 0;
    std::uint8_t count = 0;
    std::int8_t again = 0;
    std::uint8_t gap = 0;
};
struct CommonChanges {
    CommonChange entry[4096];
    std::uint64_t row_from[64];
};
constexpr std::uint64_t in_memory_order(std::uint64_t v) {
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) v = __builtin_bswap64(v);
    return v;
}
constexpr CommonChanges make_common_changes() {
    CommonChanges t{};
    for (unsigned index = 0; index < 4096; ++index) {
        const unsigned nybble[4] = {index >> 8, (index >> 4) & 0x0Fu, index & 0x0Fu, 0};  // the fourth unseen
        unsigned p = 0, flags = 0, length = 1;  // the prefix's nybbles, its kind, the length count + 1
        if (nybble[0] == 15) {
            p = 1;
            flags = 0x80;
            length = 0;
        } else if (nybble[0] == 14) {
            if (nybble[1] < 1 || nybble[1] > 12) continue;
            p = 2;
            flags = 0x40;
            length = nybble[1] + 1;
        }
        const unsigned first = nybble[p];
        unsigned nybbles = 0, gap = 0;  // the gap's, the fourth counted as 0
        if (first >= 1 && first <= 12) {
            nybbles = 1;
            gap = first;
        } else if (first == 13) {
            nybbles = 2;
            gap = 13 + nybble[p + 1];
        } else if (first == 0 && p < 2 && nybble[p + 1] != 0) {
            nybbles = 3;
            gap = 16 * nybble[p + 1] + nybble[p + 2] + 13;
        } else {
            continue;
        }
        const unsigned last = p + nybbles;  // the nybbles of the change
        t.entry[index] = {static_cast<std::uint8_t>(4 * last), static_cast<std::uint8_t>(length),
                          static_cast<std::int8_t>(flags == 0x80 ? -1 : 0),
                          static_cast<std::uint8_t>(gap - nybble[last - 1])};
    }
    for (unsigned k = 0; k < 64; ++k) t.row_from[k] = in_memory_order(~std::uint64_t{0} >> k);
    return t;
}
constexpr CommonChanges kCommonChanges = make_common_changes();

// A change of the expanded decoding that the first three nybbles of the
// window do not tell (a prefix 14 and a number of two nybbles or more, a gap
// of three nybbles after a prefix 14, a gap of five or more), where its
// nybbles take at most `room` bits of the window: an entry of its shift
// (bits 0 to 5) and its prefix's kind (bit 6 a prefix 14, bit 7 a prefix
// 15), the gap, and the length of a prefix 14, 0 after a prefix 15, or 1; an
// entry of 0 for the rest.
struct UntoldChange {
    std::uint32_t entry;
    std::uint32_t gap;
    std::uint64_t count;
};
__attribute__((noinline)) UntoldChange untold_change(std::uint64_t window, unsigned room) {
    UntoldChange c{0, 0, 1};
    unsigned shift = 0, kind = 0;
    const unsigned first = static_cast<unsigned>(window >> 60);
    if (first == 15) {
        kind = 0x80u;
        c.count = 0;
        shift = 4;
    } else if (first == 14) {
        std::uint64_t number = 0;
        const unsigned nybbles = room > 4 ? number_in_window(window << 4, room - 4, number) : 0;
        if (nybbles == 0) return c;
        kind = 0x40u;
        c.count = number + 1;
        shift = 4 + 4 * nybbles;
    }
    std::uint64_t number = 0;
    const unsigned nybbles = shift < room ? number_in_window(window << shift, room - shift, number) : 0;
    if (nybbles == 0) return c;
    c.entry = (shift + 4 * nybbles) | kind;
    c.gap = static_cast<std::uint32_t>(number);
    return c;
}

// Where the expanded decoding of narrow rows stands: the running row, the
// cursor within the row at `at` in the output, the bits of the data read,
// and the length that a prefix 15 gives again.
struct NarrowChanges {
    std::uint64_t running;
    std::int64_t x;
    std::size_t at;
    std::size_t read;
    std::uint32_t saved;
};

// The common changes laid from `s` on, as far as they go: a change that
// kCommonChanges tells, or one that the window holds whole (14 nybbles at
// least), whose gap leaves the cursor in a row that lies before `rows_end` in
// the output, and whose length ends within that row. Three a window, and a
// fourth where it still holds one, while 9 bytes of the data
// (`size` bytes, at least 8) are left from the byte of the first change it
// holds. The running row is held as its bytes lie in memory; it is stored to
// the row the cursor leaves whether or not it is finished there (an
// unfinished row is stored again later), and to every row that a gap passes.
template <bool WordRows>
__attribute__((noinline)) NarrowChanges lay_common_changes(NarrowChanges s, const std::uint8_t* data,
                                                           std::size_t size, std::uint8_t* out,
                                                           std::size_t rows_end, std::int64_t width,
                                                           std::size_t row_bytes) {
    const std::int64_t w = WordRows ? 64 : width;
    const std::size_t d = WordRows ? 8 : row_bytes;
    const CommonChanges& table = kCommonChanges;
    const std::size_t data_end = 8 * (size - 8) + 1;  // the first bit without 8 bytes from it
    std::uint64_t running = in_memory_order(s.running);
    std::int64_t x = s.x;
    std::uint8_t* row = out + s.at;  // where the row of the cursor goes
    // A window begins before this row, so that its first three changes,
    // each moving the cursor to the next row at most, leave it in a row
    // before `rows_end`; a gap that passes more rows leaves it before this
    // one too.
    const std::uint8_t* const rows_stop = out + rows_end;
    const std::uint8_t* const window_stop = out + (rows_end > 2 * d ? rows_end - 2 * d : 0);
    std::size_t read = s.read;
    std::uint64_t again = std::uint64_t{s.saved} + 1;  // the length of a prefix 15
    // The window: the 64 bits of the data from bit `bit` of byte `at` on.
    // Its changes take 63 - `bit` of them at most, so that the next window
    // begins within the 16 bytes from `at`: 56 at least, enough for three
    // changes of at most four nybbles, or fewer with longer ones. Each change
    // turns it left past its nybbles, `taken` bits in all, so that the
    // change's last nybble ends it.
    std::uint64_t window = 0;
    unsigned taken = 0;
    std::size_t at = read >> 3;
    unsigned bit = static_cast<unsigned>(read & 7);
    // `after`: the steps that may follow in the window, of at most four
    // nybbles each where the first three tell them. An extra step (after the
    // three) takes only a change that the table tells and that the window
    // holds whole, from a row before `rows_end`; otherwise it leaves the
    // change to the next window (returning true, as the window is done).
    const auto step = [&](auto after, auto extra) __attribute__((always_inline)) {
        const auto index = static_cast<unsigned>(window >> 52);
        unsigned shift = table.entry[index].shift;
        if (decltype(extra)::value && (shift == 0 || bit + taken + shift > 63 || row >= rows_stop)) return true;
        std::uint64_t turned;
        std::int64_t gap;
        std::uint64_t count;       // the length of a prefix 14, 0 after a prefix 15, or 1
        std::uint64_t again_mask;  // all 1 after a prefix 15
        if (shift != 0) {
            turned = window << shift | window >> (64 - shift);
            gap = static_cast<std::int64_t>((turned & 0x0Fu) + table.entry[index].gap);
            count = table.entry[index].count;
            again_mask = static_cast<std::uint64_t>(std::int64_t{table.entry[index].again});
        } else {
            // A change that the first three nybbles do not tell: most are a
            // prefix 14 and a number of two nybbles, or a gap of three after
            // a prefix 14, of up to six nybbles in all, which two lookups
            // tell; the rest are read whole. Each may take the bits that the
            // window has left less four nybbles for each step after it.
            const unsigned held = 63 - bit - taken;
            const std::uint64_t nybbles = window & (~std::uint64_t{0} << taken);  // 0 after them
            const unsigned room = held > 16 * decltype(after)::value ? held - 16 * decltype(after)::value : 0;
            const unsigned prefix = kLengthPrefixes.entry[index];
            const std::uint32_t number = kShortTriples.entry[(nybbles << (prefix & 12u)) >> 52];
            shift = (prefix & 12u) + ((number >> 4) & 12u);
            if ((prefix & 3u) == 2 && (number & 0x30u) != 0 && shift <= room) {
                gap = (number >> 8) & 0x1FFu;
                count = (prefix >> 8) + 1;
                again_mask = 0;
            } else {
                const UntoldChange c = untold_change(nybbles, room);
                if (c.entry == 0) return false;
                shift = c.entry & 63u;
                gap = static_cast<std::int64_t>(c.gap);
                count = c.count;
                again_mask = 0 - static_cast<std::uint64_t>((c.entry & 0x80u) != 0);
            }
            turned = window << shift | window >> (64 - shift);
        }
        // A prefix 14 gives a count of 2 or more, and saves it.
        const std::uint64_t saved = count >= 2 ? count : again;
        const auto length = static_cast<std::int64_t>(count | (again & again_mask));
        const std::int64_t moved = x + gap;
        std::int64_t from;
        if (moved < 2 * w) {
            const std::int64_t next_row = 0 - static_cast<std::int64_t>(moved >= w);  // all 1 past the row end
            from = WordRows ? moved & 63 : moved - (w & next_row);
            if (from + length >= w) return false;
            std::memcpy(row, &running, sizeof running);
            row += WordRows ? static_cast<std::size_t>(moved >> 6) * 8 : d & static_cast<std::size_t>(next_row);
        } else {
            // A gap that passes more row ends: the rows it passes are the
            // running row. Most pass two or three, so that four rows are
            // stored at once, those past the gap to be stored again later:
            // the gap ends before the window stop, two rows before
            // `rows_end`, so that the four lie before `rows_end` too.
            const auto rows = static_cast<std::size_t>(moved / w);
            from = moved - static_cast<std::int64_t>(rows) * w;
            if (static_cast<std::ptrdiff_t>(rows * d) >= window_stop - row || from + length >= w) return false;
            for (std::size_t k = 0; k < 4; ++k) std::memcpy(row + k * d, &running, sizeof running);
            for (std::size_t k = 4; k < rows; ++k) std::memcpy(row + k * d, &running, sizeof running);
            row += rows * d;
        }
        again = saved;
        window = turned;
        taken += shift;
        const std::int64_t end = from + length;
        running ^= table.row_from[from] ^ table.row_from[end];
        x = end;
        return true;
    };
    // The 16 bytes from `at` are loaded while the window's changes are laid,
    // and the next window is cut from them, so that it does not wait for a
    // load; 9 bytes from `at` on hold the window.
    if (read < data_end) {
        window = load_be64(data + at) << bit;
        if (bit != 0) window |= load_be64_within(data, size, at + 8) >> (64 - bit);
        while (at + 9 <= size && row < window_stop) {
            const std::uint64_t first = load_be64(data + at);
            const std::uint64_t second = load_be64_within(data, size, at + 8);
            taken = 0;
            const bool all = step(std::integral_constant<unsigned, 2>{}, std::false_type{}) &&
                             step(std::integral_constant<unsigned, 1>{}, std::false_type{}) &&
                             step(std::integral_constant<unsigned, 0>{}, std::false_type{}) &&
                             step(std::integral_constant<unsigned, 0>{}, std::true_type{});
            const unsigned past = bit + taken;  // 4 to 63 where a change is laid
            if (!all || past == 0) {
                read = 8 * at + past;
                break;
            }
            window = first << past | second >> (64 - past);
            at += past >> 3;
            bit = past & 7;
            read = 8 * at + bit;
        }
    }
    return {in_memory_order(running), x, static_cast<std::size_t>(row - out), read, static_cast<std::uint32_t>(again - 1)};
}

// Whether the four nybbles from `position` on, or as many of them as the
// data has, are all 0.
inline bool zeros_follow(const std::uint8_t* data, std::size_t size, std::size_t position) {
    for (std::size_t at = position, end = std::min(position + 4, 2 * size); at < end; ++at)
        if (((data[at >> 1] >> (4 * (~at & 1))) & 0x0Fu) != 0) return false;
    return true;
}

// The expanded decoding of a glyph of at most 64 pixels a row, all its
// state in registers: the running row in one word and the position of the
// cursor within its row. The common changes (dyn_f 12) go by
// lay_common_changes; the rest (the last row, numbers longer than its
// window, prefixes in a row, a length that reaches the row's end, the last
// bytes of the data) a number at a time the general way; four zero nybbles
// there end a glyph of fewer than 65549 pixels.
void unpack_narrow_expanded(const std::uint8_t* data, std::size_t size, int dyn_f, const GlyphGeometry& geometry,
                            std::uint8_t* out) {
    PackedNumbers<NybbleMode::expanded> numbers(data, size, dyn_f);
    const std::int64_t w = geometry.width;
    const std::size_t d = static_cast<std::size_t>(geometry.row_bytes());
    const std::size_t g = static_cast<std::size_t>(geometry.size());
    // The rows that the common changes may leave: 8 bytes of room, and not
    // the last.
    const std::size_t quick_rows_end = g >= 9 ? g - 8 : 0;
    // The first position, in bits of the data, without 8 bytes from it (0:
    // no common changes; dyn_f 12 is that of every expanded packet that the
    // making writes).
    const std::size_t quick_data_end = dyn_f == 12 && size >= 8 ? 8 * (size - 8) + 1 : 0;
    const bool zeros_end_glyph = dyn_f == 12 && w * geometry.height <= 65548;

    std::uint64_t running = 0;  // all white, changed by XOR, never cleared
    std::size_t at = 0;         // where the row of the cursor goes; g when all rows are out
    std::size_t read = 0;       // the bits of the data read
    const auto put = [&] {
        put_row(out + at, running, d, g - at);
        at += d;
    };
    // The cursor, in pixels from the first of the row at `at`; it starts one
    // before the first pixel, counted as lying in row 0.
    std::int64_t x = -1;
    while (at < g) {
        if (read < quick_data_end && at < quick_rows_end) {
            const NarrowChanges s =
                w == 64 ? lay_common_changes<true>({running, x, at, read, numbers.saved}, data, size, out,
                                                  quick_rows_end, w, d)
                       : lay_common_changes<false>({running, x, at, read, numbers.saved}, data, size, out,
                                                   quick_rows_end, w, d);
            running = s.running;
            x = s.x;
            at = s.at;
            read = s.read;
            numbers.saved = s.saved;
        }
        // Four zero nybbles (or as many as are left) begin a gap of at least
        // 65549 pixels (the end mark's, say), past the end of the glyph: the
        // rows still missing are copies, as they are where the data ends
        // within the number.
        if (zeros_end_glyph && zeros_follow(data, size, read >> 2)) break;
        std::uint32_t gap = 0;
        if (4 * numbers.position() != read) numbers.seek(read >> 2);
        if (!numbers.next(gap)) break;  // no end mark: the rows still missing are copies, as the mark would give
        read = 4 * numbers.position();
        std::int64_t length = std::int64_t{numbers.repeat} + 1;
        numbers.repeat = 0;
        x += gap;
        while (at < g && x >= w) {
            put();
            x -= w;
        }
        while (at < g && length > 0) {
            const std::int64_t n = std::min(length, w - x);
            const std::uint64_t from_x = ~std::uint64_t{0} >> x;
            const std::uint64_t from_end = x + n == 64 ? 0 : ~std::uint64_t{0} >> (x + n);
            running ^= from_x & ~from_end;
            length -= n;
            x += n;
            if (x == w) {
                put();
                x = 0;
            }
        }
    }
    // The rows still missing are copies of the running row: 8 bytes a row
    // where they fit (the bytes past the row are the next row's, written
    // next), the last ones byte by byte.
    const std::uint64_t stored = in_memory_order(running);
    for (; g - at >= 8; at += d) std::memcpy(out + at, &stored, sizeof stored);
    while (at < g) put();
}

}  // namespace

void unpack_expanded(const std::uint8_t* packet_and_mark, std::size_t size, const GlyphGeometry& geometry, int dyn_f,
                     std::uint8_t* out) {
    if (geometry.width < 1 || geometry.height < 1) {
        std::memset(out, 0, static_cast<std::size_t>(std::max(0, geometry.size())));
        return;
    }
    if (geometry.width <= 64) return unpack_narrow_expanded(packet_and_mark, size, dyn_f, geometry, out);
    unpack_wide_expanded(packet_and_mark, size, dyn_f, geometry, out);
}

void unpack_bitmap(const std::uint8_t* packet, std::size_t size, const GlyphGeometry& geometry, std::uint8_t* out) {
    const std::size_t g = static_cast<std::size_t>(geometry.size());
    std::memset(out, 0, g);
    const std::int32_t w = geometry.width;
    if (w % 8 == 0) {
        if (size > 0) std::memcpy(out, packet, std::min(size, g));
        return;
    }
    const std::size_t d = static_cast<std::size_t>(geometry.row_bytes());
    const std::size_t bits = 8 * size;
    std::size_t bit = 0;
    for (std::int32_t y = 0; y < geometry.height; ++y) {
        std::uint8_t* row = out + static_cast<std::size_t>(y) * d;
        for (std::int32_t x = 0; x < w; ++x, ++bit) {
            if (bit >= bits) return;
            if (packet[bit / 8] & (0x80u >> (bit % 8))) row[x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
        }
    }
}

}  // namespace sorbel
