// wendal file_name
#include <cstdio>
#include <string>
#include <vector>

#include "wendal.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const std::optional<wendal::Options> options = wendal::parse_command_line(args);
    if (!options) {
        std::fputs(wendal::kUsageText, stdout);
        return 1;
    }
    const wendal::Outcome outcome = wendal::run(*options, stdout);
    std::fputs(wendal::outcome_message(outcome).c_str(), stdout);
    return outcome.failure == wendal::Failure::none ? 0 : 1;
}
