#include "mapping_line.h"

#include "fontfile/jis.h"

namespace ardith {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_decimal(char c) { return c >= '0' && c <= '9'; }
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::size_t skip_blanks(std::string_view text, std::size_t i) {
    while (i < text.size() && is_blank(text[i])) ++i;
    return i;
}

// Reads a code field at `i`: a Shift-JIS character or a number. Returns false
// when there is neither, or the code lies outside the grid.
bool read_code(std::string_view line, std::size_t& i, std::uint16_t& code) {
    i = skip_blanks(line, i);
    if (i >= line.size()) return false;
    const auto lead = static_cast<std::uint8_t>(line[i]);
    if (fontfile::is_sjis_lead_byte(lead)) {
        // The lead byte and whatever byte follows it; a lead byte at the very
        // end of the line has no partner, which no valid code allows.
        if (i + 1 >= line.size()) return false;
        const auto trail = static_cast<std::uint8_t>(line[i + 1]);
        code = fontfile::sjis_to_jis(static_cast<std::uint16_t>((lead << 8) | trail));
        i += 2;
    } else if (is_decimal(line[i])) {
        FieldNumber n = read_field_number(line.substr(i));
        code = n.value;
        i += n.length;
    } else {
        return false;
    }
    return fontfile::is_valid_jis(code);
}

}  // namespace

FieldNumber read_field_number(std::string_view text) {
    if (text.empty() || !is_decimal(text[0])) return {};
    std::uint16_t value = 0;
    std::size_t i = 0;
    if (text[0] == '0') {
        if (text.size() >= 3 && (text[1] == 'x' || text[1] == 'X') && hex_value(text[2]) >= 0) {
            for (i = 2; i < text.size() && hex_value(text[i]) >= 0; ++i)
                value = static_cast<std::uint16_t>(value * 16u + static_cast<unsigned>(hex_value(text[i])));
            return {value, i};
        }
        for (i = 1; i < text.size() && text[i] >= '0' && text[i] <= '7'; ++i)
            value = static_cast<std::uint16_t>(value * 8u + static_cast<unsigned>(text[i] - '0'));
        return {value, i};
    }
    for (; i < text.size() && is_decimal(text[i]); ++i)
        value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(text[i] - '0'));
    return {value, i};
}

MappingLine parse_mapping_line(std::string_view line) {
    MappingLine result;
    std::size_t i = skip_blanks(line, 0);
    if (i >= line.size() || !is_decimal(line[i])) return result;

    FieldNumber glyph = read_field_number(line.substr(i));
    result.glyph = glyph.value;
    i += glyph.length;

    result.kind = LineKind::bad_field;
    if (!read_code(line, i, result.first_code)) return result;
    if (!read_code(line, i, result.last_code)) return result;
    result.kind = LineKind::mapping;
    return result;
}

}  // namespace ardith
