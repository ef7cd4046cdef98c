// sorbel orig_file pk_file width [height [+number] [H] [f]]   (make)
// sorbel pk_file orig_file r                                  (recover)
#include <cstdio>
#include <string>
#include <vector>

#include "common/console.h"
#include "sorbel.h"

namespace {

// Asks before the slow debug output: y or Y goes on, n, N or the end of
// input declines; every other key is passed over.
bool confirmed() {
    std::fputs(sorbel::kConfirmPrompt, stdout);
    std::fflush(stdout);
    common::RawConsole raw;
    for (;;) {
        const int key = common::read_key();
        if (key == 'y' || key == 'Y') return true;
        if (key == 'n' || key == 'N' || key < 0) return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<sorbel::Options> options = sorbel::parse_command_line(args);
    if (!options) {
        std::fputs(sorbel::kUsageText, stdout);
        return 1;
    }
    for (int i = 0; i < options->confirmations; ++i) {
        if (!confirmed()) return 1;
        options->debug = true;
    }
    const sorbel::Outcome outcome = sorbel::run(*options, stdout);
    if (outcome.failure == sorbel::Failure::none) return 0;
    std::fflush(stdout);
    std::fputs(sorbel::failure_message(outcome).c_str(), sorbel::failure_on_stderr(outcome.failure) ? stderr : stdout);
    return 1;
}
