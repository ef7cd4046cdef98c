// talmer: merges the blocks of the part splitter's "gs_exec.bat" into merged
// PostScript files, each with a one-line batch file that runs gs on it once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talmer {

constexpr char kDefaultBatchName[] = "gs_exec.bat";

struct Options {
    std::string batch_file = kDefaultBatchName;
    std::optional<std::int16_t> page;  // -p<page_number>: only this page's blocks
    bool current_gs = false;           // -n: merged files for current Ghostscript
};

extern const char kUsageText[];

// What the command line asks for: a run, or the usage text and an exit.
struct CommandLine {
    std::optional<Options> options;  // set: run with these
    std::string message;             // printed before the usage text
    int status = 0;                  // exit status after the usage text
};
CommandLine parse_command_line(const std::vector<std::string>& args);

enum class Failure {
    none,
    cannot_open,        // "Cannot open `%s'."
    incorrect_version,  // "`%s' seems created by old or incorrect version of parcet."
    cannot_write,       // a merged file did not take all of its text
};

struct Outcome {
    Failure failure = Failure::none;
    std::string name;
};

// The message of a failure, with its line end, for standard error.
std::string failure_message(const Outcome& outcome);

// The 20 lines of the merged PostScript file's prolog (each with its CR LF),
// and the prolog of -n for current Ghostscript.
extern const char kProlog[];
extern const char kCurrentGsProlog[];

// "\", "(" and ")" escaped, so that the text stands in a PostScript string as it is.
std::string postscript_string(const std::string& text);

// Runs the whole job in the current folder.
Outcome run(const Options& options);

}  // namespace talmer
