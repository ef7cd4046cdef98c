// romdump: writes the N by N patterns of the 6802 characters of JIS C
// 6226-1978 to "kfont16" ("kfont" and N for cells of other sizes) in the
// assigned order, twelve ranges one after the
// other, and prints for every range the line ("%u %u %u \n": glyph counter,
// first code, last code) that makes ardith put its glyphs at their grid
// positions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fontfile/jis.h"
#include "glyph_source.h"

namespace romdump {

extern const char kOutputName[];        // "kfont16"
extern const char kDefaultFont[];       // used when ROMDUMP_FONT is unset or empty
extern const char kFontVariable[];      // "ROMDUMP_FONT"
extern const char kSizeVariable[];      // "ROMDUMP_SIZE"
extern const char kFaceVariable[];      // "ROMDUMP_FACE"
// "The file cannot be opened." in Shift-JIS, with its line feed.
extern const char kCannotOpenMessage[];

// The font to read: the value of ROMDUMP_FONT, or kDefaultFont when that is
// null or empty.
std::string font_path(const char* variable_value);

// The output file for a cell of `cell_dots`: "kfont16" for 16, else "kfont"
// and the size in decimal ("kfont24").
std::string output_name(int cell_dots);

// A whole number from an environment variable: null or empty gives
// `fallback`; anything but decimal digits (at most 9 of them) gives nothing.
std::optional<long> parse_setting(const char* variable_value, long fallback);

// The state of the walk: the glyph counter, the file and where progress and
// keys come from.
struct Walk {
    GlyphSource& source;
    std::FILE* file;
    std::FILE* progress;
    const std::function<bool()>& key_waiting;
    std::uint16_t glyph_counter = 0;
    std::vector<std::uint8_t> record;  // the source's record size
};

// Prints the range's progress line, then writes the records of all codes
// from start to end, the source's record size each. False when a key stopped the walk after a record.
bool dump_range(Walk& walk, const fontfile::JisRange& range);

enum class Failure {
    none,
    cannot_create,   // kCannotOpenMessage
    font_is_output,  // the font file is the output file itself
    write_failed,    // a write or the final close of the output failed
};

struct Outcome {
    Failure failure = Failure::none;
    bool stopped_by_key = false;
    std::uint16_t records = 0;  // records written
    int error_number = 0;       // errno of a failed write or close
};

// Creates `output` (replacing a file of that name), walks the twelve ranges
// and closes the file. `font` is the path the source was read from, which
// must not be the output.
Outcome dump_font(GlyphSource& source, const std::string& font, const std::string& output, std::FILE* progress,
                  const std::function<bool()>& key_waiting);

// The message of a failure other than cannot_create, with its line end.
std::string failure_message(const Outcome& outcome, const std::string& font, const std::string& output);

}  // namespace romdump
