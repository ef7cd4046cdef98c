// romdump [font_file]   (ROMDUMP_FONT, ROMDUMP_SIZE, ROMDUMP_FACE and ROMDUMP_JIS in the environment)
#include "romdump.h"

int main(int argc, char** argv) {
    return common::program_main(argc, argv, romdump::kProgram, romdump::parse_command_line, romdump::run);
}
