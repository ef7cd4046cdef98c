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

// Sets pixels x to x + n - 1 of a row (n >= 1) black.
inline void set_black(std::uint8_t* row, std::uint32_t x, std::uint32_t n) {
    const std::uint32_t last = x + n - 1;
    const std::size_t first_byte = x >> 3;
    const std::size_t last_byte = last >> 3;
    const auto head = static_cast<std::uint8_t>(0xFFu >> (x & 7));
    const auto tail = static_cast<std::uint8_t>(0xFF00u >> ((last & 7) + 1));
    if (first_byte == last_byte) {
        row[first_byte] |= static_cast<std::uint8_t>(head & tail);
        return;
    }
    row[first_byte] |= head;
    for (std::size_t i = first_byte + 1; i < last_byte; ++i) row[i] = 0xFF;
    row[last_byte] |= tail;
}

}  // namespace

UnpackStatus unpack_runs(const std::uint8_t* packet, std::size_t size, const GlyphGeometry& geometry, int dyn_f,
                         bool first_black, std::uint8_t* out) {
    const auto w = static_cast<std::uint32_t>(geometry.width);
    const std::int32_t h = geometry.height;
    const std::size_t d = static_cast<std::size_t>(geometry.row_bytes());
    std::memset(out, 0, static_cast<std::size_t>(geometry.size()));
    NybbleReader reader(packet, size, dyn_f, NybbleMode::runs);

    // The output is all white: a white run only moves on, a black one sets
    // its pixels. A run is laid row piece by row piece; a completed row is
    // copied on as often as the repeat count says, and the repeat count so
    // applies to the row completed next after it was read.
    bool black = first_black;
    std::int32_t row = 0;   // the row being laid
    std::uint32_t x = 0;    // the pixels of the row laid so far
    std::uint8_t* current = out;
    while (row < h) {
        std::uint32_t run = 0;
        if (!read_packed_number(reader, run)) return UnpackStatus::cut_short;
        std::uint64_t k = run;
        while (k > 0) {
            if (row >= h) return UnpackStatus::too_many_bits;
            const std::uint32_t left = w - x;
            const std::uint32_t n = k < left ? static_cast<std::uint32_t>(k) : left;
            if (black) set_black(current, x, n);
            x += n;
            k -= n;
            if (x == w) {
                const std::int64_t copies = 1 + std::int64_t{reader.repeat_count};
                if (copies > h - row) return UnpackStatus::too_many_bits;
                for (std::int64_t c = 1; c < copies; ++c) std::memcpy(current + static_cast<std::size_t>(c) * d, current, d);
                row += static_cast<std::int32_t>(copies);
                current += static_cast<std::size_t>(copies) * d;
                reader.repeat_count = 0;
                x = 0;
            }
        }
        black = !black;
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
