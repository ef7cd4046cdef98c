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
    static constexpr unsigned kEnd = 16;  // what next() gives at the end of the data

    NybbleReader(const std::uint8_t* data, std::size_t size, int dyn_f, NybbleMode mode)
        : data_(data), end_(2 * size), dyn_f_(static_cast<unsigned>(dyn_f)), mode_(mode) {}

    // The next nybble, or kEnd at the end of the data (where the reader stays).
    unsigned next() {
        if (position_ >= end_) return kEnd;
        const unsigned byte = data_[position_ >> 1];
        const unsigned n = (byte >> (4 * (~position_ & 1))) & 0x0Fu;
        ++position_;
        return n;
    }

    unsigned dyn_f() const { return dyn_f_; }
    NybbleMode mode() const { return mode_; }
    std::size_t position() const { return position_; }  // in nybbles
    // Moves to a nybble already known to be within the data.
    void set_position(std::size_t position) { position_ = position; }

    // Set by the prefixes 14 and 15 of read_packed_number; the run-length
    // decoding takes it as the rows to repeat, the expanded decoding as the
    // length count, and each clears it when it has used it.
    std::uint32_t repeat_count = 0;
    std::uint32_t saved_length = 0;

private:
    const std::uint8_t* data_;
    std::size_t end_;  // in nybbles
    std::size_t position_ = 0;
    unsigned dyn_f_;
    NybbleMode mode_;
};

// The rest of a packed number whose first nybble, 0, is read already: the
// zero nybbles after it, the first digit, and as many digits more as there
// were zeros. false when the data ends first.
bool read_long_number(NybbleReader& reader, std::uint32_t& number);

// The next packed number with the reader's dyn_f (0 to 13) into `number`.
// Prefixes before it are consumed: 14 and a packed number set the repeat
// count and the saved length; 15 sets the repeat count to 1 (run-length
// mode) or to the saved length (expanded mode). false when the data ends
// first. Numbers too big for 32 bits read as 0xFFFFFFFF, larger than any
// glyph.
inline bool read_packed_number(NybbleReader& reader, std::uint32_t& number) {
    // Each prefix 14 waits for the packed number after it, its repeat count;
    // a chain of prefixes is handled as the nested reads of the PK rule would
    // handle it, without recursion.
    std::uint32_t awaiting_repeat = 0;
    const unsigned dyn_f = reader.dyn_f();
    for (;;) {
        const unsigned i = reader.next();
        std::uint32_t value;
        if (i - 1u < dyn_f) {  // 1 to dyn_f: the number itself
            value = i;
        } else if (i - 1u < 13u) {  // dyn_f + 1 to 13: a second nybble
            const unsigned low = reader.next();
            if (low == NybbleReader::kEnd) return false;
            value = (i - dyn_f - 1) * 16 + low + dyn_f + 1;
        } else if (i == 14) {
            ++awaiting_repeat;
            continue;
        } else if (i == 15) {
            reader.repeat_count = reader.mode() == NybbleMode::runs ? 1 : reader.saved_length;
            continue;
        } else if (i == 0) {
            if (!read_long_number(reader, value)) return false;
        } else {
            return false;  // the end of the data
        }
        if (awaiting_repeat == 0) {
            number = value;
            return true;
        }
        --awaiting_repeat;
        reader.repeat_count = value;
        reader.saved_length = value;
    }
}

// The same, as a value; nothing when the data ends first.
inline std::optional<std::uint32_t> read_packed_number(NybbleReader& reader) {
    std::uint32_t number = 0;
    if (!read_packed_number(reader, number)) return std::nullopt;
    return number;
}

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
