// Where romdump takes its kanji patterns from. The machine it was written for
// returned them from its font ROM; here a font file answers the same
// question, and any other source can be added behind the same interface.
#pragma once

#include <array>
#include <cstdint>

namespace romdump {

// The pattern of one code: 16 rows from the top, 2 bytes a row, the left
// byte first, the most significant bit the leftmost dot, 1 for a black dot.
constexpr int kCellDots = 16;
constexpr int kPatternBytes = 32;
using GlyphPattern = std::array<std::uint8_t, kPatternBytes>;

class GlyphSource {
public:
    virtual ~GlyphSource() = default;
    // The pattern of a JIS code (first byte in the high half). A code the
    // source has no character for gives a blank pattern.
    virtual GlyphPattern read_rom_glyph(std::uint16_t jis_code) = 0;
};

}  // namespace romdump
