#include "glyph_unpack.h"

#include <algorithm>
#include <cstring>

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

// Bits a - 1 down to a - k of a byte (bit 7 the leftmost pixel), 1 <= k <= a <= 8.
std::uint8_t bits_from(int a, int k) {
    return static_cast<std::uint8_t>(((1u << a) - 1u) & ~((1u << (a - k)) - 1u));
}

// The packed numbers of dyn_f 12 that the next two nybbles hold whole,
// without a prefix (1 to 12 in one nybble, 13 to 28 in two), by those two
// nybbles as a byte: the number and its count of nybbles; a count of 0 for
// the others (a prefix, or a number of three nybbles or more).
struct ShortNumber {
    std::uint8_t value = 0;
    std::uint8_t length = 0;
};
struct ShortNumberTable {
    ShortNumber entry[256];
};
constexpr ShortNumberTable make_short_numbers() {
    ShortNumberTable t{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        const unsigned i = byte >> 4;
        if (i >= 1 && i <= 12) t.entry[byte] = {static_cast<std::uint8_t>(i), 1};
        if (i == 13) t.entry[byte] = {static_cast<std::uint8_t>(13 + (byte & 0x0F)), 2};
    }
    return t;
}
constexpr ShortNumberTable kShortNumbers = make_short_numbers();

// A row being laid, as words of 64 pixels, the leftmost pixel the most
// significant bit of the first word.
constexpr std::size_t kRowWords = (kMaxRunsWidth + 63) / 64;

// Pixels x to x + n - 1 of the row (n >= 1) take the colour of `ink` (all
// ones for black, 0 for white): they are white so far, so a white run
// changes nothing, and no branch asks which colour it is.
inline void lay_run(std::uint64_t* row, std::uint32_t x, std::uint32_t n, std::uint64_t ink) {
    const std::uint32_t last = x + n - 1;
    std::size_t word = x >> 6;
    const std::size_t last_word = last >> 6;
    const std::uint64_t head = ~std::uint64_t{0} >> (x & 63);
    const std::uint64_t tail = ~std::uint64_t{0} << (63 - (last & 63));
    if (word == last_word) {
        row[word] |= head & tail & ink;
        return;
    }
    row[word] |= head & ink;
    while (++word < last_word) row[word] = ink;
    row[last_word] |= tail & ink;
}

// The row's d bytes from its words, and the words cleared for the next row.
// `room` bytes from `out` may be written: whole words go in while they fit,
// their bytes past the row (white) landing at the start of the next row,
// which is stored after it.
inline void store_row(std::uint64_t* row, std::size_t d, std::uint8_t* out, std::size_t room) {
    for (std::size_t word = 0, i = 0; i < d; ++word, i += 8) {
        const std::uint64_t v = row[word];
        row[word] = 0;
        if (i + 8 <= room) {
            std::uint64_t be = v;
            if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) be = __builtin_bswap64(be);
            std::memcpy(out + i, &be, sizeof be);
        } else {
            for (std::size_t k = 0; i + k < d; ++k) out[i + k] = static_cast<std::uint8_t>(v >> (56 - 8 * k));
        }
    }
}

inline std::uint64_t load_be64(const std::uint8_t* at) {
    std::uint64_t v;
    std::memcpy(&v, at, sizeof v);
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) v = __builtin_bswap64(v);
    return v;
}

}  // namespace

UnpackStatus unpack_runs(const std::uint8_t* packet, std::size_t size, const GlyphGeometry& geometry, int dyn_f,
                         bool first_black, std::uint8_t* out) {
    const auto w = static_cast<std::uint32_t>(geometry.width);
    const std::int32_t h = geometry.height;
    const std::size_t d = static_cast<std::size_t>(geometry.row_bytes());
    if (w < 1 || w > kMaxRunsWidth || h < 1) return UnpackStatus::too_many_bits;
    const std::size_t g = static_cast<std::size_t>(geometry.size());
    std::memset(out, 0, g);
    NybbleReader reader(packet, size, dyn_f, NybbleMode::runs);
    // The short numbers of dyn_f 12 are taken from a table, through a window
    // of up to 16 nybbles held in a register (the next one in its top bits),
    // loaded as one big-endian word wherever 8 bytes are left; prefixes, long
    // numbers and the end of the data go through the reader.
    const bool windowed = dyn_f == 12 && size >= 8;
    const std::size_t window_end = windowed ? 2 * (size - 8) : 0;  // the last position with 8 bytes from it
    std::uint64_t window = 0;
    unsigned in_window = 0;  // nybbles

    // A run is laid row piece by row piece into the row's words; a black one
    // sets its pixels, a white one only moves on. A completed row is copied
    // on as often as the repeat count says, and the repeat count so applies
    // to the row completed next after it was read.
    std::uint64_t row_words[kRowWords] = {};
    std::uint64_t ink = first_black ? ~std::uint64_t{0} : 0;  // the colour of the run
    std::int32_t row = 0;   // the row being laid
    std::uint32_t x = 0;    // the pixels of the row laid so far
    std::uint8_t* current = out;
    std::size_t position = 0;  // the next nybble, in the window or at the reader
    while (row < h) {
        std::uint32_t run = 0;
        if (in_window < 2 && windowed && position <= window_end) {
            window = load_be64(packet + (position >> 1)) << (4 * (position & 1));
            in_window = 16 - static_cast<unsigned>(position & 1);
        }
        const ShortNumber& number = kShortNumbers.entry[window >> 56];
        if (in_window >= 2 && number.length != 0) {
            run = number.value;
            window <<= 4 * number.length;
            in_window -= number.length;
            position += number.length;
        } else {
            reader.set_position(position);
            if (!read_packed_number(reader, run)) return UnpackStatus::cut_short;
            position = reader.position();
            in_window = 0;
        }
        std::uint64_t k = run;
        while (k > 0) {
            if (row >= h) return UnpackStatus::too_many_bits;
            const std::uint32_t left = w - x;
            const std::uint32_t n = k < left ? static_cast<std::uint32_t>(k) : left;
            lay_run(row_words, x, n, ink);
            x += n;
            k -= n;
            if (x == w) {
                const std::int64_t copies = 1 + std::int64_t{reader.repeat_count};
                store_row(row_words, d, current, g - static_cast<std::size_t>(current - out));
                if (copies > h - row) return UnpackStatus::too_many_bits;
                for (std::int64_t c = 1; c < copies; ++c) std::memcpy(current + static_cast<std::size_t>(c) * d, current, d);
                row += static_cast<std::int32_t>(copies);
                current += static_cast<std::size_t>(copies) * d;
                reader.repeat_count = 0;
                x = 0;
            }
        }
        ink = ~ink;
    }
    return UnpackStatus::ok;
}

namespace {

// Inverts pixels x to x + n - 1 of a row.
void invert_pixels(std::uint8_t* row, std::int32_t x, std::int32_t n) {
    while (n > 0) {
        const int a = 8 - (x & 7);  // bits left in this byte
        const int k = n < a ? n : a;
        row[x >> 3] ^= bits_from(a, k);
        x += k;
        n -= k;
    }
}

}  // namespace

void unpack_expanded(const std::uint8_t* packet_and_mark, std::size_t size, const GlyphGeometry& geometry, int dyn_f,
                     std::uint8_t* out) {
    const std::int64_t w = geometry.width;
    const std::int32_t h = geometry.height;
    const std::size_t d = static_cast<std::size_t>(geometry.row_bytes());
    NybbleReader reader(packet_and_mark, size, dyn_f, NybbleMode::expanded);
    // The running row is kept in place as the output's next row: finishing
    // it copies it on into the row after, which so starts as its copy.
    std::memset(out, 0, d);
    std::int32_t rows_out = 0;
    auto running = [&] { return out + static_cast<std::size_t>(rows_out) * d; };
    auto put_row = [&] {
        if (rows_out + 1 < h) std::memcpy(running() + d, running(), d);
        ++rows_out;
    };

    // The cursor counts pixels row after row; it starts one before the first
    // pixel, counted as lying in row 0.
    std::int64_t cursor = -1;
    while (rows_out < h) {
        std::uint32_t gap = 0;
        if (!read_packed_number(reader, gap)) break;  // no end mark: the rows still missing are copies, as the mark would give
        std::int64_t length = std::int64_t{reader.repeat_count} + 1;
        reader.repeat_count = 0;
        cursor += gap;
        while (rows_out < h && cursor >= (rows_out + 1) * w) put_row();
        while (rows_out < h && length > 0) {
            const std::int64_t x = cursor - rows_out * w;
            const std::int64_t n = std::min(length, w - x);
            invert_pixels(running(), static_cast<std::int32_t>(x), static_cast<std::int32_t>(n));
            length -= n;
            cursor += n;
            if (x + n == w) put_row();
        }
    }
    while (rows_out < h) put_row();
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
