#include "bdf_reader.h"

#include <limits>
#include <string_view>

#include "common/bytes.h"
#include "font_text.h"

namespace romdump {

namespace {

// The bitmaps of all glyphs kept from one BDF font: room for 6802 glyphs of
// 400 by 400 dots, and a bound on what a hostile file of short rows can make.
constexpr std::size_t kMaxKeptBits = 256u << 20;

bool kept_size(std::int32_t width, std::int32_t height) {
    return width <= kMaxKeptGlyphSide && height <= kMaxKeptGlyphSide;
}

// ---------------------------------------------------------------------------
// BDF: lines of key words. STARTFONT, the properties between STARTPROPERTIES
// and ENDPROPERTIES, FONTBOUNDINGBOX, then for every character STARTCHAR,
// ENCODING, BBX, BITMAP with one line of hexadecimal digits per row, ENDCHAR;
// ENDFONT closes the file.

class LineSplitter {
public:
    explicit LineSplitter(ByteView bytes) : text_(reinterpret_cast<const char*>(bytes.data), bytes.size) {}
    // The next line without its end (LF, CR LF or a lone CR); false at the end.
    bool next(std::string_view& line) {
        if (pos_ >= text_.size()) return false;
        std::size_t end = pos_;
        while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r') ++end;
        line = text_.substr(pos_, end - pos_);
        if (end + 1 < text_.size() && text_[end] == '\r' && text_[end + 1] == '\n') ++end;
        pos_ = end + 1;
        ++number_;
        return true;
    }
    std::size_t number() const { return number_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t number_ = 0;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// Splits off the first word of `rest`.
std::string_view first_word(std::string_view& rest) {
    rest = trim(rest);
    std::size_t n = 0;
    while (n < rest.size() && !is_blank(rest[n])) ++n;
    std::string_view word = rest.substr(0, n);
    rest = trim(rest.substr(n));
    return word;
}

// Reads `count` integers of 16-bit size from the rest of a line.
bool parse_numbers(std::string_view rest, std::int32_t* values, int count) {
    for (int k = 0; k < count; ++k)
        if (!parse_integer(first_word(rest), 32767, values[k])) return false;
    return true;
}

// A property line: NAME, then a quoted string (with "" for a quote) or a word.
void read_property(std::string_view line, std::map<std::string, std::string>& properties) {
    std::string_view rest = line;
    std::string name(first_word(rest));
    if (name.empty()) return;
    std::string value;
    if (!rest.empty() && rest.front() == '"') {
        for (std::size_t i = 1; i < rest.size(); ++i) {
            if (rest[i] == '"') {
                if (i + 1 < rest.size() && rest[i + 1] == '"') {
                    value.push_back('"');
                    ++i;
                    continue;
                }
                break;
            }
            value.push_back(rest[i]);
        }
    } else {
        value = std::string(first_word(rest));
    }
    properties.emplace(std::move(name), std::move(value));
}

struct BdfBox {
    std::int32_t width = 0, height = 0, x = 0, y = 0;
    bool set = false;
};

FontLoad bdf_error(const LineSplitter& lines, const std::string& why) {
    return refusal<FontLoad>("BDF line " + std::to_string(lines.number()) + ": " + why);
}

}  // namespace

FontLoad parse_bdf(ByteView bytes) {
    BitmapFont font;
    font.format = "BDF";
    font.glyph_of_code.assign(kCodeSpace, -1);

    LineSplitter lines(bytes);
    std::string_view line;
    if (!lines.next(line) || first_word(line) != "STARTFONT") return refusal<FontLoad>("not a BDF font (no STARTFONT)");

    BdfBox font_box;
    bool in_properties = false;
    bool ended = false;
    // The character being read.
    bool in_char = false, in_bitmap = false;
    std::int32_t encoding = -1;
    bool has_encoding = false;
    std::string char_name;
    std::size_t char_line = 0;
    BdfBox box;
    std::vector<std::uint8_t> rows;
    std::int32_t rows_read = 0;
    std::optional<std::int32_t> declared_chars;  // CHARS
    std::int64_t chars_read = 0;

    while (!ended && lines.next(line)) {
        std::string_view rest = line;
        const std::string_view key = first_word(rest);
        if (in_properties) {
            if (key == "ENDPROPERTIES")
                in_properties = false;
            else
                read_property(line, font.properties);
            continue;
        }
        if (in_bitmap && key != "ENDCHAR" && key != "STARTCHAR" && key != "ENDFONT") {
            if (key.empty()) continue;
            // One row of hexadecimal digits. Rows past the glyph's height are
            // ignored; a short row is completed with zeros, digits past the
            // row's bytes are ignored.
            for (char c : key)
                if (common::hex_digit(c) < 0) return bdf_error(lines, "a bitmap row holds something other than hex digits");
            if (!rest.empty()) return bdf_error(lines, "a bitmap row holds something other than hex digits");
            if (rows_read < box.height && !rows.empty()) {
                const std::size_t row_bytes = static_cast<std::size_t>((box.width + 7) / 8);
                std::uint8_t* row = rows.data() + static_cast<std::size_t>(rows_read) * row_bytes;
                for (std::size_t k = 0; k < row_bytes && 2 * k < key.size(); ++k) {
                    const int high = common::hex_digit(key[2 * k]);
                    const int low = 2 * k + 1 < key.size() ? common::hex_digit(key[2 * k + 1]) : 0;
                    row[k] = static_cast<std::uint8_t>(high << 4 | low);
                }
            }
            ++rows_read;
            continue;
        }
        if (key.empty() || key == "COMMENT") continue;
        if (key == "ENDFONT") {
            if (in_char) return bdf_error(lines, "ENDFONT inside a character");
            ended = true;
        } else if (key == "FONT" && !in_char) {
            font.properties.emplace("FONT", std::string(rest));  // the font's XLFD name
        } else if (key == "STARTPROPERTIES") {
            in_properties = true;
        } else if (key == "FONTBOUNDINGBOX") {
            std::int32_t v[4];
            if (!parse_numbers(rest, v, 4) || v[0] < 0 || v[1] < 0)
                return bdf_error(lines, "bad FONTBOUNDINGBOX");
            font_box = BdfBox{v[0], v[1], v[2], v[3], true};
        } else if (key == "CHARS" && !in_char) {
            std::int32_t v = 0;
            if (!parse_integer(first_word(rest), std::numeric_limits<std::int32_t>::max(), v))
                return bdf_error(lines, "bad CHARS");
            declared_chars = v;
        } else if (key == "STARTCHAR") {
            if (in_char) return bdf_error(lines, "STARTCHAR inside a character");
            in_char = true;
            ++chars_read;
            encoding = -1;
            has_encoding = false;
            char_name = std::string(rest);
            char_line = lines.number();
            box = font_box;
            rows.clear();
            rows_read = 0;
        } else if (key == "ENCODING" && in_char) {
            std::int32_t v = 0;
            if (!parse_integer(first_word(rest), std::numeric_limits<std::int32_t>::max(), v))
                return bdf_error(lines, "bad ENCODING");
            encoding = v;
            has_encoding = true;
        } else if (key == "BBX" && in_char) {
            std::int32_t v[4];
            if (!parse_numbers(rest, v, 4) || v[0] < 0 || v[1] < 0) return bdf_error(lines, "bad BBX");
            box = BdfBox{v[0], v[1], v[2], v[3], true};
        } else if (key == "BITMAP" && in_char) {
            if (!box.set) return bdf_error(lines, "a character without BBX");
            in_bitmap = true;
            if (kept_size(box.width, box.height))
                rows.assign(static_cast<std::size_t>((box.width + 7) / 8 * box.height), 0);
        } else if (key == "ENDCHAR") {
            if (!in_char) return bdf_error(lines, "ENDCHAR outside a character");
            in_char = false;
            in_bitmap = false;
            // A character without its code is a damaged file, not a glyph to
            // drop: its code would come out blank without a word. (ENCODING
            // -1 is how BDF marks a glyph that has no code on purpose.)
            if (!has_encoding)
                return refusal<FontLoad>("BDF line " + std::to_string(char_line) + ": the character " + char_name +
                                         " has no ENCODING");
            if (encoding < 0 || static_cast<std::uint32_t>(encoding) >= kCodeSpace) continue;
            if (font.glyph_of_code[static_cast<std::size_t>(encoding)] >= 0) continue;  // the first one counts
            FontGlyph g;
            g.width = box.width;
            g.height = box.height;
            g.left = box.x;
            g.ascent = box.height + box.y;
            if (rows_read < box.height)
                g.problem = "has " + std::to_string(rows_read) + " of its " + std::to_string(box.height) +
                            " bitmap rows";
            if (kept_size(box.width, box.height)) {
                if (rows.size() > kMaxKeptBits - font.bits.size())
                    return refusal<FontLoad>("the BDF font's bitmaps take more than " +
                                             std::to_string(kMaxKeptBits >> 20) + " MiB");
                g.offset = font.bits.size();
                g.stride = static_cast<std::size_t>((box.width + 7) / 8);
                font.bits.insert(font.bits.end(), rows.begin(), rows.end());
            }
            font.glyph_of_code[static_cast<std::size_t>(encoding)] = static_cast<std::int32_t>(font.glyphs.size());
            font.glyphs.push_back(std::move(g));
        }
        // Every other key word (SIZE, SWIDTH, DWIDTH, ...) tells nothing
        // that a glyph in its cell needs.
    }
    if (!ended) {
        if (in_properties) return refusal<FontLoad>("the BDF font ends inside its properties");
        if (in_char) return refusal<FontLoad>("the BDF font ends inside a character");
        return refusal<FontLoad>("the BDF font ends before ENDFONT");
    }
    // A count that differs from the characters present means a damaged file.
    if (declared_chars && *declared_chars != chars_read)
        return refusal<FontLoad>("the BDF font holds " + std::to_string(chars_read) + " characters, but CHARS says " +
                       std::to_string(*declared_chars));

    std::int32_t ascent = 0;
    if (parse_integer(font.property("FONT_ASCENT"), 32767, ascent))
        font.ascent = ascent;
    else if (font_box.set)
        font.ascent = font_box.height + font_box.y;
    FontLoad load;
    load.font = std::move(font);
    return load;
}

}  // namespace romdump
