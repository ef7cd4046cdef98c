// romdump: writes the N by N patterns of the 6802 characters of JIS C
// 6226-1978 to "kfont16" ("kfont" and N for cells of other sizes) in the
// assigned order, twelve ranges one after the other, and prints for every
// range the line ("%u %u %u \n": glyph counter, first code, last code) that
// makes ardith put its glyphs at their grid positions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/program.h"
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

struct Options {
    std::string font = kDefaultFont;  // ROMDUMP_FONT
    int cell_dots = kCellDots;        // ROMDUMP_SIZE
    long face = 0;                    // ROMDUMP_FACE
};

extern const common::ProgramInfo kProgram;

// Reads the environment (the program takes no arguments, and any given are
// passed over). A size or face that is no number in its range ends the run
// with its message and status 1.
common::Parsed<Options> parse_command_line(const common::CommandLine& command_line);

// Runs the whole job: the range lines go to console.out, every message to
// console.err; a key waiting on console.in (standard input) stops the walk.
common::Outcome run(const Options& options, const common::Console& console);

// The output file for a cell of `cell_dots`: "kfont16" for 16, else "kfont"
// and the size in decimal ("kfont24").
std::string output_name(int cell_dots);

// The state of the walk: the glyph counter, the file and where progress and
// keys come from.
struct Walk {
    GlyphSource& source;
    std::FILE* file;
    std::FILE* progress;
    const std::function<bool()>& key_waiting;
    std::uint16_t glyph_counter = 0;
    std::vector<std::uint8_t> record;  // the source's record size
    int write_error = 0;               // errno of the first write that failed
};

// Prints the range's progress line, then writes the records of all codes
// from start to end, the source's record size each. False when a key stopped
// the walk after a record.
bool dump_range(Walk& walk, const fontfile::JisRange& range);

enum class Failure {
    none,
    cannot_create,   // kCannotOpenMessage
    font_is_output,  // the font file is the output file itself
    write_failed,    // a write or the final close of the output failed
};

struct Result {
    Failure failure = Failure::none;
    bool stopped_by_key = false;
    std::uint16_t records = 0;  // records written
    int error_number = 0;       // errno of a failed write or close
};

// Makes `output` beside its name, walks the twelve ranges and puts the file
// in place of any file of that name, also when a key stopped the walk (the
// records made so far). A failure leaves an existing file as it was. `font`
// is the path the source was read from, which must not be the output.
Result dump_font(GlyphSource& source, const std::string& font, const std::string& output, std::FILE* progress,
                 const std::function<bool()>& key_waiting);

// The message of a failure, with its line end.
std::string failure_message(const Result& result, const std::string& font, const std::string& output);

}  // namespace romdump
