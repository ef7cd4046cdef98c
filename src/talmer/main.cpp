// talmer [-p<page_number>] [-n] [batch file]
#include "talmer.h"

int main(int argc, char** argv) {
    return common::program_main(argc, argv, talmer::kProgram, talmer::parse_command_line, talmer::run);
}
