// parcet gs_arguments... part_files... tmp$$.ps|tmp$.ps
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "parcet.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<std::string> page;
    if (const char* value = std::getenv("page")) page = value;
    const std::optional<parcet::Options> options = parcet::parse_command_line(args, page);
    if (!options) {
        std::fputs(parcet::kUsageText, stdout);
        return 1;
    }
    const parcet::Outcome outcome = parcet::run(*options, stderr);
    if (outcome.failure == parcet::Failure::none) return 0;
    std::fputs(parcet::failure_message(outcome).c_str(), stderr);
    return 1;
}
