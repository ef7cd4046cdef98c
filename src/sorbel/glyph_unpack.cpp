#include "glyph_unpack.h"

#include <algorithm>
#include <cstring>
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

inline std::uint64_t load_be64(const std::uint8_t* at) {
    std::uint64_t v;
    std::memcpy(&v, at, sizeof v);
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) v = __builtin_bswap64(v);
    return v;
}
inline void store_be64(std::uint8_t* at, std::uint64_t v) {
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) v = __builtin_bswap64(v);
    std::memcpy(at, &v, sizeof v);
}

// The packed numbers of a packet, as read_packed_number gives them, with the
// common ones taken faster: a window of up to 16 nybbles is held in a
// register (the next one in its top bits), loaded as one big-endian word
// wherever 8 bytes are left; a number of one or two nybbles, a prefix 15, or
// a prefix 14 with such a number, is taken from it by a table, and a number
// of three nybbles or more that the window holds whole by its zero nybbles.
// Everything else (prefixes 14 in a row or before a long number, the last
// bytes of the data) goes through the reader, which keeps the repeat count
// and the saved length.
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

// Its state is the window and the position, which the decoders keep in
// registers (the object's address is never taken); the reader, which keeps
// the repeat count and the saved length, is the caller's.
class PackedNumbers {
public:
    PackedNumbers(NybbleReader& reader, const std::uint8_t* data, std::size_t size, int dyn_f)
        : reader_(reader),
          data_(data),
          short_(kShortNumbers.entry[dyn_f >= 0 && dyn_f < 14 ? dyn_f : 0]),
          long_offset_(dyn_f >= 0 && dyn_f < 14 ? std::uint64_t{(13u - static_cast<unsigned>(dyn_f)) * 16u +
                                                               static_cast<unsigned>(dyn_f)} - 15u
                                                : 0),
          windowed_(dyn_f >= 0 && dyn_f < 14 && size >= 8),
          window_end_(windowed_ ? 2 * (size - 8) : 0),
          repeat_of_15_(reader.mode() == NybbleMode::runs) {}

    __attribute__((always_inline)) bool next(std::uint32_t& number) {
        for (;;) {
            if (in_window_ < 3) refill();
            if (in_window_ < 3) return from_reader(number);
            const ShortNumber& entry = short_[window_ >> 56];
            if (entry.length != 0) {
                number = entry.value;
                take(entry.length);
                return true;
            }
            if ((window_ >> 60) == 0) {
                if (take_long(number)) return true;
                return from_reader(number);
            }
            if (!take_prefix()) return from_reader(number);
        }
    }
    // Set by the prefixes before the last number; cleared by whoever uses it.
    std::uint32_t& repeat_count() { return reader_.repeat_count; }

private:
    void refill() {
        if (windowed_ && position_ <= window_end_) {
            window_ = load_be64(data_ + (position_ >> 1)) << (4 * (position_ & 1));
            in_window_ = 16 - static_cast<unsigned>(position_ & 1);
        }
    }
    // A prefix 15, or 14 and a short number, from the window (at least 3
    // nybbles in it): true when one was taken.
    bool take_prefix() {
        const unsigned prefix = static_cast<unsigned>(window_ >> 60);
        if (prefix == 15) {
            reader_.repeat_count = repeat_of_15_ ? 1 : reader_.saved_length;
            take(1);
            return true;
        }
        if (prefix != 14) return false;
        const ShortNumber& entry = short_[(window_ >> 52) & 0xFFu];
        if (entry.length == 0) return false;
        reader_.repeat_count = entry.value;
        reader_.saved_length = entry.value;
        take(1u + entry.length);
        return true;
    }
    // A number whose first nybble, 0, begins the window: n zero nybbles,
    // then n + 1 nybbles of its digits, when the window holds them all
    // (refilled once if it does not); true when it was taken.
    bool take_long(std::uint32_t& number) {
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
                const std::size_t before = in_window_;
                refill();
                if (in_window_ <= before) return false;
            }
        }
        return false;
    }
    // Everything else: the reader, from the window's first nybble on.
    bool from_reader(std::uint32_t& number) {
        const ReadNumber r = read_at(reader_, position_);
        number = r.number;
        position_ = r.position;
        in_window_ = 0;
        return r.read;
    }
    void take(unsigned nybbles) {
        window_ <<= 4 * nybbles;
        in_window_ -= nybbles;
        position_ += nybbles;
    }

    NybbleReader& reader_;
    const std::uint8_t* data_;
    const ShortNumber* short_;  // the table of the dyn_f
    std::uint64_t long_offset_;  // what a long number adds to its digits
    bool windowed_;
    std::size_t window_end_;  // the last position with 8 bytes from it
    bool repeat_of_15_;
    std::uint64_t window_ = 0;
    unsigned in_window_ = 0;
    std::size_t position_ = 0;  // the next nybble: the window's first, or the reader's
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

// The run-length decoding on rows laid as `Row` lays them. The output is
// all white to begin with; a run is laid row piece by row piece, and a
// completed row is stored and copied on as often as the repeat count says,
// so a repeat count applies to the row completed next after it was read.
template <class Row>
__attribute__((always_inline)) inline UnpackStatus unpack_runs_into(PackedNumbers numbers, const GlyphGeometry& geometry, bool first_black,
                              std::uint8_t* out) {
    const auto w = static_cast<std::uint32_t>(geometry.width);
    const std::int32_t h = geometry.height;
    const std::size_t d = static_cast<std::size_t>(geometry.row_bytes());
    const std::size_t g = static_cast<std::size_t>(geometry.size());
    Row laid(w);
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
                const std::int64_t copies = 1 + std::int64_t{numbers.repeat_count()};
                if (copies > h - row) return UnpackStatus::too_many_bits;
                for (std::int64_t c = 1; c < copies; ++c) std::memcpy(current + static_cast<std::size_t>(c) * d, current, d);
                row += static_cast<std::int32_t>(copies);
                current += static_cast<std::size_t>(copies) * d;
                numbers.repeat_count() = 0;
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

// The run-length decoding of a glyph of at most 64 pixels a row, all its
// state in registers. The row is held in one word by transitions: each run's
// end inverts the pixels from there to the end of the word, so that the
// pixels from the laid ones on have the colour of the run being read, and a
// run within the row costs one shift and one XOR. The packed numbers are
// read as PackedNumbers reads them, through a window of nybbles, here kept
// as the window, the next position and the position where the window ends.
inline UnpackStatus unpack_narrow_runs(NybbleReader& reader, const std::uint8_t* data, std::size_t size, int dyn_f,
                                       const GlyphGeometry& geometry, bool first_black, std::uint8_t* out) {
    const auto w = static_cast<std::uint32_t>(geometry.width);
    const std::int32_t h = geometry.height;
    const std::size_t d = static_cast<std::size_t>(geometry.row_bytes());
    const std::size_t g = static_cast<std::size_t>(geometry.size());
    const std::uint64_t row_mask = w == 64 ? ~std::uint64_t{0} : ~(~std::uint64_t{0} >> w);

    const bool tabled = dyn_f >= 0 && dyn_f < 14;
    const ShortNumber* const table = kShortNumbers.entry[tabled ? dyn_f : 0];
    const std::uint64_t long_offset =
        tabled ? std::uint64_t{(13u - static_cast<unsigned>(dyn_f)) * 16u + static_cast<unsigned>(dyn_f)} - 15u : 0;
    const bool windowed = tabled && size >= 8;
    const std::size_t window_end = windowed ? 2 * (size - 8) : 0;  // the last position with 8 bytes from it
    std::uint64_t window = 0;  // the nybbles from `position` to `limit`, the first in the top bits
    std::size_t position = 0;
    std::size_t limit = 0;
    std::uint32_t repeat = 0;  // the repeat count of the next row completed

    std::uint64_t bits = first_black ? ~std::uint64_t{0} : 0;
    std::int32_t row = 0;  // the row being laid
    std::uint32_t x = 0;   // the pixels of the row laid so far
    std::uint8_t* current = out;
    for (;;) {
        std::uint32_t run = 0;
        for (;;) {
            if (limit - position < 3) {
                if (!windowed || position > window_end) goto by_reader;
                window = load_be64(data + (position >> 1)) << (4 * (position & 1));
                limit = position + 16 - (position & 1);
            }
            {
                const ShortNumber entry = table[window >> 56];
                if (entry.length != 0) {
                    run = entry.value;
                    window <<= 4 * entry.length;
                    position += entry.length;
                    break;
                }
            }
            {
                const unsigned prefix = static_cast<unsigned>(window >> 60);
                if (prefix == 15) {
                    repeat = 1;
                    window <<= 4;
                    ++position;
                    continue;
                }
                if (prefix == 14) {
                    const ShortNumber entry = table[(window >> 52) & 0xFFu];
                    if (entry.length == 0) goto by_reader;
                    repeat = entry.value;
                    window <<= 4 * (1u + entry.length);
                    position += 1u + entry.length;
                    continue;
                }
                if (window != 0) {  // prefix 0: n zero nybbles, then n + 1 digits
                    const unsigned zeros = static_cast<unsigned>(__builtin_clzll(window)) / 4;
                    const unsigned length = 2 * zeros + 1;
                    if (length <= limit - position) {
                        const std::uint64_t digits =
                            (window >> (64 - 4 * length)) & (~std::uint64_t{0} >> (64 - 4 * (zeros + 1)));
                        run = static_cast<std::uint32_t>(std::min(digits + long_offset, kTooBig));
                        window <<= 4 * length;
                        position += length;
                        break;
                    }
                }
                if (limit - position < 15 && position <= window_end) {
                    limit = position;  // a full window, then once more
                    continue;
                }
            }
        by_reader:
            reader.repeat_count = repeat;
            const ReadNumber r = read_at(reader, position);
            repeat = reader.repeat_count;
            position = r.position;
            limit = position;
            if (!r.read) return UnpackStatus::cut_short;
            run = r.number;
            break;
        }

        if (run < w - x) {  // the run ends within the row: nearly all of them
            x += run;
            bits ^= ~std::uint64_t{0} >> x;
            continue;
        }
        const std::uint64_t ink = (bits & 1) != 0 ? ~std::uint64_t{0} : 0;  // the colour of the run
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
            const std::int64_t copies = 1 + std::int64_t{repeat};
            if (copies > h - row) {
                put_row(current, laid, d, g - static_cast<std::size_t>(current - out));
                return UnpackStatus::too_many_bits;
            }
            for (std::int64_t c = 0; c < copies; ++c) {
                std::uint8_t* at = current + static_cast<std::size_t>(c) * d;
                put_row(at, laid, d, g - static_cast<std::size_t>(at - out));
            }
            row += static_cast<std::int32_t>(copies);
            current += static_cast<std::size_t>(copies) * d;
            repeat = 0;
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
    std::memset(out, 0, static_cast<std::size_t>(geometry.size()));
    if (geometry.width < 1 || geometry.height < 1) return UnpackStatus::too_many_bits;
    NybbleReader reader(packet, size, dyn_f, NybbleMode::runs);
    if (geometry.width <= 64) return unpack_narrow_runs(reader, packet, size, dyn_f, geometry, first_black, out);
    PackedNumbers numbers(reader, packet, size, dyn_f);
    return unpack_runs_into<WordsRow>(numbers, geometry, first_black, out);
}

namespace {

// The expanded decoding with the running row held as `Row` holds it.
template <class Row>
__attribute__((always_inline)) inline void unpack_expanded_into(PackedNumbers numbers, const GlyphGeometry& geometry, std::uint8_t* out) {
    const std::int64_t w = geometry.width;
    const std::int32_t h = geometry.height;
    const std::size_t d = static_cast<std::size_t>(geometry.row_bytes());
    const std::size_t g = static_cast<std::size_t>(geometry.size());
    Row running(static_cast<std::uint32_t>(w));  // all white, changed by XOR, never cleared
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
        std::int64_t length = std::int64_t{numbers.repeat_count()} + 1;
        numbers.repeat_count() = 0;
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

// The expanded decoding of a glyph of at most 64 pixels a row, all its
// state in registers: the running row in one word, the position of the
// cursor within its row, and the window of nybbles as the narrow run-length
// decoding keeps it, a prefix 15 giving the saved length again.
inline void unpack_narrow_expanded(NybbleReader& reader, const std::uint8_t* data, std::size_t size, int dyn_f,
                                   const GlyphGeometry& geometry, std::uint8_t* out) {
    const std::int64_t w = geometry.width;
    const std::int32_t h = geometry.height;
    const std::size_t d = static_cast<std::size_t>(geometry.row_bytes());
    const std::size_t g = static_cast<std::size_t>(geometry.size());

    const bool tabled = dyn_f >= 0 && dyn_f < 14;
    const ShortNumber* const table = kShortNumbers.entry[tabled ? dyn_f : 0];
    const std::uint64_t long_offset =
        tabled ? std::uint64_t{(13u - static_cast<unsigned>(dyn_f)) * 16u + static_cast<unsigned>(dyn_f)} - 15u : 0;
    const bool windowed = tabled && size >= 8;
    const std::size_t window_end = windowed ? 2 * (size - 8) : 0;  // the last position with 8 bytes from it
    std::uint64_t window = 0;  // the nybbles from `position` to `limit`, the first in the top bits
    std::size_t position = 0;
    std::size_t limit = 0;
    std::uint32_t repeat = 0;  // the length count of the next change, less 1
    std::uint32_t saved = 0;   // the length that a prefix 15 gives again

    std::uint64_t running = 0;  // all white, changed by XOR, never cleared
    std::int32_t rows_out = 0;
    std::uint8_t* current = out;
    const auto put = [&] {
        put_row(current, running, d, g - static_cast<std::size_t>(current - out));
        current += d;
        ++rows_out;
    };
    // The cursor, in pixels from the first of row rows_out; it starts one
    // before the first pixel, counted as lying in row 0.
    std::int64_t x = -1;
    while (rows_out < h) {
        std::uint32_t gap = 0;
        for (;;) {
            if (limit - position < 3) {
                if (!windowed || position > window_end) goto by_reader;
                window = load_be64(data + (position >> 1)) << (4 * (position & 1));
                limit = position + 16 - (position & 1);
            }
            {
                const ShortNumber entry = table[window >> 56];
                if (entry.length != 0) {
                    gap = entry.value;
                    window <<= 4 * entry.length;
                    position += entry.length;
                    break;
                }
            }
            {
                const unsigned prefix = static_cast<unsigned>(window >> 60);
                if (prefix == 15) {
                    repeat = saved;
                    window <<= 4;
                    ++position;
                    continue;
                }
                if (prefix == 14) {
                    const ShortNumber entry = table[(window >> 52) & 0xFFu];
                    if (entry.length == 0) goto by_reader;
                    repeat = entry.value;
                    saved = entry.value;
                    window <<= 4 * (1u + entry.length);
                    position += 1u + entry.length;
                    continue;
                }
                if (window != 0) {  // prefix 0: n zero nybbles, then n + 1 digits
                    const unsigned zeros = static_cast<unsigned>(__builtin_clzll(window)) / 4;
                    const unsigned length = 2 * zeros + 1;
                    if (length <= limit - position) {
                        const std::uint64_t digits =
                            (window >> (64 - 4 * length)) & (~std::uint64_t{0} >> (64 - 4 * (zeros + 1)));
                        gap = static_cast<std::uint32_t>(std::min(digits + long_offset, kTooBig));
                        window <<= 4 * length;
                        position += length;
                        break;
                    }
                }
                if (limit - position < 15 && position <= window_end) {
                    limit = position;  // a full window, then once more
                    continue;
                }
            }
        by_reader:
            reader.repeat_count = repeat;
            reader.saved_length = saved;
            const ReadNumber r = read_at(reader, position);
            repeat = reader.repeat_count;
            saved = reader.saved_length;
            position = r.position;
            limit = position;
            if (!r.read) goto rest;  // no end mark: the rows still missing are copies, as the mark would give
            gap = r.number;
            break;
        }
        std::int64_t length = std::int64_t{repeat} + 1;
        repeat = 0;
        x += gap;
        while (rows_out < h && x >= w) {
            put();
            x -= w;
        }
        while (rows_out < h && length > 0) {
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
rest:
    while (rows_out < h) put();
}

}  // namespace

void unpack_expanded(const std::uint8_t* packet_and_mark, std::size_t size, const GlyphGeometry& geometry, int dyn_f,
                     std::uint8_t* out) {
    if (geometry.width < 1 || geometry.height < 1) {
        std::memset(out, 0, static_cast<std::size_t>(std::max(0, geometry.size())));
        return;
    }
    NybbleReader reader(packet_and_mark, size, dyn_f, NybbleMode::expanded);
    if (geometry.width <= 64) return unpack_narrow_expanded(reader, packet_and_mark, size, dyn_f, geometry, out);
    PackedNumbers numbers(reader, packet_and_mark, size, dyn_f);
    unpack_expanded_into<WordsRow>(numbers, geometry, out);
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
