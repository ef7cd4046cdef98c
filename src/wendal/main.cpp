// wendal file_name
#include "wendal.h"

int main(int argc, char** argv) {
    // The shared driver calls the parser, then the job, through these callbacks.
    return common::program_main(argc, argv, wendal::kProgram, wendal::parse_command_line, wendal::run);
}
