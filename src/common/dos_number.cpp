/*
 * Reads a decimal number at the start of a text with 16-bit wraparound, and returns it with the
 * index just past its last digit, counted from the text's start.
 */
#include "common/dos_number.h"

namespace common {

namespace {
bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

DosNumber parse_dos_number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_c_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate modulo 2^16, as a 16-bit int silently does.
    std::uint16_t value = 0;
    std::size_t first_digit = i;
    while (i < text.size() && is_digit(text[i])) {
        // Wraps at every digit: 65537 ends as 1, and 40000 is returned as -25536.
        value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(text[i] - '0'));
        ++i;
    }
    // Blanks or a sign without a digit give the default result.
    if (i == first_digit) return {};
    if (negative) value = static_cast<std::uint16_t>(0u - value);
    return {static_cast<std::int16_t>(value), i};
}

}  // namespace common
