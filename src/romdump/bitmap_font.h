// Bitmap fonts as X11 systems ship them: BDF (text) and PCF (binary, often
// gzip-compressed). The readers (bdf_reader.h, pcf_reader.h) take the file's
// bytes from memory, trust nothing in them and keep what a glyph in its cell
// needs: the font's registry and ascent, and for every encoded character its
// metrics and bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace romdump {

using common::ByteView;

// No font file is read or inflated beyond this size; the largest bitmap fonts
// in use (GNU Unifont's PCF, 5 MB) stay far below it.
constexpr std::size_t kMaxFontBytes = 64u << 20;

// Bitmaps are kept only for glyphs of at most this many dots each way, the
// largest cell; larger ones keep their metrics, which is enough to refuse
// them.
constexpr int kMaxKeptGlyphSide = 400;

// Characters are kept by their encoding, 0 to FFFFh (two bytes: a JIS code,
// or a character of the Unicode BMP); others have no place in this program.
constexpr std::uint32_t kCodeSpace = 0x10000;

// One character of the font, in the terms of the X11 font metrics: the
// bitmap is `width` by `height` dots; its left column lies `left` dots right
// of the origin and its top row `ascent` dots above the baseline (BDF's BBX
// w h xoff yoff gives width w, height h, left xoff, ascent h + yoff).
struct FontGlyph {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t left = 0;
    std::int32_t ascent = 0;
    // Where the rows start in BitmapFont::bits, and the bytes from one row to
    // the next. Meaningful only when `problem` is empty and the glyph is no
    // larger than kMaxKeptGlyphSide.
    std::size_t offset = 0;
    std::size_t stride = 0;
    // Why the bits cannot be used (rows missing, data out of bounds); empty
    // when they can. The font is refused only if a needed glyph has one.
    std::string problem;
};

struct BitmapFont {
    std::string format;                           // "BDF" or "PCF"
    std::map<std::string, std::string> properties;  // string and number properties, as text
    std::optional<std::int32_t> ascent;           // the font's ascent above the baseline
    std::vector<FontGlyph> glyphs;
    std::vector<std::int32_t> glyph_of_code;      // kCodeSpace entries: index into glyphs, or -1

    // The bits of all glyphs. In a PCF font they are the bitmap table as it
    // stands, whose format bits say how to read them; a BDF font's rows are
    // stored most significant bit first, a byte apart for every 8 dots.
    std::vector<std::uint8_t> bits;
    bool msbit_first = true;   // the leftmost dot of a byte is its most significant bit
    bool msbyte_first = true;  // the byte order of the scan units
    std::uint32_t scan_unit = 1;  // bytes swapped as a group when the orders differ

    // The property's text, or empty.
    std::string property(const std::string& name) const;
    // The glyph of `code`, or null.
    const FontGlyph* glyph(std::uint32_t code) const;
    // The dot at column x, row y of a glyph whose bits are usable, x and y
    // inside its width and height.
    bool dot(const FontGlyph& g, std::int32_t x, std::int32_t y) const;
};

// Every reader returns the font or the reason it cannot be read.
struct FontLoad {
    std::optional<BitmapFont> font;
    std::string error;
};

// Tells the format by the first bytes (gzip, PCF, BDF) and reads the font;
// gzip data is inflated first and must hold a PCF or BDF font.
FontLoad parse_font(ByteView bytes);

}  // namespace romdump
