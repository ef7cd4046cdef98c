// ardith original_file font_file width [height] [-m][-fdata_file][-sshift][-t]
#include <cstdio>
#include <string>
#include <vector>

#include "ardith.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const std::optional<ardith::Options> options = ardith::parse_command_line(args);
    if (!options) {
        std::fputs(ardith::kUsageText, stdout);
        return 1;
    }
    const ardith::Outcome outcome = ardith::run(*options, stdout);
    if (outcome.failure == ardith::Failure::none) return 0;
    std::fputs(ardith::failure_message(outcome).c_str(), stdout);
    return 1;
}
