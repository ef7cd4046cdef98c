#include "glyph_unpack.h"

#include <algorithm>
#include <cstring>

namespace sorbel {

namespace {

constexpr std::uint64_t kTooBig = 0xFFFFFFFFu;

// A packed number without prefixes, whose first nybble `i` is read already.
std::optional<std::uint32_t> plain_number(NybbleReader& reader, std::uint8_t i) {
    const int dyn_f = reader.dyn_f();
    if (i == 0) {
        // n zero nybbles, the first one included, then j and n more nybbles.
        std::uint64_t n = 1;
        std::optional<std::uint8_t> j0;
        while ((j0 = reader.next()) && *j0 == 0) ++n;
        if (!j0) return std::nullopt;
        std::uint64_t j = *j0;
        for (std::uint64_t k = 0; k < n; ++k) {
            const std::optional<std::uint8_t> v = reader.next();
            if (!v) return std::nullopt;
            if (j <= kTooBig) j = 16 * j + *v;
        }
        const std::uint64_t number = j - 15 + static_cast<std::uint64_t>((13 - dyn_f) * 16 + dyn_f);
        return static_cast<std::uint32_t>(std::min(number, kTooBig));
    }
    if (i <= dyn_f) return i;
    const std::optional<std::uint8_t> next = reader.next();
    if (!next) return std::nullopt;
    return static_cast<std::uint32_t>((i - dyn_f - 1) * 16 + *next + dyn_f + 1);
}

}  // namespace

std::optional<std::uint32_t> read_packed_number(NybbleReader& reader) {
    // Each prefix 14 waits for the packed number after it, its repeat count;
    // a chain of prefixes is handled as the nested reads of the PK rule would
    // handle it, without recursion.
    std::uint32_t awaiting_repeat = 0;
    for (;;) {
        const std::optional<std::uint8_t> i = reader.next();
        if (!i) return std::nullopt;
        if (*i == 14) {
            ++awaiting_repeat;
            continue;
        }
        if (*i == 15) {
            reader.repeat_count = reader.mode() == NybbleMode::runs ? 1 : reader.saved_length;
            continue;
        }
        const std::optional<std::uint32_t> number = plain_number(reader, *i);
        if (!number) return std::nullopt;
        if (awaiting_repeat == 0) return number;
        --awaiting_repeat;
        reader.repeat_count = *number;
        reader.saved_length = *number;
    }
}

namespace {

// Bits a - 1 down to a - k of a byte (bit 7 the leftmost pixel), 1 <= k <= a <= 8.
std::uint8_t bits_from(int a, int k) {
    return static_cast<std::uint8_t>(((1u << a) - 1u) & ~((1u << (a - k)) - 1u));
}

}  // namespace

UnpackStatus unpack_runs(const std::uint8_t* packet, std::size_t size, const GlyphGeometry& geometry, int dyn_f,
                         bool first_black, std::uint8_t* out) {
    const std::int32_t w = geometry.width;
    const std::int32_t h = geometry.height;
    const std::size_t d = static_cast<std::size_t>(geometry.row_bytes());
    std::memset(out, 0, static_cast<std::size_t>(geometry.size()));
    NybbleReader reader(packet, size, dyn_f, NybbleMode::runs);

    bool black = first_black;
    std::int64_t rows_left = h;
    std::int32_t row = 0;      // the next row of the output
    std::int32_t b = w;        // pixels left in the row
    int a = 8;                 // bits left in the current byte
    std::uint8_t byte = 0;
    std::size_t position = 0;  // of the current byte in the row
    // The row being laid is built in place, as row `row` of the output.
    auto current = [&] { return out + static_cast<std::size_t>(row) * d; };

    while (rows_left > 0) {
        const std::optional<std::uint32_t> run = read_packed_number(reader);
        if (!run) return UnpackStatus::cut_short;
        std::int64_t k = *run;
        while (k > 0) {
            if (rows_left <= 0) return UnpackStatus::too_many_bits;
            if (a == 8 && k >= 8 && b > 8) {
                // Whole bytes of the run that leave the row unfinished, laid
                // at once (the row is still all white where they go).
                const std::int64_t bytes = std::min<std::int64_t>(k, b - 1) / 8;
                if (black) std::memset(current() + position, 0xFF, static_cast<std::size_t>(bytes));
                position += static_cast<std::size_t>(bytes);
                k -= 8 * bytes;
                b -= static_cast<std::int32_t>(8 * bytes);
                continue;
            }
            if (k < a && k < b) {
                if (black) byte |= bits_from(a, static_cast<int>(k));
                a -= static_cast<int>(k);
                b -= static_cast<std::int32_t>(k);
                k = 0;
            } else if (b <= k && b <= a) {
                // The row's last pixels end within this byte: the row is complete.
                if (black) byte |= bits_from(a, b);
                current()[position] = byte;
                const std::int64_t copies = 1 + std::int64_t{reader.repeat_count};
                if (copies > rows_left) return UnpackStatus::too_many_bits;
                const std::uint8_t* laid = current();
                for (std::int64_t c = 1; c < copies; ++c)
                    std::memcpy(out + static_cast<std::size_t>(row + c) * d, laid, d);
                row += static_cast<std::int32_t>(copies);
                rows_left -= copies;
                reader.repeat_count = 0;
                position = 0;
                byte = 0;
                a = 8;
                k -= b;
                b = w;
            } else {
                if (black) byte |= bits_from(a, a);
                current()[position++] = byte;
                byte = 0;
                k -= a;
                b -= a;
                a = 8;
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
        const std::optional<std::uint32_t> gap = read_packed_number(reader);
        if (!gap) break;  // no end mark: the rows still missing are copies, as the mark would give
        std::int64_t length = std::int64_t{reader.repeat_count} + 1;
        reader.repeat_count = 0;
        cursor += *gap;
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
