// The mapping lines of ardith's data file: "glyph-number first-code last-code".
#pragma once

#include <cstdint>
#include <string_view>

namespace ardith {

// A number of a data file line as C's strtol reads it with base 0, without a
// sign: 0x or 0X and hexadecimal digits, 0 and octal digits, or decimal. It
// ends at the first character that is no digit of its base ("0x" with no hex
// digit after it is the number 0, ending before the x); its low 16 bits count.
struct FieldNumber {
    std::uint16_t value = 0;
    std::size_t length = 0;  // 0: no number here
};
FieldNumber read_field_number(std::string_view text);

enum class LineKind {
    not_mapping,  // the first character after blanks is no digit: the line is ignored
    mapping,      // three good fields
    bad_field,    // second or third field missing, neither a number nor a
                  // Shift-JIS character, or a code outside the grid
};

struct MappingLine {
    LineKind kind = LineKind::not_mapping;
    std::uint16_t glyph = 0;       // source glyph number, 0 to 65535
    std::uint16_t first_code = 0;  // JIS codes
    std::uint16_t last_code = 0;
};

// Parses one line (without its line end). Blanks are spaces and tabs. A code
// field is a number (the JIS code itself) or a Shift-JIS character (a lead
// byte and the byte after it). Codes whose bytes lie outside 21h to 7Eh are
// refused as bad fields, so that no line can aim at a negative or wild target
// position. Whatever follows the third field is ignored.
MappingLine parse_mapping_line(std::string_view line);

}  // namespace ardith
