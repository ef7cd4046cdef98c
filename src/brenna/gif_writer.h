// The monochrome GIF87a writer of brenna -g: one two-colour image a page,
// white (index 0) and black (index 1), LZW-coded with the minimum code size 2.
//
// The encoder is built in three layers, innermost last:
//   GifSubBlocks  collects data bytes and writes each full run of 254 as a
//                 sub-block (length byte FE, then the bytes);
//   GifCodePacker puts variable-width codes into those bytes, least
//                 significant bit first (GIF's packing order);
//   GifWriter     the LZW over pixels of one bit: its string table holds two
//                 successor codes per code (one for pixel 0, one for pixel 1),
//                 so following a string is one array access, no hashing.
//                 Beside it, two tables let it take many pixels a step: one
//                 of the longest string that each run of 12 pixels begins
//                 with (every string after the first begins as one pixel at
//                 a known place, so mostly a string is one lookup), and one
//                 of the strings 8 or 64 white pixels on. Each string is
//                 entered in them when it is made, so they stay exact, and
//                 the codes are those of the one-pixel-a-step encoder.
// Everything is fixed (the 30-byte head, the 254-byte sub-blocks, the clear
// code written at once when the table is full), so the same rows always give
// the same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace brenna {

// The sub-block layer: 254 data bytes a full sub-block (not 255).
class GifSubBlocks {
public:
    static constexpr std::size_t kFullBlock = 254;

    void reset(std::FILE* file) {
        file_ = file;
        count_ = 0;
    }
    // Adds one data byte; when it completes 254 bytes the sub-block is
    // written. false: the 254 data bytes were not all written (the result of
    // the length byte's write is not looked at).
    bool put(std::uint8_t byte) { return put_bytes(byte, 1); }
    // Adds the first `count` (0 to 2) bytes of `bytes`, the first in the
    // lowest 8 bits, as put() adds them one by one. (All 8 bytes are
    // stored, past the data, so that no branch asks how many.)
    bool put_bytes(std::uint64_t bytes, std::size_t count) {
        if constexpr (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) bytes = __builtin_bswap64(bytes);
        std::memcpy(bytes_.data() + count_, &bytes, sizeof bytes);
        count_ += count;
        return count_ < kFullBlock || write_full();
    }
    // Writes what is left as one short sub-block, if anything is (results
    // ignored), and empties the buffer.
    void flush_rest();
    std::size_t size() const { return count_; }

private:
    friend class GifWriter;
    bool write_full();

    std::FILE* file_ = nullptr;
    // A full sub-block, and room for the bytes stored past it.
    std::array<std::uint8_t, kFullBlock + 8> bytes_{};
    std::size_t count_ = 0;
};

// The code packer: codes of 3 to 12 bits, each from its least significant
// bit, filling every byte from its least significant free bit upward.
class GifCodePacker {
public:
    void reset(std::FILE* file) {
        blocks_.reset(file);
        bits_ = 0;
        bit_count_ = 0;
    }
    // false: a full sub-block was not written.
    bool put(unsigned code, unsigned width) {
        bits_ |= std::uint64_t{code} << bit_count_;
        bit_count_ += width;
        const unsigned whole = bit_count_ >> 3;  // at most 2: 7 + 12 bits
        const bool ok = blocks_.put_bytes(bits_, whole);
        bits_ >>= 8 * whole;
        bit_count_ &= 7;
        return ok;
    }
    // Completes a pending byte (its unused bits 0) and writes the last,
    // short sub-block (results ignored).
    void flush();

private:
    friend class GifWriter;  // its loop of strings keeps the pending bits in registers
    GifSubBlocks blocks_;
    std::uint64_t bits_ = 0;     // pending bits, the oldest lowest
    unsigned bit_count_ = 0;     // 0 to 7 between calls
};

class GifWriter {
public:
    GifWriter();

    // Writes the 30-byte head at the stream's current write position, then
    // resets the encoder and puts the clear code into the block buffer.
    // `width` is the line width in pixels; the image is that width rounded
    // up to whole bytes. false: the head was not written.
    bool gif_begin(std::FILE* file, std::uint16_t width, std::uint16_t height);
    // Encodes byte_count x 8 pixels of the row (1 = black), all 8 bits of
    // every byte, most significant first; the caller keeps the bits past the
    // line width 0. false: a full sub-block was not written.
    bool gif_put_row(const std::uint8_t* row, std::size_t byte_count);
    // Finishes the image data, writes the block terminator and the trailer
    // (results ignored).
    void gif_end();

    // The head: signature, screen descriptor, the two colours, image descriptor, code size.
    static constexpr std::size_t kHeadSize = 30;
    // The widest image the 16-bit head can name: the largest multiple of 8.
    static constexpr std::uint16_t kMaxImageWidth = 0xFFF8;

private:
    static constexpr int kClearCode = 4;
    static constexpr int kEndCode = 5;
    static constexpr int kFirstStringCode = 6;
    static constexpr int kTableSize = 4096;
    static constexpr unsigned kFirstWidth = 3;
    static constexpr int kFirstLimit = 8;
    static constexpr std::int16_t kNone = -1;
    // The successor that no string has: a node of its own, whose successors
    // are itself again, so that several steps can be taken before looking.
    static constexpr std::int16_t kDead = kTableSize;

    // The empty string, as a node of the table: its successors are fixed
    // at code 0 (pixel 0) and code 1 (pixel 1). Code 2 (a colour index that
    // never occurs) is never written, so its table entries serve.
    static constexpr std::int16_t kRoot = 2;
    // How many pixels from the start of a string prefix_ looks at.
    static constexpr unsigned kPrefixBits = 12;
    static constexpr std::size_t kPrefixSize = std::size_t{1} << kPrefixBits;

    void reset_table();
    // The four pixels of `nibble` (the first in bit 3) from the current
    // string on: followed, when the string four pixels on exists (returns
    // 4); else the current string follows `k` of them (0 to 3), found
    // without a branch, and the string so reached is written (returns k + 1,
    // the pixels after the (k + 1)th left). 0: a full sub-block was not
    // written.
    int put_four(unsigned nibble) {
        const std::int16_t s0 = current_;
        const std::int16_t s1 = successor(static_cast<std::size_t>(s0), (nibble >> 3) & 1u);
        const std::int16_t s2 = successor(static_cast<std::size_t>(s1), (nibble >> 2) & 1u);
        const std::int16_t s3 = successor(static_cast<std::size_t>(s2), (nibble >> 1) & 1u);
        const std::int16_t s4 = successor(static_cast<std::size_t>(s3), nibble & 1u);
        if (s4 != kDead) {
            current_ = s4;
            return 4;
        }
        const int k = (s1 != kDead) + (s2 != kDead) + (s3 != kDead);
        current_ = k == 0 ? s0 : k == 1 ? s1 : k == 2 ? s2 : s3;
        return add_string((nibble >> (3 - k)) & 1u) ? k + 1 : 0;
    }
    // The pixels in bits `top` down to 0 of `bits`, one at a time.
    bool put_bits(unsigned bits, int top) {
        for (int bit = top; bit >= 0; --bit)
            if (!step((bits >> bit) & 1u)) return false;
        return true;
    }
    // One LZW step for `pixel`.
    bool step(unsigned pixel) {
        const std::int16_t next = successor(static_cast<std::size_t>(current_), pixel);
        if (next == kDead) return add_string(pixel);
        current_ = next;
        return true;
    }
    // Writes the current string's code, makes its successor for `pixel` (or
    // clears the full table) and starts the next string with `pixel`.
    bool add_string(unsigned pixel) {
        const unsigned first = first_[static_cast<std::size_t>(current_)];
        const bool counted = first != 0 && first < (1u << kPrefixBits);
        return make_string(pixel, counted ? (first << 1) | pixel : 0u);
    }
    // add_string with the new string's first_ (see there).
    bool make_string(unsigned pixel, unsigned first);
    // Enters the string `code`, the string `current` and then `pixel`, with
    // the pixels `first`, in the tables but prefix_.
    void enter_string(std::size_t current, std::int16_t code, unsigned pixel, unsigned first);
    // enter_string for a new string of kPrefixBits pixels or fewer (`first`
    // not 0).
    void enter_short(std::size_t current, std::size_t code, unsigned pixel, unsigned first) {
        successor(current, pixel) = static_cast<std::int16_t>(code);
        set_successors(code, kDead, kDead);
        white_jumps_[code] = {kNone, kNone};
        first_[code] = static_cast<std::uint16_t>(first);
        // Its last 8 pixels white: 8 to kPrefixBits of them.
        if ((first & 0xFFu) == 0) enter_short_white_tail(code, first);
    }
    // The white jump to the short string `code`, whose last 8 pixels or
    // more are white, from the string without its last 8.
    void enter_short_white_tail(std::size_t code, unsigned first);
    // The string of the pixels `first` (after its marker bit), from the root
    // along the successors (it is in the table when any string longer is).
    std::int16_t short_string(unsigned first) const {
        std::int16_t s = kRoot;
        for (int bit = 30 - __builtin_clz(first); bit >= 0; --bit)
            s = successor(static_cast<std::size_t>(s), (first >> bit) & 1u);
        return s;
    }
    // Sets the 2^shift entries of prefix_ whose first kPrefixBits - shift
    // pixels are those of entry `within` to `entry`.
    void fill_prefix(std::size_t within, unsigned shift, unsigned entry);
    // Writes the strings that begin at `at` and after, a lookup each, while
    // each is shorter than kPrefixBits and the row holds kPrefixBits pixels
    // from its start. The string begun after the last one written is then
    // the current string, taken up to one pixel, or kPrefixBits when it is
    // that long; `at` is moved past them. false: a full sub-block was not
    // written.
    bool put_fresh(std::size_t& at, std::size_t end);
    // The LZW steps for `run` white pixels (fax pages are mostly white):
    // along the current string's white path (its white successors, and
    // theirs) 64 or 8 pixels are one step.
    bool put_white(int run);
    // The white pixels from bit `from` of the row copy on, up to the first
    // black pixel or bit `end`.
    int white_run(std::size_t from, std::size_t end) const;

    std::FILE* file_ = nullptr;
    GifCodePacker packer_;
    // successors_[2 * code + pixel]: the code of the string extended by
    // pixel, or kDead; and the dead node's.
    std::int16_t& successor(std::size_t code, unsigned pixel) { return successors_[2 * code + pixel]; }
    std::int16_t successor(std::size_t code, unsigned pixel) const { return successors_[2 * code + pixel]; }
    void set_successors(std::size_t code, std::int16_t white, std::int16_t black) {
        const std::int16_t both[2] = {white, black};
        std::memcpy(&successors_[2 * code], both, sizeof both);
    }
    std::array<std::int16_t, 2 * (kTableSize + 1)> successors_{};
    // A string not found ends a code, and the next string begins as one of
    // the one-pixel strings, at a known place of the row: from there the
    // next kPrefixBits pixels (the first highest) name, in prefix_, the
    // longest string of the table that they begin with, as its code times 16
    // plus the pixels of the kPrefixBits that come after it (kPrefixBits
    // less its length: 0 to kPrefixBits - 1). A string of kPrefixBits pixels or
    // fewer is entered when it is made, in the entries whose pixels begin
    // with it (which had its parent there), so prefix_ stays exact. first_
    // holds each string's pixels after a marker bit (1, then the pixels, the
    // first highest), or 0 for a string longer than kPrefixBits.
    alignas(16) std::array<std::uint16_t, kPrefixSize> prefix_{};
    std::array<std::uint16_t, kTableSize> first_{};
    // white_jumps_[code][0 / 1]: the string 8 / 64 white pixels on, or kNone;
    // set in the string without the last 8 (64) pixels of one made with a
    // white tail that long. A string is the jump of exactly one other, so
    // the entries stay right until the table is cleared.
    std::array<std::array<std::int16_t, 2>, kTableSize> white_jumps_{};
    // For each string longer than kPrefixBits pixels: how many of its last
    // pixels are white, and the string without them (itself when the tail
    // is empty); when the tail begins in a string of kPrefixBits pixels,
    // that string plus kShortBefore instead, the string without the tail
    // being found from its pixels only when it is needed (string_before).
    // A string of kPrefixBits pixels or fewer (first_ not 0) has both in
    // its pixels and no entry here. For every string with a white tail of 8
    // (64) pixels or more: the string without its last 8 (64) pixels.
    struct Tail {
        std::int16_t length;
        std::int16_t before;
    };
    static constexpr std::int16_t kShortBefore = 0x4000;
    std::array<Tail, kTableSize> tails_{};
    // The string without a tail, from a `before` of tails_.
    std::int16_t string_before(std::int16_t before) const;
    std::array<std::int16_t, kTableSize> back8_{};
    std::array<std::int16_t, kTableSize> back64_{};
    // The row being encoded, copied with 8 zero bytes after it, so that
    // 64 pixels can be loaded from any byte of it.
    std::vector<std::uint8_t> row_;
    std::int16_t current_ = kNone;   // the current string's code, kNone when empty
    int next_code_ = kFirstStringCode;
    unsigned code_width_ = kFirstWidth;
    int width_limit_ = kFirstLimit;
};

// Both texts end with their line end ("\n"), ready for std::fputs.
extern const char kGifWriteError[];   // "Can't write the monochrome GIF file.\n"
extern const char kGifCreditLine[];   // the one-line credit that -g prints on standard output

}  // namespace brenna
