// talmer [-p<page_number>] [-n] [batch file]
#include <cstdio>
#include <string>
#include <vector>

#include "talmer.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const talmer::CommandLine command = talmer::parse_command_line(args);
    if (!command.options) {
        std::fputs(command.message.c_str(), stderr);
        std::fputs(talmer::kUsageText, stderr);
        return command.status;
    }
    const talmer::Outcome outcome = talmer::run(*command.options);
    if (outcome.failure == talmer::Failure::none) return 0;
    std::fputs(talmer::failure_message(outcome).c_str(), stderr);
    return 1;
}
