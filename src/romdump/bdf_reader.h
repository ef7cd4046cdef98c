// BDF, the text form of X11 bitmap fonts.
#pragma once

#include "bitmap_font.h"

namespace romdump {

// Reads a BDF font. A character without ENCODING, a count that CHARS does
// not match, rows that are no hexadecimal digits or a file that ends before
// ENDFONT make the font damaged; ENCODING -1 (no code) keeps the glyph out.
FontLoad parse_bdf(ByteView bytes);

}  // namespace romdump
