// quenby: translates a printer description (".src") into the printer
// configuration file (".cfg") that the printer driver tavrel loads, and lists
// a configuration file in readable form.
#pragma once

#include <string>
#include <string_view>

#include "common/program.h"

namespace quenby {

enum class Mode { translate, list };

struct Options {
    Mode mode = Mode::translate;
    std::string argument;  // the file name as given
};

extern const common::ProgramInfo kProgram;

// "file" translates (or lists, when its name ends in exactly ".cfg"), "-r
// file" lists; anything else ends with the usage text on standard error and
// status 1.
common::Parsed<Options> parse_command_line(const common::CommandLine& command_line);

// The usage text, for standard error.
std::string usage_text();

// File names. Only the last component of a name counts for the rules: a "."
// in a directory part is no extension.
//
// True when the last component, from its first "." on, is exactly ".cfg"; the
// search for that "." stops at the first byte of 0x80 or above.
bool names_configuration(std::string_view argument);
// The description read: the argument, with ".src" appended when it has no ".".
std::string source_name(std::string_view argument);
// The file written: the source name with its extension replaced by "cfg".
std::string output_name(std::string_view source);
// The file listed: the argument, with ".cfg" appended when it has no ".".
std::string listing_name(std::string_view argument);

// What a translation or a listing gives.
struct Result {
    int status = 1;
    std::string listing;   // for standard output
    std::string messages;  // for standard error
};

// The translation: the description is read and translated whole before the
// configuration file is touched, and the file is written beside its name and
// put in place only when complete, so that a failed run leaves an existing
// file as it was.
Result translate_file(const std::string& argument);
// The listing of a configuration file.
Result list_file(const std::string& argument);

// Runs the translation or the listing: the listing to console.out, every
// message to console.err. A listing that cannot be written in full makes the
// run a failure (the entry then names the stream that failed).
common::Outcome run(const Options& options, const common::Console& console);

}  // namespace quenby
