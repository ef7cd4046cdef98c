// parcet: takes the place of a Ghostscript run for the previewer and the
// printer driver, appending to "gs_exec.bat" a block that re-creates the
// part's PostScript files by echo commands and then runs gs.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace parcet {

constexpr char kBatchName[] = "gs_exec.bat";
constexpr char kInlineName[] = "tmp$$.ps";  // last part file of an inline part
constexpr char kFileName[] = "tmp$.ps";     // last part file of a file part

struct Options {
    std::vector<std::string> args;  // the gs arguments, options and part files, in order
    std::optional<std::string> page;  // the environment variable `page`
};

// Nothing means: print the usage text and end with status 1 (fewer than two arguments).
std::optional<Options> parse_command_line(const std::vector<std::string>& args,
                                          std::optional<std::string> page);

extern const char kUsageText[];

enum class Failure {
    none,
    wrong_version,      // "Use the correct versions of ornalu/tavrel & parcet"
    cannot_open,        // "Cannot open %s"
    too_many_lines,     // "Too many lines"
    not_enough_memory,  // "Not enough memory"
    same_part_exists,   // "Quit because the same part exists in gs_exec.bat"
    text_redirection,   // part text holding "<", ">" or "|"
    text_echo_switch,   // part text that echo takes as a switch or a help request
    bad_part_name,      // a part name that a REM line cannot carry
    bad_argument,       // an argument that a batch line cannot carry
    bad_page,           // a page value that a REM line cannot carry
    cannot_write,       // gs_exec.bat did not take the whole block
};

struct Outcome {
    Failure failure = Failure::none;
    std::string name;  // the file, name, argument or value the message names
};

// The message of a failure, with its line end, for standard error.
std::string failure_message(const Outcome& outcome);

// Runs the whole job in the current folder. The messages of a run that goes
// on ("Temporary PS file", "Writing", the warning, a part file left out) are
// written to `messages` as they come.
Outcome run(const Options& options, std::FILE* messages);

}  // namespace parcet
