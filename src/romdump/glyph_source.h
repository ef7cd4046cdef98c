// Where romdump takes its kanji patterns from. The machine it was written for
// returned them from its font ROM; here a font file answers the same
// question, and any other source can be added behind the same interface.
#pragma once

#include <cstddef>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "fontfile/glyph.h"
#include "fontfile/jis.h"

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
    // gives a blank record. Returns why the record cannot be made (a glyph
    // that cannot be rendered), or empty.
    virtual std::string read_record(std::uint16_t jis_code, std::uint8_t* record) = 0;

    // Of the codes of the edition's ranges: those the font has no glyph for,
    // and those whose glyphs lose dots at the cell's edges, in ascending
    // order. A source counts a code when it checks the font or when it makes
    // the code's record, whichever comes first, and counts it once.
    int missing_codes() const { return missing_.count(); }
    int cut_glyphs() const { return cut_.count(); }
    std::vector<std::uint16_t> missing_list() const { return missing_.codes(); }
    std::vector<std::uint16_t> cut_list() const { return cut_.codes(); }

protected:
    // A set of codes of the 94 by 94 grid.
    class CodeSet {
    public:
        void add(std::uint16_t code) {
            if (!fontfile::is_valid_jis(code)) return;
            const auto i = static_cast<std::size_t>(fontfile::grid_index(code));
            count_ += !bits_[i];
            bits_[i] = true;
        }
        void clear() {
            bits_.reset();
            count_ = 0;
        }
        int count() const { return count_; }
        std::vector<std::uint16_t> codes() const {
            std::vector<std::uint16_t> list;
            for (int i = 0; i < kGridCodes; ++i)
                if (bits_[static_cast<std::size_t>(i)]) list.push_back(fontfile::code_at_grid_index(i));
            return list;
        }

    private:
        static constexpr int kGridCodes = 94 * 94;
        std::bitset<kGridCodes> bits_;
        int count_ = 0;
    };
    CodeSet missing_;
    CodeSet cut_;
};

}  // namespace romdump
