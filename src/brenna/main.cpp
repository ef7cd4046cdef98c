// brenna [options] <fax_file>: G3 fax pages to raw PBM or monochrome GIF files.
#include <cstdio>

#include "brenna.h"

int main(int argc, char** argv) {
    // The banner comes first, before anything the options make the run say;
    // with -o=- standard output holds the pages, and the banner goes to
    // standard error.
    auto parse = [](const common::CommandLine& line) {
        auto parsed = brenna::parse_command_line(line);
        std::fputs(brenna::kBanner, parsed.options && parsed.options->to_standard_output ? stderr : stdout);
        return parsed;
    };
    return common::program_main(argc, argv, brenna::kProgram, parse, brenna::run);
}
