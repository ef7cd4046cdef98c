// wendal: writes, for a PK font file of TeX, the ".pkd" file that gives the
// offset of every character's packet in it, for the long PK fonts that the
// previewer and the printer driver read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/program.h"

namespace wendal {

struct Options {
    std::string pk_file;  // the PK file's name as given
};

extern const common::ProgramInfo kProgram;
extern const char kUsageText[];

// Exactly one argument, the PK file's name; anything else ends with the
// usage text on standard output and status 1.
common::Parsed<Options> parse_command_line(const common::CommandLine& command_line);

// The two names made from the argument: the name recorded in the ".pkd" file
// (the argument without its drive, split and joined by DOS rules, each part
// cut to DOS's sizes) and the ".pkd" file's own name (base name and ".pkd",
// in the current directory).
struct PkdNames {
    std::string recorded;
    std::string pkd;
};
PkdNames pkd_names(std::string_view argument);

enum class Failure {
    none,
    cannot_open,       // "Error: Cannot open PK file %s"
    not_pk,            // "Error: %s is not PK format font file."
    pkd_is_pk_file,    // the ".pkd" name reaches the PK file itself
    cannot_create,     // "Error: Cannot create %s"
    reading,           // "Error: Reading PK file": the end inside a stretch
    no_post,           // the end where a command was expected
    large_code,        // "Error: Large character code %d!"
    negative_code,     // a long form's code below 0
    offset_too_large,  // a packet beyond the 24 bits of an offset
    no_character,      // "Eroor: No character in %s"
    error_creating,    // "Error int creating %s"
};

struct Result {
    Failure failure = Failure::none;
    PkdNames names;
    std::string argument;
    std::int64_t code = 0;           // large_code, negative_code, offset_too_large
    std::uint64_t offset = 0;        // offset_too_large
    std::uint32_t packets = 0;       // success: characters met, duplicates included
    int first_code = 0;
    int last_code = 0;
    bool codes_not_written = false;  // the codes could not be put into the comment
    bool scanned = false;            // codes or messages were printed on the progress line
};

// What ends the run: the "Create" line after success, the error message
// otherwise, each on its stream with its status (the program's own messages,
// not the DOS program's, go to standard error); before either of them
// "Error: Cannot write in %s" when the codes could not be put in place.
common::Outcome final_outcome(const Result& result);
// The message of final_outcome alone.
std::string failure_message(const Result& result);

// The job itself. The codes met, and the messages after which the run goes
// on, are written to `progress` as they come.
Result make_index(const Options& options, std::FILE* progress);

// Runs the whole job: everything, the closing message included, goes to
// console.out.
common::Outcome run(const Options& options, const common::Console& console);

}  // namespace wendal
