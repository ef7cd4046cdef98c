// Running brenna with a pseudo-terminal as its controlling terminal, as a user
// at a keyboard runs it: the questions are answered on the terminal, one
// answer each time the question appears on standard error; standard output
// and standard error are caught apart, and standard input is what the case
// gives (by default the terminal itself).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli.h"

namespace brenna_test {

struct TerminalRun {
    kt_test::fs::path cwd;
    // Typed at the terminal, one line each time `question` appears; when they
    // are used up, the end of input (Ctrl-D).
    std::vector<std::string> answers;
    std::string question = "Continue(y/n)? ";
    // Standard input: none reads the terminal, as an interactive run does.
    std::optional<std::string> input;
    int timeout_seconds = 30;
};

struct TerminalResult : kt_test::RunResult {
    int questions = 0;  // times the question appeared
};

// Runs `program` with `args` on a new pseudo-terminal and waits for it.
TerminalResult run_on_terminal(const std::string& program, const std::vector<std::string>& args,
                               const TerminalRun& run);

// The answers of a text of lines ("y\nx\n" gives y and x).
std::vector<std::string> answer_lines(const std::string& text);

}  // namespace brenna_test
