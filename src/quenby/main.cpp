// quenby file | quenby -r file
#include "quenby.h"

int main(int argc, char** argv) {
    return common::program_main(argc, argv, quenby::kProgram, quenby::parse_command_line, quenby::run);
}
