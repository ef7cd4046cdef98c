// What the three fax decoders share: the bit reader over the input window,
// the run reader (the modified Huffman codes of a run, make-up chains
// included), and the row writer. Internal to the decoders.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "g3_decoder.h"
#include "t4_codes.h"

namespace brenna {
namespace core {

// The read position of a line being decoded, held apart from the state so
// that it stays in registers while rows are written (row bytes may alias
// anything; a local copy they cannot): the bits ahead of it in a 64-bit
// buffer, the first in bit 0, at least 32 of them, and the window byte the
// buffer goes on with. The buffer's bits above those held are 0 or the bits
// that follow them, so that a refill may OR those bits in again.
struct Reader {
    const std::uint8_t* window;
    std::uint64_t buffer;
    unsigned held;
    std::size_t next_byte;
};

// Whether the machine keeps the lowest byte of a word first. Words of the
// data are read, and words of the row written, as explicit byte orders, so
// that the decoders work the same on machines of either order.
inline constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// The 4 bytes at p as a little-endian number: the first byte lowest.
inline std::uint64_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (!kLittleEndian) v = __builtin_bswap32(v);
    return v;
}

// The 8 bytes at p as a little-endian number.
inline std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (!kLittleEndian) v = __builtin_bswap64(v);
    return v;
}

// The 7 bytes from the read position's byte on are held (and the eighth's
// bits above them, not counted).
inline Reader reader_of(const DecoderState& s) {
    const std::uint8_t* w = s.window.get();
    return Reader{w, load64(w + s.position) >> s.bit, 56 - s.bit, s.position + 7};
}

inline void store(DecoderState& s, const Reader& r) {
    const std::size_t at = r.next_byte * 8 - r.held;
    s.position = at >> 3;
    s.bit = static_cast<unsigned>(at & 7);
}

inline unsigned next8(const Reader& r) { return static_cast<unsigned>(r.buffer & 0xFFu); }

// The next `count` bits (at most 32), the first in bit 0.
inline unsigned next_bits(const Reader& r, unsigned count) {
    return static_cast<unsigned>(r.buffer & ((std::uint64_t{1} << count) - 1));
}

// Brings the bits held back to at least 32.
inline void refill(Reader& r) {
    if (r.held < 32) {
        r.buffer |= load32(r.window + r.next_byte) << r.held;
        r.held += 32;
        r.next_byte += 4;
    }
}

// Brings the bits held to at least 56 without a test: the 8 bytes from the
// next byte go in above the bits held (where the buffer may hold some of the
// same bits already, which the OR keeps), and as many of them as fit whole
// are counted.
inline void refill56(Reader& r) {
    r.buffer |= load64(r.window + r.next_byte) << r.held;
    r.next_byte += (63 - r.held) >> 3;
    r.held |= 56;
}

inline void advance(Reader& r, unsigned bits) {
    r.buffer >>= bits;
    r.held -= bits;
    refill(r);
}

// Moves past `bits` bits and leaves the refill to the caller, who knows
// that enough bits are held for what it reads next.
inline void skip(Reader& r, unsigned bits) {
    r.buffer >>= bits;
    r.held -= bits;
}

// The next 8 bits at the read position, the first in bit 0.
inline unsigned next8(const DecoderState& s) {
    const std::uint8_t* p = s.window.get() + s.position;
    return ((p[0] | (unsigned{p[1]} << 8)) >> s.bit) & 0xFFu;
}

// The 8 bits that begin 4 bits after the read position.
inline unsigned next8_after4(const DecoderState& s) {
    const std::uint8_t* p = s.window.get() + s.position;
    return ((p[0] | (unsigned{p[1]} << 8) | (unsigned{p[2]} << 16)) >> (s.bit + 4)) & 0xFFu;
}

inline void advance(DecoderState& s, unsigned bits) {
    s.bit += bits;
    s.position += s.bit >> 3;
    s.bit &= 7;
}

// The bit `offset` bits after the read position (offset below 17).
inline bool bit_at(const DecoderState& s, unsigned offset) {
    const unsigned at = s.bit + offset;
    return ((s.window[s.position + (at >> 3)] >> (at & 7)) & 1u) != 0;
}

// Moves to the next byte boundary (nothing when already on one).
inline void align_to_byte(DecoderState& s) {
    if (s.bit != 0) {
        ++s.position;
        s.bit = 0;
    }
}

// Brings more data into the window (keeping a few bytes behind the read
// position). Nothing happens once the data has ended.
void fill(DecoderState& s);
// From a read position just after eight 0 bits: skips the 0 bytes that
// follow, moves to just after the first 1 bit, and tells whether the 11 bits
// before it are all 0 (an EOL, with any number of fill bits before it).
bool pass_eol(DecoderState& s);
// Finds the next EOL and moves past it. false: the data ended first.
bool find_eol(DecoderState& s);
// Whether an EOL, with any number of fill bits before it, begins at the read
// position and ends before the data end; if so, moves past it. The window is
// not refilled: the search stops at the data end.
bool pass_eol_here(DecoderState& s);
// An EOL as pass_eol_here finds it, or one of whose 0 bits one is flipped:
// moves past it.
bool pass_damaged_eol(DecoderState& s);
// Decodes a line again from the read position without keeping it (into the
// scratch row): whether its codes make exactly `width` pixels; if so, the
// read position is left just after them. Two-dimensional lines are decoded
// against the reference line.
bool reaches_width(DecoderState& s, int width, bool two_d);
// Whether an EOL without fill bits (eleven 0 bits and a 1) begins here.
inline bool eol_here(const DecoderState& s) { return next8(s) == 0 && next8_after4(s) == 0x80; }

enum class RunEnd { done, end_of_line, error, too_long };

// The row being made: its bytes, the next pixel's place, and (for the
// two-dimensional codings) the changing elements met so far.
struct Row {
    std::uint8_t* bytes;
    int pixel;
    int* changes = nullptr;
    int change_count = 0;
};

// Pixels the row buffer holds: nothing is drawn past it.
inline constexpr int kRowBufferPixels = static_cast<int>(kRowBufferSize) * 8;

// ORs the pixels of a word (64 or 32) into the row at `at`, the first in
// the most significant bit of `pixels` (8 or 4 row bytes, unaligned): the
// row's bytes are `pixels` as a big-endian number.
template <typename Word>
inline void or_pixels(std::uint8_t* at, Word pixels) {
    static_assert(std::is_same_v<Word, std::uint64_t> || std::is_same_v<Word, std::uint32_t>);
    Word v;
    std::memcpy(&v, at, sizeof v);
    if constexpr (kLittleEndian) {
        if constexpr (sizeof(Word) == 8)
            pixels = __builtin_bswap64(pixels);
        else
            pixels = __builtin_bswap32(pixels);
    }
    v |= pixels;
    std::memcpy(at, &v, sizeof v);
}

// The 8 row bytes at `at` as a big-endian number, and 4 or 8 row bytes
// written from one.
inline std::uint64_t load_pixels(const std::uint8_t* at) {
    std::uint64_t v;
    std::memcpy(&v, at, sizeof v);
    return kLittleEndian ? __builtin_bswap64(v) : v;
}
inline void store_pixels32(std::uint8_t* at, std::uint32_t pixels) {
    if constexpr (kLittleEndian) pixels = __builtin_bswap32(pixels);
    std::memcpy(at, &pixels, sizeof pixels);
}
inline void store_pixels(std::uint8_t* at, std::uint64_t pixels) {
    if constexpr (kLittleEndian) pixels = __builtin_bswap64(pixels);
    std::memcpy(at, &pixels, sizeof pixels);
}

// Draws `length` black pixels from the row position on and moves past them.
// The row was cleared and is drawn from left to right, so nothing right of
// the position is set yet and the run's places are ORed in, 64 at a time
// (the 8 bytes from the one that holds the run's last place are rewritten
// with what they hold). Near the buffer's end, where those 8 bytes would not
// fit, the run is drawn a byte at a time: whole bytes become FF, a partly
// covered byte gets its places set from the most significant free one down.
inline void put_black(Row& row, int length) {
    if (length <= 0) return;
    const int first = row.pixel;
    int last = first + length - 1;
    row.pixel = last + 1;
    if (last >= kRowBufferPixels) {
        last = kRowBufferPixels - 1;
        if (first > last) return;
    }
    std::uint8_t* b = row.bytes;
    int first_byte = first >> 3;
    const int last_byte = last >> 3;
    if (last_byte + 8 <= static_cast<int>(kRowBufferSize)) {
        unsigned from = static_cast<unsigned>(first & 7);
        unsigned left = static_cast<unsigned>(last - first + 1);
        while (left > 64 - from) {
            or_pixels(b + first_byte, ~std::uint64_t{0} >> from);
            left -= 64 - from;
            first_byte += 8;
            from = 0;
        }
        or_pixels(b + first_byte, (~std::uint64_t{0} << (64 - left)) >> from);
        return;
    }
    const auto head = static_cast<std::uint8_t>(0xFFu >> (first & 7));
    const auto tail = static_cast<std::uint8_t>(0xFFu << (7 - (last & 7)));
    if (first_byte == last_byte) {
        b[first_byte] |= static_cast<std::uint8_t>(head & tail);
    } else {
        b[first_byte] |= head;
        for (int k = first_byte + 1; k < last_byte; ++k) b[k] = 0xFF;
        b[last_byte] = tail;
    }
}

// Reads one code through the colour's table and moves past it; returns its
// run, or kEolMark for eight 0 bits.
// kRefill false: the bits are not refilled after it (at most 13 are taken).
template <bool kBlack, bool kRefill = true>
inline int read_code(Reader& s) {
    const CodeEntry e = kBlack ? kBlackDirect[next_bits(s, kBlackDirectBits)]
                               : kWhiteDirect[next_bits(s, kWhiteDirectBits)];
    if (kRefill)
        advance(s, static_cast<unsigned>(e.length));
    else
        skip(s, static_cast<unsigned>(e.length));
    return e.value;
}

inline constexpr int kLongestMakeUp = 2560;

// One run of a colour: a terminating code, or make-up codes and then the
// terminating code of the same colour. Make-up codes may follow each other
// only as T.4 chains them for runs of 2624 pixels or more: any number of
// 2560s, then at most one other make-up code. Any other pair of make-up codes
// is an error, and so is a chain longer than the widest line.
//
// A white make-up code (or chain) followed by EOL counts and ends the line; a
// black one followed by EOL is an error.
//
// kRefill false: the bits held are not refilled after a terminating code,
// which the caller does; a white terminating code (8 bits at most) and the
// black code after it (13 at most) fit into the 32 bits held before them.
template <bool kBlack, bool kRefill = true>
inline RunEnd read_run(Reader& s, Row& row) {
    const int run = read_code<kBlack, kRefill>(s);
    if (run < kFirstMakeUp) {
        if (kBlack)
            put_black(row, run);
        else
            row.pixel += run;  // the row was cleared: white only moves the position
        return RunEnd::done;
    }
    if (!kRefill) refill(s);
    if (run == kEolMark) return RunEnd::end_of_line;
    int total = run;
    int last = run;
    for (;;) {
        const int next = read_code<kBlack>(s);
        if (next < kFirstMakeUp) {
            total += next;
            break;
        }
        if (next == kEolMark) {
            if (kBlack) return RunEnd::error;
            row.pixel += total;
            return RunEnd::end_of_line;
        }
        if (last != kLongestMakeUp) return RunEnd::error;
        total += next;
        last = next;
        if (total > kMaxLineWidth) return RunEnd::too_long;
    }
    if (kBlack)
        put_black(row, total);
    else
        row.pixel += total;
    return RunEnd::done;
}

// Keeps the row position as a changing element (the two-dimensional codings).
inline void note_change(Row& row) {
    if (row.change_count < kMaxChanges) row.changes[row.change_count++] = row.pixel;
}

// Keeps the first `count` changing elements of the line just decoded as the
// reference for the next line.
inline void keep_reference(DecoderState& s, int count) {
    if (count < 0) count = 0;
    s.current.swap(s.reference);
    s.reference_count = count;
}

}  // namespace core

// Results of the line decoders.
inline LineResult line_of(int pixels) { return {LineStatus::line, pixels}; }
// A fault after `pixels` pixels of a line of `width`: the row holds them, and
// is white after them (nothing right of the row position is drawn).
inline LineResult fault(LineStatus status, int pixels, int width) {
    return {status, pixels < 0 ? 0 : pixels > width ? width : pixels};
}

// The two-dimensional lines and the lines without EOLs of their own
// (two_d_decoder.cpp).
LineResult decode_two_d_line(DecoderState& s, std::uint8_t* row, int width);
LineResult decode_t6_line(DecoderState& s, std::uint8_t* row, int width);
LineResult decode_rle_line(DecoderState& s, std::uint8_t* row, int width);
LineResult decode_no_eol_line(DecoderState& s, std::uint8_t* row, int width);
int skip_two_d_page(DecoderState& s);

}  // namespace brenna
