// A bitmap font file (BDF, PCF, either of them gzip-compressed) as the source
// of romdump's patterns. A font of a JIS registry (JISX0208.*, JISC6226.*)
// is indexed by the JIS code itself; an ISO10646-1 font by the Unicode
// character of the code, through the C library's iconv (EUC-JP to UTF-32).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bitmap_font.h"
#include "glyph_source.h"

namespace romdump {

enum class CodeMapping { jis, unicode };

struct SourceLoad {
    std::unique_ptr<GlyphSource> source;
    std::string error;  // why the font cannot serve, when source is null
};

// Reads a whole file of at most kMaxFontBytes into `bytes`. Returns the
// reason on failure, empty on success.
std::string read_font_file(const std::string& path, std::vector<std::uint8_t>& bytes);

// Makes a source of a parsed font and checks it against the walk: the font
// must tell its ascent, have a known registry, and every glyph that a code
// of the twelve ranges needs must be readable and fit the 16 by 16 cell.
SourceLoad make_font_source(BitmapFont font);

// read_font_file, parse_font and make_font_source in one.
SourceLoad open_font_source(const std::string& path);

// What the environment asks of the font: the cell size (ROMDUMP_SIZE) and
// the face of a collection (ROMDUMP_FACE).
struct SourceSettings {
    int cell_dots = kCellDots;
    long face = 0;
};

// Reads the file and makes a source of it: an outline font (told by its
// first bytes) rendered at the cell size, or else a bitmap font, which has
// one face of 16-dot glyphs.
SourceLoad open_font_source(const std::string& path, const SourceSettings& settings);

}  // namespace romdump
