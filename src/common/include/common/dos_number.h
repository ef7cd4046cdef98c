// Reading numbers the way the suite's DOS programs read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace common {

struct DosNumber {
    std::int16_t value = 0;    // the number, kept in 16 bits (wraps like a 16-bit int)
    std::size_t length = 0;    // characters consumed, white space and sign included;
                               // 0 when no digit was found
};

// Reads a signed decimal number as a 16-bit C library of DOS does with atoi:
// leading white space, at most one sign, then digits up to the first other
// character. Text without a digit reads as 0, and the value is kept in 16 bits,
// so "70000" reads as 4464 and "-8" stays -8. Nothing is ever refused: every
// program of the suite relies on text that is no number counting as 0.
DosNumber parse_dos_number(std::string_view text);

// The value alone: read_dos_number("  -4x") == -4, read_dos_number("H") == 0.
inline std::int16_t read_dos_number(std::string_view text) { return parse_dos_number(text).value; }

}  // namespace common
