// parcet: takes the place of a Ghostscript run for the previewer and the
// printer driver, appending to "gs_exec.bat" a block that re-creates the
// part's PostScript files by echo commands and then runs gs.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "batchfile/format.h"
#include "common/program.h"

namespace parcet {

using batchfile::kBatchName;
constexpr const char* kInlineName = batchfile::kInlinePartName;  // last part file of an inline part
constexpr const char* kFileName = batchfile::kFilePartName;      // last part file of a file part

struct Options {
    std::vector<std::string> args;    // the gs arguments, options and part files, in order
    std::optional<std::string> page;  // the environment variable `page`
};

extern const common::ProgramInfo kProgram;
extern const char kUsageText[];

// Fewer than two arguments: the usage text on standard output, status 1.
common::Parsed<Options> parse_command_line(const common::CommandLine& command_line);

enum class Failure {
    none,
    wrong_version,      // "Use the correct versions of ornalu/tavrel & parcet"
    cannot_open,        // "Cannot open %s"
    too_many_lines,     // "Too many lines"
    not_enough_memory,  // "Not enough memory"
    same_part_exists,   // "Quit because the same part exists in gs_exec.bat"
    text_redirection,   // part text holding "<", ">" or "|"
    text_echo_switch,   // part text that echo takes as a switch or a help request
    refused_byte,       // part text holding a byte the interpreter drops or acts on
    word_too_long,      // an inline part's word longer than an echo line can carry
    line_too_long,      // a file part's line longer than an echo line can carry
    gs_line_too_long,   // the gs line longer than a batch line
    bad_file_name,      // a part file name that DOS would run or take as a device, or the batch file
    bad_part_name,      // a part name that a REM line cannot carry
    bad_argument,       // an argument that a batch line cannot carry
    bad_page,           // a page value that a REM line cannot carry
    cannot_write,       // gs_exec.bat did not take the whole block; it is as it was
    interrupted,        // a signal came while the block was appended; gs_exec.bat is as it was
    not_a_block,        // gs_exec.bat ends in text that is no block
};

struct Result {
    Failure failure = Failure::none;
    std::string name;  // the file, name, argument or value the message names
    long line = 0;     // refused_byte, word_too_long, line_too_long, not_a_block: the line
    int byte = 0;      // refused_byte: the byte
    std::string why;   // the reason the message gives (the system's, or what DOS would do)

    Result() = default;
    Result(Failure f, std::string n, long at_line = 0, int the_byte = 0, std::string reason = {})
        : failure(f), name(std::move(n)), line(at_line), byte(the_byte), why(std::move(reason)) {}
};

// The message of a failure, with its line end, for standard error: the
// row of the failure table filled with the words of the result.
std::string failure_message(const Result& result);
// The closing outcome of a run that failed so.
common::Outcome failure_outcome(const Result& result);

// The job, in the current folder. The messages of a run that goes on
// ("Temporary PS file", "Writing", the warning, a part file left out) are
// written to `messages` as they come.
Result split_part(const Options& options, std::FILE* messages);

common::Outcome run(const Options& options, const common::Console& console);

}  // namespace parcet
