// Decoding the packet of one glyph back into its bitmap: raw bitmaps,
// run-length packets, expanded packets, and the unpadded bitmaps of the huge
// format. The decoders trust nothing in the packet: they read only the bytes
// they are given, write only the g bytes of the output, and every loop ends
// within the glyph or at the end of the data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "fontfile/glyph.h"

namespace sorbel {

using fontfile::GlyphGeometry;

// Placed right after an expanded packet: read from the end of the packet, its
// nybbles begin a packed number of at least 15790093, a gap beyond any glyph,
// which copies out every row still missing. Its last two bytes are the two
// that this number's reading may take past the mark itself.
constexpr std::array<std::uint8_t, 6> kEndMark{0x00, 0x00, 0x0F, 0x0F, 0x00, 0x00};

enum class NybbleMode : std::uint8_t {
    runs,      // prefix 15: a repeat count of 1
    expanded,  // prefix 15: the saved length again
};

// Reads nybbles, high half first, from `size` bytes.
class NybbleReader {
public:
    NybbleReader(const std::uint8_t* data, std::size_t size, int dyn_f, NybbleMode mode)
        : data_(data), size_(size), dyn_f_(dyn_f), mode_(mode) {}

    // The next nybble, or nothing at the end of the data.
    std::optional<std::uint8_t> next() {
        if (position_ >= 2 * size_) return std::nullopt;
        const std::uint8_t byte = data_[position_ / 2];
        const std::uint8_t n = (position_ % 2 == 0) ? static_cast<std::uint8_t>(byte >> 4) : byte & 0x0F;
        ++position_;
        return n;
    }

    int dyn_f() const { return dyn_f_; }
    NybbleMode mode() const { return mode_; }
    std::size_t position() const { return position_; }  // in nybbles

    // Set by the prefixes 14 and 15 of read_packed_number; the run-length
    // decoding takes it as the rows to repeat, the expanded decoding as the
    // length count, and each clears it when it has used it.
    std::uint32_t repeat_count = 0;
    std::uint32_t saved_length = 0;

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
    int dyn_f_;
    NybbleMode mode_;
};

// The next packed number with the reader's dyn_f (0 to 13). Prefixes before
// it are consumed: 14 and a packed number set the repeat count and the saved
// length; 15 sets the repeat count to 1 (run-length mode) or to the saved
// length (expanded mode). Nothing when the data ends first. Numbers too big
// for 32 bits read as 0xFFFFFFFF, larger than any glyph.
std::optional<std::uint32_t> read_packed_number(NybbleReader& reader);

enum class UnpackStatus : std::uint8_t {
    ok,
    too_many_bits,  // the packet codes more pixels or rows than the glyph has
    cut_short,      // the data ends before the glyph is complete
};

// Run-length packet (`size` bytes at `packet`) into the g bytes at `out`.
UnpackStatus unpack_runs(const std::uint8_t* packet, std::size_t size, const GlyphGeometry& geometry, int dyn_f,
                         bool first_black, std::uint8_t* out);

// Expanded packet into the g bytes at `out`. `size` counts the end mark that
// follows the packet; data that ends without one completes the glyph as the
// mark does, and data past the last row is not looked at.
void unpack_expanded(const std::uint8_t* packet_and_mark, std::size_t size, const GlyphGeometry& geometry, int dyn_f,
                     std::uint8_t* out);

// Unpadded bitmap packet: w x h bits, row after row with no padding, into the
// g bytes at `out` with padded rows. Bits missing from a short packet are 0.
void unpack_bitmap(const std::uint8_t* packet, std::size_t size, const GlyphGeometry& geometry, std::uint8_t* out);

}  // namespace sorbel
