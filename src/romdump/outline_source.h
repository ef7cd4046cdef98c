// TrueType and OpenType fonts, and collections of them (.ttc, .otc), as the
// source of romdump's patterns, rendered through FreeType at any cell size.
// Each JIS code is mapped to the Unicode character it means in the edition
// asked for (through iconv and the exchanged pairs), rendered
// hinted in monochrome at N pixels to the em, and placed in the N by N cell:
// its baseline where the font's ascender and descender (those of hhea, or the
// typographic ones of OS/2 where they span exactly one em, the em box of CJK
// fonts), scaled to the cell, put it, and its advance centred across the cell.
// A font without that em box whose glyphs would lose dots so is placed in an
// em box of its own kanji: their rendered extent centred in the cell, every
// glyph kept inside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap_font.h"
#include "font_source.h"

namespace romdump {

// True when the bytes begin as a TrueType or OpenType font or collection
// (the sfnt versions 00010000h, "true" and "OTTO", or the tag "ttcf").
bool is_outline_font(ByteView bytes);

// Opens face `face` of the font in `bytes` at `cell_dots` (kMinCellDots to
// kMaxCellDots), so that a font that FreeType cannot read or a face that is
// not there is reported before any output is made. Each record is rendered
// when it is asked for, at the character its code means in `edition`; a
// glyph that cannot be rendered is reported then.
SourceLoad make_outline_source(std::vector<std::uint8_t> bytes, long face, int cell_dots,
                               fontfile::JisEdition edition = fontfile::JisEdition::jis1978);

// The same for the font file at `path`, which FreeType maps rather than reads.
SourceLoad open_outline_source(const std::string& path, long face, int cell_dots,
                               fontfile::JisEdition edition = fontfile::JisEdition::jis1978);

// Where a glyph goes in the N by N cell: the row of the baseline, counted
// from the top (the ascender's share of ascender less descender, rounded to
// the nearest row), and the pen's column ((N - advance) / 2, rounded down).
int baseline_row(int cell_dots, long ascender, long descender);
int pen_column(int cell_dots, long advance);
// The baseline row that centres glyphs reaching `top` rows above the baseline
// and down to `bottom` (exclusive; negative below it) in the cell: the rows
// left over split evenly, the odd one below.
int centred_baseline(int cell_dots, long top, long bottom);

}  // namespace romdump
