// A bitmap font file (BDF, PCF, either of them gzip-compressed) as the source
// of romdump's patterns. A font of a JIS registry (JISC6226.1978,
// JISX0208.1983, JISX0208.1990, JISX0213.2004 plane 1) is indexed by the JIS
// code of its own edition that means the character asked for; an ISO10646-1
// font by the Unicode character of the code, through the C library's iconv
// (EUC-JP to UTF-32).
#pragma once

#include <memory>
#include <string>

#include "bitmap_font.h"
#include "fontfile/jis.h"
#include "glyph_source.h"

namespace romdump {

struct SourceLoad {
    std::unique_ptr<GlyphSource> source;
    std::string error;    // why the font cannot serve, when source is null
    std::string warning;  // what the run should know of the font (no line end), or empty
};

// Makes a source of a parsed font for a cell of `cell_dots` and checks it
// against the walk: the font must tell its ascent, have a known registry,
// and every glyph that a code of the edition's ranges needs must be readable
// and fit the cell. Glyphs that all fall short of the cell give a warning.
SourceLoad make_font_source(BitmapFont font, int cell_dots,
                            fontfile::JisEdition edition = fontfile::JisEdition::jis1978);

// What the environment asks of the font: the cell size (ROMDUMP_SIZE) and
// the face of a collection (ROMDUMP_FACE).
struct SourceSettings {
    int cell_dots = kCellDots;
    long face = 0;
    fontfile::JisEdition edition = fontfile::JisEdition::jis1978;  // ROMDUMP_JIS
};

// Reads the file and makes a source of it: an outline font (told by its
// first bytes) rendered at the cell size, or else a bitmap font, which has
// one face, its glyphs placed in the cell by the font's metrics.
SourceLoad open_font_source(const std::string& path, const SourceSettings& settings);

}  // namespace romdump
