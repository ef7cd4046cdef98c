// Running a built program of the suite in a temporary folder and catching
// what it does: standard output, standard error, the exit status.
#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kt_test {

// True in a build with AddressSanitizer, which reserves far more address
// space than any memory limit (prlimit --as) leaves: such limits can only be
// tried in the plain build.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

namespace fs = std::filesystem;

// A fresh empty folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

struct RunResult {
    int status = -1;          // exit status; -1 if the program did not exit normally
    int signal = 0;           // the signal that ended it, if one did
    bool timed_out = false;   // killed after the time limit
    std::string out;          // standard output, byte for byte
    std::string err;          // standard error, byte for byte
};

struct RunOptions {
    fs::path cwd;                                        // empty: the current folder
    std::optional<std::string> input;                    // standard input; none: /dev/null
    std::map<std::string, std::optional<std::string>> env;  // set (or, with nullopt, unset) these
    int timeout_seconds = 60;
    // Keys typed at a pseudo-terminal that is the program's controlling
    // terminal (its questions read them). Once the program has read them all
    // and waits for more, the terminal hangs up, which the program reads as
    // the end of the keys (SIGHUP is ignored for it, as under nohup). None:
    // the program runs in a session of its own without a terminal, so that
    // it can never wait on the terminal the tests were started from.
    std::optional<std::string> typed = std::nullopt;
};

// Runs `program` with `args` (argv[1] on) and waits for it.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// Runs `program` with `args` in the folder `dir`.
RunResult run_in(const fs::path& dir, const std::string& program, const std::vector<std::string>& args,
                 int timeout_seconds = 60);

// Runs `command` through /bin/sh -c in the folder `dir` (peers, pipes).
RunResult run_shell(const fs::path& dir, const std::string& command);

// One command-line case: what it runs and what it expects, byte for byte.
using FolderStep = std::function<void(const fs::path&)>;
struct CliExpectation {
    std::vector<std::string> args;
    FolderStep setup;                  // makes the case's files in the fresh folder
    std::optional<std::string> input;  // standard input; none: /dev/null
    std::string out;                   // all of standard output
    std::string err;                   // all of standard error
    int status;
    FolderStep check;                  // looks at the files afterwards
    int timeout_seconds = 60;
    std::optional<std::string> typed = std::nullopt;  // keys typed at the terminal (RunOptions::typed)
};

// Runs `program` in a fresh temporary folder prepared by `setup`, compares its
// streams and exit status with the case, then lets `check` see the folder.
void expect_cli_case(const std::string& program, const CliExpectation& expected);
// The same with these environment variables set (or, with nullopt, unset).
using Environment = std::map<std::string, std::optional<std::string>>;
void expect_cli_case(const std::string& program, const CliExpectation& expected, const Environment& env);

// Every row of a table of cases through expect_cli_case, each traced by its
// `what`: rows with the fields what, args, setup, out, err, status and check,
// run with standard input /dev/null and no terminal.
template <typename Case>
void expect_cli_cases(const std::string& program, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_cli_case(program, {c.args, c.setup, std::nullopt, c.out, c.err, c.status, c.check});
    }
}

// The path of a built program of the suite: KT_BIN_<NAME> from the
// environment if set (to test an installed program), else the path the build
// wrote into the test (kt_add_test's PROGRAMS). The test fails, and the path
// is empty, for a program the test was not built with.
std::string program_path(const std::string& name);

// The repository's root.
fs::path source_dir();

// Written by kt_add_test into every test executable.
struct ProgramPath {
    const char* name;
    const char* path;
};
extern const ProgramPath kProgramPaths[];
extern const char kSourceDir[];

// Finds a program on PATH; empty when missing.
std::string find_on_path(const std::string& name);
// True when every named program is on PATH.
bool have_programs(std::initializer_list<const char*> names);

}  // namespace kt_test
