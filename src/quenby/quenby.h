// quenby: translates a printer description (".src") into the printer
// configuration file (".cfg") that the printer driver tavrel loads, and lists
// a configuration file in readable form.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenby {

enum class Mode { translate, list };

struct Options {
    Mode mode = Mode::translate;
    std::string argument;  // the file name as given
};

// "file" translates (or lists, when its name ends in exactly ".cfg"), "-r
// file" lists; anything else means the usage text and status 1.
std::optional<Options> parse_command_line(const std::vector<std::string>& args);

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

struct Outcome {
    int status = 1;
    std::string listing;   // for standard output
    std::string messages;  // for standard error
};

// Runs the translation or the listing.
Outcome run(const Options& options);

}  // namespace quenby
