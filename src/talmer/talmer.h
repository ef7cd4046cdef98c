// talmer: merges the blocks of the part splitter's "gs_exec.bat" into merged
// PostScript files, each with a one-line batch file that runs gs on it once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "batchfile/block_reader.h"
#include "batchfile/format.h"
#include "batch_reader.h"
#include "common/program.h"

namespace talmer {

constexpr const char* kDefaultBatchName = batchfile::kBatchName;

struct Options {
    std::string batch_file = kDefaultBatchName;
    std::optional<std::int16_t> page;  // -p<page_number>: only this page's blocks
    bool current_gs = false;           // -n: merged files for current Ghostscript
};

extern const common::ProgramInfo kProgram;
extern const char kUsageText[];

// -h: the usage text, status 0; a -p of 0 or less: the usage text, status 1;
// an unknown flag or a second batch file: a message, the usage text, status 1.
common::Parsed<Options> parse_command_line(const common::CommandLine& command_line);

enum class Failure {
    none,
    cannot_open,        // "Cannot open `%s'."
    incorrect_version,  // "`%s' seems created by old or incorrect version of parcet."
    cannot_write,       // a merged file did not take all of its text; it is as it was
    interrupted,        // a signal came while a block was appended; the file is as it was
};

struct Result {
    Failure failure = Failure::none;
    std::string name;
    // incorrect_version: where the batch file goes wrong, and what was
    // expected there; cannot_write, interrupted: the system's reason.
    long line = 0;
    std::string expected;

    Result() = default;
    Result(Failure f, std::string n, long at_line = 0, std::string what = {})
        : failure(f), name(std::move(n)), line(at_line), expected(std::move(what)) {}
};

// The message of a failure, with its line end(s), for standard error, from
// the failure table: after the incorrect-version message a second line
// names the line and what was expected there.
std::string failure_message(const Result& result);
common::Outcome failure_outcome(const Result& result);

// The 20 lines of the merged PostScript file's prolog (each with its CR LF),
// and the prolog of -n for current Ghostscript.
extern const char kProlog[];
extern const char kCurrentGsProlog[];

// "\", "(" and ")" escaped, so that the text stands in a PostScript string as it is.
std::string postscript_string(const std::string& text);

// The job, in the current folder.
Result merge(const Options& options);

common::Outcome run(const Options& options, const common::Console& console);

}  // namespace talmer
