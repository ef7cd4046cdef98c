// sorbel orig_file pk_file width [height [+number] [H] [f]]   (make)
// sorbel pk_file orig_file r                                  (recover)
#include "sorbel.h"

int main(int argc, char** argv) {
    return common::program_main(argc, argv, sorbel::kProgram, sorbel::parse_command_line, sorbel::run);
}
