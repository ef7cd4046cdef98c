// ardith: puts runs of glyphs of a headerless source font at the grid
// positions of the JIS codes that a data file names, building the drivers'
// kanji bitmap font file in grid order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/program.h"

namespace ardith {

// The glyph buffer holds one glyph of at most this many bytes: 400 by 400
// dots, the largest glyph that sorbel and romdump make.
constexpr std::int32_t kMaxGlyphSize = 20000;
// A target made anew holds the blank glyphs of codes 2121 to 737D.
constexpr std::int32_t kNewFileGlyphs = 7801;
// No line of a data file is longer (its line end not counted); a longer one
// makes the data file faulty.
constexpr std::size_t kMaxDataLine = 65536;

struct Options {
    std::string source;                    // the original font file
    std::string target;                    // the kanji bitmap font file written into
    std::int16_t width = 0;
    std::int16_t height = 0;               // after parsing: never 0 (defaults to the width)
    bool make = false;                     // -m: create the target anew, 7801 blank glyphs
    std::optional<std::string> data_file;  // -f
    std::int16_t shift = 0;                // -s: added to every source offset
    bool test_run = false;                 // -t: print the progress lines, copy nothing
};

extern const common::ProgramInfo kProgram;
extern const char kUsageText[];

// Reads the arguments after the program name. No options means the usage
// text and status 1 (fewer than three arguments, a width and height both 0,
// or a glyph of no positive size).
common::Parsed<Options> parse_command_line(const common::CommandLine& command_line);

enum class Failure {
    none,
    too_large_font,    // "Too large font"
    cannot_open,       // "Cannot open %s": source, target (no -m), data file (also a folder)
    cannot_create,     // "Cannot open [%s]": target (-m)
    no_disk_space,     // "Probably not enough Disk space"
    target_is_input,   // the target names the source or the data file
    error_in,          // "Error in %s": data file (bad field, overlong line), source (seek, short read)
    error_in_writing,  // "Error in writing %s": target
};

struct Result {
    Failure failure = Failure::none;
    std::string name;        // the file the message names
    std::string other_name;  // target_is_input: the input it would overwrite
};

// How a run ends: status 0 and no message, or a failure's message on its
// stream (the Part's on standard output without a line end, the program's
// own on standard error) and status 1.
common::Outcome failure_outcome(const Result& result);
// The message of failure_outcome alone.
std::string failure_message(const Result& result);

// Runs the whole job. Progress lines go to console.out, one per mapping
// line, and so does the closing message.
common::Outcome run(const Options& options, const common::Console& console);

// The job itself, progress lines to `progress`; a warning that the source is
// too short for the data file's ranges at the glyph size goes to `warnings`
// (none when null) before the first progress line.
Result build_font(const Options& options, std::FILE* progress, std::FILE* warnings = nullptr);

// The progress line of a mapping line, with its line end.
std::string progress_line(std::uint16_t glyph, std::int32_t source_offset, std::uint16_t first_code,
                          std::uint16_t last_code);

}  // namespace ardith
