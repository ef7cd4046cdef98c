// parcet gs_arguments... part_files... tmp$$.ps|tmp$.ps
#include "parcet.h"

int main(int argc, char** argv) {
    return common::program_main(argc, argv, parcet::kProgram, parcet::parse_command_line, parcet::run);
}
