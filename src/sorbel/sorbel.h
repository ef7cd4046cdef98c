// sorbel: a kanji bitmap font file (glyphs in JIS grid order, no header) to
// a Kanji PK font file in the normal or the huge format, and back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/program.h"
#include "kpk_layout.h"

namespace sorbel {

// Grid positions from JIS code 2121 to 7424.
constexpr std::int16_t kDefaultGlyphCount = 7806;

struct Options {
    std::string input;   // the bitmap font file (make) or the Kanji PK font file (recover)
    std::string output;  // created anew, replacing any file of that name
    bool recover = false;
    std::int16_t width = 0;   // make only
    std::int16_t height = 0;  // make only; the width when not given
    std::int16_t glyph_count = kDefaultGlyphCount;  // every "+" option adds its number, in 16 bits
    Format format = Format::normal;                 // make: the H option; recover: the file's mark
    int confirmations = 0;                          // f options: run() asks once for each
    bool debug = false;                             // set by run() once every confirmation was answered y
};

extern const common::ProgramInfo kProgram;
extern const char kUsageText[];
extern const char kConfirmPrompt[];

// Reads the arguments after the program name. No options means the usage
// text on standard output and status 1 (fewer than three arguments; making
// with a width or height that reads as 0).
common::Parsed<Options> parse_command_line(const common::CommandLine& command_line);

enum class Failure {
    none,
    not_enough_memory,   // "Not enough memory!\n", standard output
    cannot_open,         // "Cannot open [%s]": input, or output not creatable
    output_is_input,     // the output names the input file; nothing is created
    is_kpk,              // making from a Kanji PK font file
    not_kpk,             // recovering a file without the mark
    too_big_size,        // "Too big FONT size": width or height above 400 (unsigned)
    bad_glyph_count,     // making: a count below 1, or a directory of 65536 bytes or more
    write_error,         // "Write error!\n"
    too_big_file,        // "Too big FONT file.  Use H option!": the normal format's 22-bit offsets
    more_bits,           // "More bits than required!", standard output
    bad_header,          // recovering: width, height or bytes per row impossible
    bad_directory,       // recovering: a directory that is no whole number of entries or does not fit
    bad_packet,          // recovering: a packet outside the file, of a wrong length, or cut short
};

struct Result {
    Failure failure = Failure::none;
    std::string name;    // the file the message names (a count of glyphs: the count)
    std::string detail;  // what is wrong (a count of glyphs: the most that fit)
    // Said on standard error whatever the outcome: a bitmap font whose
    // length is not the glyph count times the glyph size.
    std::string warning;
};

// The outcome of a failure from the program's table of failures: its
// message, its stream and its status; the message alone.
common::Outcome failure_outcome(const Result& result);
std::string failure_message(const Result& result);

// The two directions on open streams, `in` at its start and a regular file
// (convert() opens the files by their names; these serve tests and fuzz
// targets as well).
Result make_font_file(const Options& options, std::FILE* in, std::FILE* out, std::FILE* console);
Result recover_font_file(const Options& options, std::FILE* in, std::FILE* out, std::FILE* console);

// The conversion between the named files, as options.debug says. The output
// is written beside its name and put in its place only when it is complete:
// after a failure a file of that name is as it was, and none is made. The
// progress ruler and its "o" marks, the debug pictures and nybble lists and
// the version messages go to `console`.
Result convert(const Options& options, std::FILE* console);

// The whole run: the confirmation of every f option (console.in, one key
// without echo), then the conversion; the outcome carries the message of a
// failure on the stream it belongs to.
common::Outcome run(const Options& options, const common::Console& console);

}  // namespace sorbel
