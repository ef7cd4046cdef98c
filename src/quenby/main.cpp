// quenby file | quenby -r file
#include <cstdio>
#include <string>
#include <vector>

#include "quenby.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::optional<quenby::Options> options = quenby::parse_command_line(args);
    if (!options) {
        std::fputs(quenby::usage_text().c_str(), stderr);
        return 1;
    }
    quenby::Outcome outcome = quenby::run(*options);
    // A listing that does not reach its reader is no complete listing.
    if (std::fwrite(outcome.listing.data(), 1, outcome.listing.size(), stdout) != outcome.listing.size() ||
        std::fflush(stdout) != 0) {
        outcome.status = 1;
        outcome.messages += "Cannot write data to standard output!\n";
    }
    std::fwrite(outcome.messages.data(), 1, outcome.messages.size(), stderr);
    return outcome.status;
}
