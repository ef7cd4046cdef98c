// Where romdump takes its kanji patterns from. The machine it was written for
// returned them from its font ROM; here a font file answers the same
// question, and any other source can be added behind the same interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fontfile/glyph.h"

namespace romdump {

// The cell of the font ROM's patterns: 16 rows from the top, 2 bytes a row,
// the left byte first, the most significant bit the leftmost dot, 1 for a
// black dot. Other sources fill cells of 1 to 400 dots the same way.
constexpr int kCellDots = 16;
constexpr int kMinCellDots = 1;
constexpr int kMaxCellDots = 400;

class GlyphSource {
public:
    virtual ~GlyphSource() = default;

    // The side N of the square cell in dots. A record is the glyph layout of
    // the kanji bitmap font file for N by N: N rows of (N + 7) / 8 bytes.
    virtual int cell_dots() const = 0;
    std::size_t record_bytes() const {
        return static_cast<std::size_t>(fontfile::glyph_size(cell_dots(), cell_dots()));
    }

    // Writes the record of a JIS code (first byte in the high half) to
    // `record`, record_bytes() bytes. A code the source has no character for
    // gives a blank record.
    virtual void read_record(std::uint16_t jis_code, std::uint8_t* record) = 0;

    // Of the 6802 codes of the twelve ranges: how many the font has no glyph
    // for, and how many glyphs lose dots at the cell's edges.
    int missing_codes() const { return missing_codes_; }
    int cut_glyphs() const { return cut_glyphs_; }

protected:
    int missing_codes_ = 0;
    int cut_glyphs_ = 0;
};

}  // namespace romdump
