// Where romdump takes its kanji patterns from. The machine it was written for
// returned them from its font ROM; here a font file answers the same
// question, and any other source can be added behind the same interface.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "fontfile/glyph.h"

namespace romdump {

// The pattern of one code as the font ROM gave it: 16 rows from the top, 2
// bytes a row, the left byte first, the most significant bit the leftmost
// dot, 1 for a black dot.
constexpr int kCellDots = 16;
constexpr int kPatternBytes = 32;
using GlyphPattern = std::array<std::uint8_t, kPatternBytes>;

class GlyphSource {
public:
    virtual ~GlyphSource() = default;

    // The side N of the square cell in dots. A record is the glyph layout of
    // the kanji bitmap font file for N by N: N rows of (N + 7) / 8 bytes.
    virtual int cell_dots() const { return kCellDots; }
    std::size_t record_bytes() const {
        return static_cast<std::size_t>(fontfile::glyph_size(cell_dots(), cell_dots()));
    }

    // Writes the record of a JIS code (first byte in the high half) to
    // `record`, record_bytes() bytes. A code the source has no character for
    // gives a blank record.
    virtual void read_record(std::uint16_t jis_code, std::uint8_t* record) = 0;

    // The 16 by 16 pattern of a code, the font ROM's own answer; blank from a
    // source of another cell size.
    GlyphPattern read_rom_glyph(std::uint16_t jis_code) {
        GlyphPattern pattern{};
        if (cell_dots() == kCellDots) read_record(jis_code, pattern.data());
        return pattern;
    }
};

}  // namespace romdump
