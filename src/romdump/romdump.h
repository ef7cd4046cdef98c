// romdump: writes the N by N patterns of the characters of a JIS edition
// (the 6802 of JIS C 6226-1978 unless ROMDUMP_JIS asks for 1983 or 1990) to
// "kfont16" ("kfont" and N for cells of other sizes) in the assigned order,
// one range after the other, and prints for every range the line
// ("%u %u %u \n": glyph counter, first code, last code) that makes ardith put
// its glyphs at their grid positions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/failure.h"
#include "common/program.h"
#include "fontfile/jis.h"
#include "glyph_source.h"

namespace romdump {

extern const char kOutputName[];        // "kfont16"
extern const char kDefaultFont[];       // used when ROMDUMP_FONT is unset or empty
extern const char kFontVariable[];      // "ROMDUMP_FONT"
extern const char kSizeVariable[];      // "ROMDUMP_SIZE"
extern const char kFaceVariable[];      // "ROMDUMP_FACE"
extern const char kEditionVariable[];   // "ROMDUMP_JIS"
// "The file cannot be opened." in Shift-JIS, with its line feed.
extern const char kCannotOpenMessage[];

struct Options {
    std::string font = kDefaultFont;  // ROMDUMP_FONT
    int cell_dots = kCellDots;        // ROMDUMP_SIZE
    long face = 0;                    // ROMDUMP_FACE
    fontfile::JisEdition edition = fontfile::JisEdition::jis1978;  // ROMDUMP_JIS
};

extern const common::ProgramInfo kProgram;

// Reads the environment and the command line: none, or one argument that
// names a file, the font (as ROMDUMP_FONT would name it). Any other argument
// ends the run with the usage text and status 1, before any file is touched;
// so does a size, face or edition that is not one of its values, with its
// message.
common::Parsed<Options> parse_command_line(const common::CommandLine& command_line);

// Runs the whole job: the range lines go to console.out, every message to
// console.err; a key waiting on console.in (standard input) stops the walk.
common::Outcome run(const Options& options, const common::Console& console);

// The output file for a cell of `cell_dots`: "kfont16" for 16, else "kfont"
// and the size in decimal ("kfont24").
std::string output_name(int cell_dots);

// Records made straight into a block of whole records (about 1 MB, at least
// one), which goes to the file in one write when it is full: the kernel's
// copy is then the only work of writing them.
class RecordBlock {
public:
    RecordBlock(std::FILE* file, std::size_t record_bytes);
    // Where the next record is made, record_bytes bytes.
    std::uint8_t* next() { return bytes_.data() + filled_ * record_bytes_; }
    // The record at next() is made; a full block is written.
    void made() {
        if (++filled_ == records_) write();
    }
    // Writes the records made since the last write.
    void write();
    int write_error() const { return write_error_; }  // errno of the first write that failed

private:
    std::FILE* file_;
    std::size_t record_bytes_;
    std::size_t records_;  // records a block holds
    std::size_t filled_ = 0;
    std::vector<std::uint8_t> bytes_;
    int write_error_ = 0;
};

// The state of the walk: the glyph counter, the file and where progress and
// keys come from.
struct Walk {
    GlyphSource& source;
    RecordBlock& block;
    std::FILE* progress;
    const std::function<bool()>& key_waiting;
    std::uint16_t glyph_counter = 0;
    std::string problem;  // why a record could not be made
};

enum class RangeEnd { done, stopped_by_key, failed };

// Prints the range's progress line, then makes the records of all codes
// from start to end, the source's record size each, into the block, which
// goes to the file whenever it is full. Ends early when a key stopped the walk after a record, or when the
// source could not make a record (its reason in walk.problem).
RangeEnd dump_range(Walk& walk, const fontfile::JisRange& range);

enum class Failure {
    none,
    usage,           // an argument that is not a font file: the usage text
    bad_size,        // ROMDUMP_SIZE is not 1 to 400
    bad_face,        // ROMDUMP_FACE is not a number
    bad_edition,     // ROMDUMP_JIS is not 1978, 1983 or 1990
    bad_font,        // the font cannot serve, or a record of it cannot be made
    cannot_create,   // kCannotOpenMessage
    font_is_output,  // the font file is the output file itself
    write_failed,    // a write or the final close of the output failed
};

// romdump's failures: the status, the stream and the message of each, %1 and
// on standing for the words of the run.
extern const common::FailureTable<Failure, 8> kFailures;

struct Result {
    Failure failure = Failure::none;
    bool stopped_by_key = false;
    std::uint16_t records = 0;  // records written
    int error_number = 0;       // errno of a failed write or close
    std::string problem;        // why the source could not make a record
};

// Makes `output` beside its name, walks the edition's ranges and puts the
// file in place of any file of that name, also when a key stopped the walk
// (the records made so far). A failure leaves an existing file as it was.
// `font` is the path the source was read from, which must not be the output.
Result dump_font(GlyphSource& source, const std::string& font, const std::string& output, std::FILE* progress,
                 const std::function<bool()>& key_waiting,
                 fontfile::JisEdition edition = fontfile::JisEdition::jis1978);

// The outcome of a failure, its message with its line end.
common::Outcome failure_outcome(const Result& result, const std::string& font, const std::string& output);

// "2131 2132 2133" for at most eight codes, and " and N more" after the
// eighth: how a report names the codes it counts.
std::string first_codes(const std::vector<std::uint16_t>& codes);

}  // namespace romdump
