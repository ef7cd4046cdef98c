#include "gif_writer.h"

#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "common/files.h"

namespace brenna {

const char kGifWriteError[] = "Can't write the monochrome GIF file.\n";
const char kGifCreditLine[] =
    "Monochrome GIF87a encoder: LZW over a two-branch successor table.\n";

// ---- sub-blocks -----------------------------------------------------------

bool GifSubBlocks::write_full() {
    // What came after the 254th byte begins the next sub-block.
    const std::size_t after = count_ - kFullBlock;
    bool ok = false;
    if (file_ != nullptr) {
        std::fputc(static_cast<int>(kFullBlock), file_);
        ok = common::write_all(file_, bytes_.data(), kFullBlock);
    }
    std::memmove(bytes_.data(), bytes_.data() + kFullBlock, after);
    count_ = after;
    return ok;
}

void GifSubBlocks::flush_rest() {
    if (count_ > 0 && file_ != nullptr) {
        std::fputc(static_cast<int>(count_), file_);
        common::write_all(file_, bytes_.data(), count_);
    }
    count_ = 0;
}

// ---- code packer ----------------------------------------------------------

void GifCodePacker::flush() {
    if (bit_count_ > 0) blocks_.put(static_cast<std::uint8_t>(bits_));
    bits_ = 0;
    bit_count_ = 0;
    blocks_.flush_rest();
}

// ---- LZW ------------------------------------------------------------------

GifWriter::GifWriter() {
    successors_.fill(kDead);
    for (auto& jumps : white_jumps_) jumps = {kNone, kNone};
    // The one-pixel strings extend the empty string.
    set_successors(kRoot, 0, 1);
    first_[0] = 2;
    first_[1] = 3;
    reset_table();
}

void GifWriter::reset_table() {
    // Codes 0 and 1 are the one-pixel strings; 2 and 3 (unused colours), the
    // clear and the end code never become the current string.
    set_successors(0, kDead, kDead);
    set_successors(1, kDead, kDead);
    // Every run of pixels begins with one of the one-pixel strings, and with
    // no longer one.
    std::fill(prefix_.begin(), prefix_.begin() + kPrefixSize / 2, std::uint16_t{0 << 4 | (kPrefixBits - 1)});
    std::fill(prefix_.begin() + kPrefixSize / 2, prefix_.end(), std::uint16_t{1 << 4 | (kPrefixBits - 1)});
    white_jumps_[0] = white_jumps_[1] = white_jumps_[kRoot] = {kNone, kNone};
    next_code_ = kFirstStringCode;
    code_width_ = kFirstWidth;
    width_limit_ = kFirstLimit;
}

bool GifWriter::gif_begin(std::FILE* file, std::uint16_t width, std::uint16_t height) {
    const std::uint32_t image_width =
        std::min<std::uint32_t>(8u * ((static_cast<std::uint32_t>(width) + 7u) / 8u), kMaxImageWidth);

    std::uint8_t head[kHeadSize] = {
        'G', 'I', 'F', '8', '7', 'a',
        0, 0, 0, 0,              // logical screen width and height
        0xF0,                    // global colour table of 2 entries, 8-bit resolution
        0,                       // background colour index
        0,                       // pixel aspect ratio
        0xFF, 0xFF, 0xFF,        // colour 0: white
        0x00, 0x00, 0x00,        // colour 1: black
        0x2C,                    // image separator
        0, 0, 0, 0,              // image left and top
        0, 0, 0, 0,              // image width and height
        0x00,                    // no local colour table, not interlaced
        2,                       // LZW minimum code size
    };
    common::put_le16(head + 6, static_cast<std::uint16_t>(image_width));
    common::put_le16(head + 8, height);
    common::put_le16(head + 24, static_cast<std::uint16_t>(image_width));
    common::put_le16(head + 26, height);

    file_ = file;
    const bool written = file != nullptr && common::write_all(file, head, kHeadSize);

    packer_.reset(file);
    reset_table();
    current_ = kNone;
    packer_.put(kClearCode, code_width_);  // 3 bits: never completes a sub-block
    return written;
}

namespace {

// 8 entries of prefix_, 16 bytes, the first at the lowest address (on any
// byte order).
using Lanes = std::uint16_t __attribute__((vector_size(16)));

// kLaneMasks.lanes[shift][lane]: all ones in the 2^shift lanes of 8 that
// have the same lane number as `lane` but for its lowest `shift` bits (those
// of the aligned group of 2^shift lanes that holds it), the others 0.
struct LaneMasks {
    std::uint16_t lanes[4][8][8];
};
constexpr LaneMasks make_lane_masks() {
    LaneMasks masks{};
    for (unsigned shift = 0; shift < 4; ++shift)
        for (unsigned within = 0; within < 8; ++within)
            for (unsigned lane = 0; lane < 8; ++lane)
                masks.lanes[shift][within][lane] = (lane >> shift) == (within >> shift) ? 0xFFFF : 0;
    return masks;
}
constexpr LaneMasks kLaneMasks = make_lane_masks();

}  // namespace

inline void GifWriter::fill_prefix(std::size_t within, unsigned shift, unsigned entry_value) {
    const auto entry = static_cast<std::uint16_t>(entry_value);
    const Lanes entries = {entry, entry, entry, entry, entry, entry, entry, entry};
    if (shift <= 3) {
        // Within the block of 8 entries that holds `within`: no loop.
        std::uint16_t* const at = prefix_.data() + (within & ~std::size_t{7});
        Lanes block, mask;
        std::memcpy(&block, at, sizeof block);
        std::memcpy(&mask, kLaneMasks.lanes[shift][within & 7], sizeof mask);
        block ^= (block ^ entries) & mask;
        std::memcpy(at, &block, sizeof block);
        return;
    }
    std::uint16_t* at = prefix_.data() + (within >> shift << shift);
    // Two blocks a step: 16 entries or more.
    for (std::size_t count = std::size_t{1} << shift; count > 0; count -= 16, at += 16) {
        std::memcpy(at, &entries, sizeof entries);
        std::memcpy(at + 8, &entries, sizeof entries);
    }
}

std::int16_t GifWriter::string_before(std::int16_t before) const {
    if ((before & kShortBefore) == 0) return before;
    // The short string's pixels without its white tail.
    const unsigned first = first_[static_cast<std::size_t>(before & ~kShortBefore)];
    return short_string(first >> __builtin_ctz(first));
}

void GifWriter::enter_short_white_tail(std::size_t code, unsigned first) {
    const std::int16_t back8 = short_string(first >> 8);
    back8_[code] = back8;
    white_jumps_[static_cast<std::size_t>(back8)][0] = static_cast<std::int16_t>(code);
}

__attribute__((always_inline)) inline void GifWriter::enter_string(std::size_t current, std::int16_t code, unsigned pixel, unsigned first) {
    const auto made = static_cast<std::size_t>(code);
    if (first != 0) {
        enter_short(current, made, pixel, first);
        return;
    }
    successor(current, pixel) = code;
    set_successors(made, kDead, kDead);
    white_jumps_[made] = {kNone, kNone};
    first_[made] = 0;
    // The white tail: one longer, or none (the new string itself is then
    // the one without it). No branch on the pixel, which noise makes
    // unforeseeable. A current string of kPrefixBits pixels has its tail in
    // its pixels, and the string without it is named through it.
    Tail from = tails_[current];
    const unsigned current_first = first_[current];
    if (__builtin_expect(current_first != 0, 0)) {
        from = {static_cast<std::int16_t>(__builtin_ctz(current_first)),
                static_cast<std::int16_t>(current | kShortBefore)};
    }
    const int white = -static_cast<int>(pixel ^ 1u);  // all ones or 0
    const auto tail = static_cast<std::int16_t>((from.length + 1) & white);
    const auto before = static_cast<std::int16_t>(code ^ ((code ^ from.before) & white));
    tails_[made] = {tail, before};
    if (tail >= 8) {
        // The string 8 (64) pixels back is the one without the tail when the
        // tail is that long, and otherwise the current string's 8 (64) pixels
        // back, one white pixel on.
        const std::int16_t back8 =
            tail == 8 ? string_before(from.before) : successor(static_cast<std::size_t>(back8_[current]), 0);
        back8_[made] = back8;
        white_jumps_[static_cast<std::size_t>(back8)][0] = code;
        if (tail >= 64) {
            const std::int16_t back64 =
                tail == 64 ? string_before(from.before) : successor(static_cast<std::size_t>(back64_[current]), 0);
            back64_[made] = back64;
            white_jumps_[static_cast<std::size_t>(back64)][1] = code;
        }
    }
}

bool GifWriter::make_string(unsigned pixel, unsigned first) {
    bool ok = packer_.put(static_cast<unsigned>(current_), code_width_);
    if (next_code_ < kTableSize) {
        const auto code = static_cast<std::int16_t>(next_code_);
        enter_string(static_cast<std::size_t>(current_), code, pixel, first);
        if (first != 0) {
            // The entries whose pixels begin with the new string's.
            const unsigned length = 31u - static_cast<unsigned>(__builtin_clz(first));
            const unsigned shift = kPrefixBits - length;
            fill_prefix((std::size_t{first} << shift) & (kPrefixSize - 1), shift,
                        static_cast<std::uint16_t>(static_cast<unsigned>(code) << 4 | shift));
        }
        if (next_code_ == width_limit_) {
            // The code that reaches the limit has been written in the old width.
            ++code_width_;
            width_limit_ *= 2;
        }
        ++next_code_;
    } else {
        // The table is full: the clear code at once, in the full width.
        ok = packer_.put(kClearCode, code_width_) && ok;
        reset_table();
    }
    current_ = static_cast<std::int16_t>(pixel);
    return ok;
}

bool GifWriter::put_white(int run) {
    std::int16_t s = current_;
    for (;;) {
        // Along the string's white path: 64 and 8 pixels a step where the
        // strings that far on are there (once one is not, no later one is).
        for (std::int16_t t; run >= 64 && (t = white_jumps_[static_cast<std::size_t>(s)][1]) != kNone; run -= 64) s = t;
        for (std::int16_t t; run >= 8 && (t = white_jumps_[static_cast<std::size_t>(s)][0]) != kNone; run -= 8) s = t;
        for (std::int16_t t; run > 0 && (t = successor(static_cast<std::size_t>(s), 0)) != kDead; --run) s = t;
        if (run == 0) break;
        // At the path's end: its string is written and extended. (The
        // pixels after a failed write are not looked at.)
        current_ = s;
        if (!add_string(0)) return false;
        s = current_;
        --run;
    }
    current_ = s;
    return true;
}

namespace {

// The 64 pixels from byte `at` on, the first in the most significant bit.
inline std::uint64_t load_pixels(const std::uint8_t* at) {
    std::uint64_t v;
    std::memcpy(&v, at, sizeof v);
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) v = __builtin_bswap64(v);
    return v;
}

}  // namespace

int GifWriter::white_run(std::size_t from, std::size_t end) const {
    std::size_t at = from;
    while (at < end) {
        const std::uint64_t pixels = load_pixels(row_.data() + (at >> 3)) << (at & 7);
        if (pixels != 0) {
            at += static_cast<std::size_t>(__builtin_clzll(pixels));
            break;
        }
        at += 64 - (at & 7);
    }
    return static_cast<int>(std::min(at, end) - from);
}

bool GifWriter::put_fresh(std::size_t& place, std::size_t end) {
    // Mostly a string is written a time, and this is the loop that noise
    // spends its time in: the packer's and the table's counts are kept
    // here, and stored back at the end.
    GifSubBlocks& blocks = packer_.blocks_;
    std::uint64_t bits = packer_.bits_;
    unsigned bit_count = packer_.bit_count_;
    std::uint8_t* const block = blocks.bytes_.data();
    std::uint8_t* out = block + blocks.count_;
    std::size_t next = static_cast<std::size_t>(next_code_);
    unsigned width = code_width_;
    bool ok = true;
    std::size_t at = place;
    // The places with kPrefixBits pixels from them are those before
    // `limit`; after a failed write none (the pixels after the string
    // written then are not looked at).
    std::size_t limit = end >= kPrefixBits ? end - kPrefixBits + 1 : 0;
    // GifCodePacker::put and GifSubBlocks::put_bytes, on the counts here.
    const auto put = [&](unsigned code) {
        bits |= std::uint64_t{code} << bit_count;
        bit_count += width;
        std::uint64_t stored = bits;
        if constexpr (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) stored = __builtin_bswap64(stored);
        std::memcpy(out, &stored, sizeof stored);
        out += bit_count >> 3;
        bits >>= bit_count & ~7u;
        bit_count &= 7;
        if (__builtin_expect(out >= block + GifSubBlocks::kFullBlock, 0)) {
            blocks.count_ = static_cast<std::size_t>(out - block);
            if (!blocks.write_full()) {
                ok = false;
                limit = 0;
            }
            out = block + blocks.count_;
        }
    };
    // After the code of a string is written: false when it filled the
    // table, which is then cleared (the clear code at once, in the full
    // width), else the code width for the string to be made. The width
    // limits are the powers of 2 that the next code reaches.
    const auto room = [&]() {
        if (__builtin_expect((next & (next - 1)) != 0, 1)) return true;
        if (next == kTableSize) {
            put(kClearCode);
            reset_table();
            next = static_cast<std::size_t>(next_code_);
            width = code_width_;
            return false;
        }
        // The code that reaches the limit has been written in the old width.
        ++width;
        return true;
    };
    const std::uint8_t* const row = row_.data();
    bool begun = false;
    // The 57 pixels or more from `at` on, the first highest: the next
    // string's kPrefixBits pixels are taken from them, while the row is
    // loaded again at the string's end for the string after, so that the
    // lookups do not wait for the loads.
    const auto window_at = [row](std::size_t from) { return load_pixels(row + (from >> 3)) << (from & 7); };
    std::uint64_t window = window_at(at);
    auto pixels = static_cast<std::size_t>(window >> (64 - kPrefixBits));
    while (at < limit) {
        const unsigned entry = prefix_[pixels];
        const unsigned rest = entry & 15u;
        unsigned code = entry >> 4;
        if (__builtin_expect(rest != 0, 1)) {
            // The pixel after the string ends it. With a marker bit and the
            // string's pixels, it is the new string's first_; the entries
            // whose pixels begin with the new string's are the 2^shift
            // around `pixels`.
            const unsigned shift = rest - 1;
            const auto first = static_cast<unsigned>((pixels | std::size_t{1} << kPrefixBits) >> shift);
            put(code);
            if (room()) {
                enter_short(code, next, first & 1u, first);
                fill_prefix(pixels, shift, static_cast<unsigned>(next << 4 | shift));
                ++next;
            }
            const unsigned length = kPrefixBits - rest;
            at += length;
            pixels = static_cast<std::size_t>((window << length) >> (64 - kPrefixBits));
            window = window_at(at);
            continue;
        }
        // The string may go on: through the successors, a pixel a step,
        // when one of the next 8 pixels is black (else a white run may
        // follow, which put_white takes faster) and they lie in the row.
        const std::size_t on = at + kPrefixBits;
        std::uint64_t ahead = load_pixels(row + (on >> 3)) << (on & 7);
        unsigned taken = 0;
        if (end - on >= 8 && (ahead >> 56) != 0) {
            for (; taken < 8; ++taken, ahead <<= 1) {
                const std::int16_t longer = successor(code, ahead >> 63);
                if (longer == kDead) break;
                code = static_cast<unsigned>(longer);
            }
        }
        if (taken == 8 || (ahead >> 56) == 0 || end - on < 8) {
            at = on + taken;
            current_ = static_cast<std::int16_t>(code);
            begun = true;
            break;
        }
        at = on + taken;
        window = window_at(at);
        pixels = static_cast<std::size_t>(window >> (64 - kPrefixBits));
        put(code);
        if (!room()) continue;
        enter_string(code, static_cast<std::int16_t>(next), static_cast<unsigned>(ahead >> 63), 0);
        ++next;
    }
    packer_.bits_ = bits;
    packer_.bit_count_ = bit_count;
    blocks.count_ = static_cast<std::size_t>(out - block);
    next_code_ = static_cast<int>(next);
    code_width_ = width;
    width_limit_ = 1 << width;
    if (!begun) {
        // Near the row end (or after a failed write): the string's first pixel.
        current_ = static_cast<std::int16_t>((row[at >> 3] >> (7 - (at & 7))) & 1u);
        ++at;
    }
    place = at;
    return ok;
}

bool GifWriter::gif_put_row(const std::uint8_t* row, std::size_t byte_count) {
    if (byte_count == 0) return true;
    if (row_.size() < byte_count + 8) row_.resize(byte_count + 8);
    std::memcpy(row_.data(), row, byte_count);
    std::memset(row_.data() + byte_count, 0, 8);
    const std::size_t end = byte_count * 8;
    std::size_t at = 0;
    // An image begins with a string at its first pixel; a row after the
    // first, inside the current string.
    if (current_ == kNone && !put_fresh(at, end)) return false;
    // Four pixels a step, white runs apart; the strings begun after each
    // one written are taken a lookup each (put_fresh).
    while (at < end) {
        const std::uint64_t pixels = load_pixels(row_.data() + (at >> 3)) << (at & 7);
        if ((pixels >> 56) == 0) {
            // Eight white pixels or more (or the white row end).
            const int run = white_run(at, end);
            if (!put_white(run)) return false;
            at += static_cast<std::size_t>(run);
            continue;
        }
        if (end - at < 4) {
            const std::size_t count = end - at;
            return put_bits(static_cast<unsigned>(pixels >> (64 - count)), static_cast<int>(count) - 1);
        }
        const int taken = put_four(static_cast<unsigned>(pixels >> 60));
        if (taken == 0) return false;
        at += static_cast<std::size_t>(taken);
        if (current_ < kRoot) {
            // A string was written, and the next begins with the last pixel
            // taken (a string four pixels on has five or more).
            --at;
            if (!put_fresh(at, end)) return false;
        }
    }
    return true;
}

void GifWriter::gif_end() {
    if (file_ == nullptr) return;
    // Both codes in the width that holds now: nothing is made between them,
    // also when the next free code has just reached the width limit. A
    // reader counts its table up to the limit there and takes the end code
    // one bit wider; the extra bit it reads is the zero padding of the last
    // byte, or it meets the end of the data, which readers take as the end.
    if (current_ != kNone) packer_.put(static_cast<unsigned>(current_), code_width_);
    packer_.put(kEndCode, code_width_);
    packer_.flush();
    std::fputc(0x00, file_);  // block terminator
    std::fputc(0x3B, file_);  // trailer
    current_ = kNone;
}

}  // namespace brenna
