// The contract every program of the suite keeps:
//
//   <prog>.h    Options (everything the run needs, the environment included),
//               parse_command_line(CommandLine) -> Parsed<Options>,
//               run(options, console) -> Outcome
//   <prog>.cpp  the run: opens, converts, reports through the console; never
//               exits, never touches argv or getenv
//   main.cpp    one line: common::program_main with the three of them
//
// program_main does what is the same everywhere: --help and --version, the
// banner, the environment, the exit status, a standard stream that cannot be
// written, memory running out, and a file-size limit that shows as a failed
// write instead of a signal.
#pragma once

#include <cstdio>
#include <exception>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace common {

// The streams of a run. Everything a run says or asks goes through these.
// Answers and keys come from `in`; standard input there (the default) stands
// for the keyboard, which is the controlling terminal and never redirected
// standard input (see console.h). Any other stream is read as it is (tests).
struct Console {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    std::FILE* in = stdin;

    // True when answers come from the keyboard, the controlling terminal.
    bool reads_keyboard() const { return in == stdin; }
};

// How a yes/no question takes its answer.
enum class AnswerStyle {
    // One key, read at once and without echo from a terminal; keys other
    // than y and n are passed over without asking again.
    key,
    // A line: its first character is the answer and the one after it (the
    // line end) is taken with it; any other answer asks again.
    line,
};

// Prints `prompt` on `to` and reads the answer from console.in: true for y or
// Y, false for n, N or the end of input. From the keyboard, a key answer is
// read raw and a line answer with the terminal's own editing; a process
// without a terminal has no answers, so the question gives false at once and
// never waits.
bool ask_yes_no(const Console& console, std::FILE* to, const char* prompt, AnswerStyle style);

// Where a run's closing message goes.
enum class Stream { out, err };

// What a run (or a command line that does not fit) ends with: the exit
// status, and a message printed last (possibly empty) on the stream named.
struct Outcome {
    int status = 0;
    std::string message;
    Stream stream = Stream::err;
};

// What the program is started with: the arguments after its name, and the
// environment variables it reads (ProgramInfo::environment), those set only.
struct CommandLine {
    std::vector<std::string> args;
    std::map<std::string, std::string> environment;

    // The value of a variable, or none when it is not set.
    std::optional<std::string> variable(const std::string& name) const;
};

// A parsed command line: options to run with, or the outcome to end with
// (the usage text and its status) without running.
template <class Options>
struct Parsed {
    std::optional<Options> options;
    Outcome outcome;

    static Parsed run_with(Options o) { return Parsed{std::move(o), {}}; }
    static Parsed end_with(Outcome o) { return Parsed{std::nullopt, std::move(o)}; }
};

struct ProgramInfo {
    const char* name;                      // "sorbel"
    const char* version_text;              // --version: the name, version and year, with line end
    const char* help_text;                 // --help: every option, with line ends
    const char* banner = nullptr;          // printed on standard output before anything else
    std::vector<std::string> environment;  // the variables the program reads
};

// The pieces of program_main, for the programs and for tests.
namespace entry {

// True for a lone --help or --version, which prints its text and ends with 0.
bool is_convention(int argc, char** argv, const ProgramInfo& info, int& status);
CommandLine command_line(int argc, char** argv, const ProgramInfo& info);
// Prints the outcome's message, then checks that both standard streams took
// everything: the status becomes 1 when they did not.
int finish(const ProgramInfo& info, const Outcome& outcome);
// Prepares the process: a file-size limit shows as a failed write (EFBIG).
void prepare();
int out_of_memory(const ProgramInfo& info);

}  // namespace entry

template <class ParseFn, class RunFn>
int program_main(int argc, char** argv, const ProgramInfo& info, ParseFn parse, RunFn run) {
    entry::prepare();
    int status = 0;
    if (entry::is_convention(argc, argv, info, status)) return status;
    try {
        if (info.banner != nullptr) std::fputs(info.banner, stdout);
        auto parsed = parse(entry::command_line(argc, argv, info));
        if (!parsed.options) return entry::finish(info, parsed.outcome);
        const Console console;
        return entry::finish(info, run(*parsed.options, console));
    } catch (const std::bad_alloc&) {
        return entry::out_of_memory(info);
    }
}

}  // namespace common
