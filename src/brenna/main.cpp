// brenna [options] <fax_file>: G3 fax pages to raw PBM or monochrome GIF files.
#include <cstdio>
#include <string>
#include <vector>

#include "brenna.h"
#include "gif_writer.h"

int main(int argc, char** argv) {
    std::fputs(brenna::kBanner, stdout);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const brenna::ParsedCommandLine parsed = brenna::parse_command_line(args);
    if (parsed.gif_credit) std::fputs(brenna::kGifCreditLine, stdout);
    if (!parsed.options) {
        std::fputs(brenna::usage_text().c_str(), stdout);
        return 1;
    }
    std::fputs("\n", stdout);
    std::fflush(stdout);
    const brenna::Outcome outcome = brenna::run(*parsed.options, brenna::Console{stdout, stderr, stdin});
    std::fflush(stdout);
    std::fputs(outcome.message.c_str(), stderr);
    return outcome.status;
}
