// What romdump prints that its command-line and outline tests both expect,
// byte for byte.
#pragma once

#include <string>

namespace romdump_test {

// The JIS ranges of the font file, one line a range: its first record and
// its first and last codes.
inline const std::string kRangeLines =
    "0 8481 8750 \n108 9008 9017 \n118 9025 9050 \n144 9057 9082 \n170 9249 9331 \n253 9505 9590 \n"
    "339 9761 9784 \n363 9793 9816 \n387 10017 10049 \n420 10065 10097 \n453 12321 20307 \n3418 20513 29566 \n";

// "The file cannot be opened." in Shift-JIS.
inline const std::string kCannotOpen =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82"
    "\xF1\x81\x44\n";

}  // namespace romdump_test
