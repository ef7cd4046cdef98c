// brenna [options] <fax_file>: G3 fax pages to raw PBM or monochrome GIF files.
#include "brenna.h"

int main(int argc, char** argv) {
    return common::program_main(argc, argv, brenna::kProgram, brenna::parse_command_line, brenna::run);
}
