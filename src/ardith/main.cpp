// ardith original_file font_file width [height] [-m][-fdata_file][-sshift][-t]
#include "ardith.h"

int main(int argc, char** argv) {
    return common::program_main(argc, argv, ardith::kProgram, ardith::parse_command_line, ardith::run);
}
