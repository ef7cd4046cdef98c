#include "bitmap_font.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include <zlib.h>

namespace romdump {

std::string BitmapFont::property(const std::string& name) const {
    auto it = properties.find(name);
    return it == properties.end() ? std::string() : it->second;
}

const FontGlyph* BitmapFont::glyph(std::uint32_t code) const {
    if (code >= glyph_of_code.size()) return nullptr;
    const std::int32_t index = glyph_of_code[code];
    if (index < 0 || static_cast<std::size_t>(index) >= glyphs.size()) return nullptr;
    return &glyphs[static_cast<std::size_t>(index)];
}

bool BitmapFont::dot(const FontGlyph& g, std::int32_t x, std::int32_t y) const {
    std::size_t q = static_cast<std::size_t>(y) * g.stride + static_cast<std::size_t>(x / 8);
    // Scan units written in the other byte order come with their bytes
    // reversed, counted from the glyph's first byte; a part of a unit at the
    // end of the glyph stays as it is (as bdftopcf writes them).
    if (scan_unit > 1 && msbyte_first != msbit_first) {
        const std::size_t unit_start = q / scan_unit * scan_unit;
        if (unit_start + scan_unit <= g.stride * static_cast<std::size_t>(g.height))
            q = unit_start + (scan_unit - 1 - q % scan_unit);
    }
    const std::size_t p = g.offset + q;
    if (p >= bits.size()) return false;
    const unsigned mask = msbit_first ? 0x80u >> (x % 8) : 1u << (x % 8);
    return (bits[p] & mask) != 0;
}

namespace {

FontLoad failure(std::string why) {
    FontLoad load;
    load.error = std::move(why);
    return load;
}

FontLoad success(BitmapFont font) {
    FontLoad load;
    load.font = std::move(font);
    return load;
}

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

// A decimal integer, optionally signed, within [-limit, limit].
bool parse_integer(std::string_view word, std::int64_t limit, std::int32_t& value) {
    if (word.empty()) return false;
    bool negative = false;
    std::size_t i = 0;
    if (word[0] == '-' || word[0] == '+') {
        negative = word[0] == '-';
        i = 1;
    }
    if (i == word.size()) return false;
    std::int64_t v = 0;
    for (; i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9') return false;
        v = v * 10 + (word[i] - '0');
        if (v > limit) return false;
    }
    value = static_cast<std::int32_t>(negative ? -v : v);
    return true;
}

// Reads `count` integers of 16-bit size from the rest of a line.
bool parse_numbers(std::string_view rest, std::int32_t* values, int count) {
    for (int k = 0; k < count; ++k)
        if (!parse_integer(first_word(rest), 32767, values[k])) return false;
    return true;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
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
    return failure("BDF line " + std::to_string(lines.number()) + ": " + why);
}

}  // namespace

FontLoad parse_bdf(ByteView bytes) {
    BitmapFont font;
    font.format = "BDF";
    font.glyph_of_code.assign(kCodeSpace, -1);

    LineSplitter lines(bytes);
    std::string_view line;
    if (!lines.next(line) || first_word(line) != "STARTFONT") return failure("not a BDF font (no STARTFONT)");

    BdfBox font_box;
    bool in_properties = false;
    bool ended = false;
    // The character being read.
    bool in_char = false, in_bitmap = false;
    std::int32_t encoding = -1;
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
                if (hex_value(c) < 0) return bdf_error(lines, "a bitmap row holds something other than hex digits");
            if (!rest.empty()) return bdf_error(lines, "a bitmap row holds something other than hex digits");
            if (rows_read < box.height && !rows.empty()) {
                const std::size_t row_bytes = static_cast<std::size_t>((box.width + 7) / 8);
                std::uint8_t* row = rows.data() + static_cast<std::size_t>(rows_read) * row_bytes;
                for (std::size_t k = 0; k < row_bytes && 2 * k < key.size(); ++k) {
                    const int high = hex_value(key[2 * k]);
                    const int low = 2 * k + 1 < key.size() ? hex_value(key[2 * k + 1]) : 0;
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
            box = font_box;
            rows.clear();
            rows_read = 0;
        } else if (key == "ENCODING" && in_char) {
            std::int32_t v = 0;
            if (!parse_integer(first_word(rest), std::numeric_limits<std::int32_t>::max(), v))
                return bdf_error(lines, "bad ENCODING");
            encoding = v;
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
        if (in_properties) return failure("the BDF font ends inside its properties");
        if (in_char) return failure("the BDF font ends inside a character");
        return failure("the BDF font ends before ENDFONT");
    }
    // A count that differs from the characters present means a damaged file.
    if (declared_chars && *declared_chars != chars_read)
        return failure("the BDF font holds " + std::to_string(chars_read) + " characters, but CHARS says " +
                       std::to_string(*declared_chars));

    std::int32_t ascent = 0;
    if (parse_integer(font.property("FONT_ASCENT"), 32767, ascent))
        font.ascent = ascent;
    else if (font_box.set)
        font.ascent = font_box.height + font_box.y;
    return success(std::move(font));
}

namespace {

// ---------------------------------------------------------------------------
// PCF: "\1fcp", a table of contents (count, then type, format, size and
// offset of every table, all least significant byte first), and the tables,
// each beginning with its format word (least significant byte first). The
// format word's low bits give the byte order of the table's numbers, and for
// the bitmaps also the bit order, the row padding and the scan unit.

enum PcfTable : std::uint32_t {
    kPcfProperties = 1u << 0,
    kPcfAccelerators = 1u << 1,
    kPcfMetrics = 1u << 2,
    kPcfBitmaps = 1u << 3,
    kPcfBdfEncodings = 1u << 5,
    kPcfBdfAccelerators = 1u << 8,
};

constexpr std::uint32_t kPcfFormatMask = 0xFFFFFF00u;
constexpr std::uint32_t kPcfDefaultFormat = 0x000u;
constexpr std::uint32_t kPcfInkBounds = 0x200u;
constexpr std::uint32_t kPcfAccelWithInkBounds = 0x100u;
constexpr std::uint32_t kPcfCompressedMetrics = 0x100u;
constexpr std::uint32_t kPcfByteMask = 1u << 2;  // set: numbers most significant byte first
constexpr std::uint32_t kPcfBitMask = 1u << 3;   // set: bits most significant first

const char* table_name(std::uint32_t type) {
    switch (type) {
        case kPcfProperties: return "properties";
        case kPcfAccelerators: return "accelerators";
        case kPcfMetrics: return "metrics";
        case kPcfBitmaps: return "bitmaps";
        case kPcfBdfEncodings: return "encodings";
        case kPcfBdfAccelerators: return "BDF accelerators";
        default: return "unknown";
    }
}

// Reads numbers from a span of bytes, never past its end: a read that does
// not fit gives 0 and clears ok().
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    void set_msb_first(bool msb) { msb_ = msb; }
    bool ok() const { return ok_; }
    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return size_ - pos_; }
    const std::uint8_t* here() const { return data_ + pos_; }
    bool skip(std::size_t n) {
        if (!ok_ || n > remaining()) return ok_ = false;
        pos_ += n;
        return true;
    }
    std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::int16_t i16() { return static_cast<std::int16_t>(static_cast<std::uint16_t>(number(2))); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(number(2)); }
    std::uint8_t u8() { return static_cast<std::uint8_t>(number(1)); }
    std::uint32_t u32_lsb() {
        const bool msb = msb_;
        msb_ = false;
        const std::uint32_t v = u32();
        msb_ = msb;
        return v;
    }

private:
    std::uint64_t number(std::size_t n) {
        if (!ok_ || n > remaining()) {
            ok_ = false;
            return 0;
        }
        std::uint64_t v = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint8_t b = data_[pos_ + (msb_ ? k : n - 1 - k)];
            v = v << 8 | b;
        }
        pos_ += n;
        return v;
    }
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    bool msb_ = false;
    bool ok_ = true;
};

struct PcfFile {
    ByteView bytes;
    std::uint32_t table_count = 0;

    // The first table of `type`: its bytes, clamped to the end of the file
    // (a table may be declared longer than the file holds), positioned after
    // its format word, whose byte order it takes. Empty when absent.
    struct Found {
        bool present = false;
        std::string error;
        std::uint32_t format = 0;
        std::optional<Reader> reader;
    };
    Found find(std::uint32_t type) const {
        Found f;
        for (std::uint32_t k = 0; k < table_count; ++k) {
            Reader toc(bytes.data + 8 + 16u * k, 16);
            if (toc.u32() != type) continue;
            toc.u32();  // the format of the table of contents; the table's own counts
            const std::uint32_t size = toc.u32();
            const std::uint32_t offset = toc.u32();
            f.present = true;
            if (offset >= bytes.size || bytes.size - offset < 4) {
                f.error = std::string("the ") + table_name(type) + " table lies past the end of the file";
                return f;
            }
            const std::size_t available = std::min<std::size_t>(size, bytes.size - offset);
            if (available < 4) {
                f.error = std::string("the ") + table_name(type) + " table is too short";
                return f;
            }
            Reader r(bytes.data + offset, available);
            f.format = r.u32_lsb();
            r.set_msb_first((f.format & kPcfByteMask) != 0);
            f.reader = r;
            return f;
        }
        return f;
    }
};

std::string cut_short(std::uint32_t type) {
    return std::string("the ") + table_name(type) + " table is cut short or its counts exceed it";
}

// The text at `offset` of the properties' string pool, up to its NUL.
bool pool_string(const std::uint8_t* pool, std::size_t pool_size, std::int32_t offset, std::string& out) {
    if (offset < 0 || static_cast<std::size_t>(offset) >= pool_size) return false;
    const char* start = reinterpret_cast<const char*>(pool) + offset;
    const std::size_t limit = pool_size - static_cast<std::size_t>(offset);
    out.assign(start, strnlen(start, limit));
    return true;
}

std::string read_pcf_properties(const PcfFile& file, BitmapFont& font) {
    PcfFile::Found t = file.find(kPcfProperties);
    if (!t.present) return "the font has no properties table";
    if (!t.error.empty()) return t.error;
    if ((t.format & kPcfFormatMask) != kPcfDefaultFormat) return "the properties table has an unknown format";
    Reader& r = *t.reader;
    const std::int32_t count = r.i32();
    if (!r.ok() || count < 0 || static_cast<std::size_t>(count) > r.remaining() / 9) return cut_short(kPcfProperties);
    const std::uint8_t* entries = r.here();
    r.skip(static_cast<std::size_t>(count) * 9);
    if (count % 4 != 0) r.skip(4 - static_cast<std::size_t>(count % 4));
    const std::int32_t pool_size = r.i32();
    if (!r.ok() || pool_size < 0 || static_cast<std::size_t>(pool_size) > r.remaining())
        return cut_short(kPcfProperties);
    const std::uint8_t* pool = r.here();
    Reader entry(entries, static_cast<std::size_t>(count) * 9);
    entry.set_msb_first((t.format & kPcfByteMask) != 0);
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t name_offset = entry.i32();
        const bool is_string = entry.u8() != 0;
        const std::int32_t value = entry.i32();
        std::string name, text;
        if (!pool_string(pool, static_cast<std::size_t>(pool_size), name_offset, name))
            return "a property's name lies outside the string table";
        if (is_string) {
            if (!pool_string(pool, static_cast<std::size_t>(pool_size), value, text))
                return "property " + name + " lies outside the string table";
        } else {
            text = std::to_string(value);
        }
        font.properties.emplace(std::move(name), std::move(text));
    }
    return {};
}

// The accelerators hold the font's ascent after eight flag bytes. A table
// cut short past that point still gives it.
std::optional<std::int32_t> read_pcf_ascent(const PcfFile& file, std::uint32_t type) {
    PcfFile::Found t = file.find(type);
    if (!t.present || !t.error.empty()) return std::nullopt;
    const std::uint32_t kind = t.format & kPcfFormatMask;
    if (kind != kPcfDefaultFormat && kind != kPcfAccelWithInkBounds) return std::nullopt;
    Reader& r = *t.reader;
    r.skip(8);
    const std::int32_t ascent = r.i32();
    if (!r.ok() || ascent < -32768 || ascent > 32767) return std::nullopt;
    return ascent;
}

std::string read_pcf_metrics(const PcfFile& file, BitmapFont& font) {
    PcfFile::Found t = file.find(kPcfMetrics);
    if (!t.present) return "the font has no metrics table";
    if (!t.error.empty()) return t.error;
    Reader& r = *t.reader;
    const std::uint32_t kind = t.format & kPcfFormatMask;
    std::int32_t count = 0;
    std::size_t each = 0;
    if (kind == kPcfCompressedMetrics) {
        count = r.u16();  // 16 bits, unsigned: GNU Unifont has 57086 glyphs
        each = 5;
    } else if (kind == kPcfDefaultFormat || kind == kPcfInkBounds) {
        count = r.i32();
        each = 12;
    } else {
        return "the metrics table has an unknown format";
    }
    if (!r.ok() || count < 0 || static_cast<std::size_t>(count) > r.remaining() / each) return cut_short(kPcfMetrics);
    font.glyphs.resize(static_cast<std::size_t>(count));
    for (FontGlyph& g : font.glyphs) {
        std::int32_t left, right, ascent, descent;
        if (each == 5) {
            left = r.u8() - 0x80;
            right = r.u8() - 0x80;
            r.u8();  // the character width: the advance, not needed in a cell
            ascent = r.u8() - 0x80;
            descent = r.u8() - 0x80;
        } else {
            left = r.i16();
            right = r.i16();
            r.i16();
            ascent = r.i16();
            descent = r.i16();
            r.i16();  // attributes
        }
        g.left = left;
        g.ascent = ascent;
        g.width = right - left;
        g.height = ascent + descent;
        if (g.width < 0 || g.height < 0) g.problem = "has metrics of a negative size";
    }
    return {};
}

std::string read_pcf_bitmaps(const PcfFile& file, BitmapFont& font) {
    PcfFile::Found t = file.find(kPcfBitmaps);
    if (!t.present) return "the font has no bitmaps table";
    if (!t.error.empty()) return t.error;
    if ((t.format & kPcfFormatMask) != kPcfDefaultFormat) return "the bitmaps table has an unknown format";
    Reader& r = *t.reader;
    const std::int32_t count = r.i32();
    if (!r.ok() || count < 0 || static_cast<std::size_t>(count) > r.remaining() / 4) return cut_short(kPcfBitmaps);
    if (static_cast<std::size_t>(count) != font.glyphs.size())
        return "the bitmaps and metrics tables count " + std::to_string(count) + " and " +
               std::to_string(font.glyphs.size()) + " glyphs";
    Reader offsets = r;
    r.skip(static_cast<std::size_t>(count) * 4);
    std::int32_t sizes[4];
    for (std::int32_t& s : sizes) s = r.i32();
    const std::uint32_t pad_code = t.format & 3u;
    const std::int32_t data_size = sizes[pad_code];
    if (!r.ok() || data_size < 0 || static_cast<std::size_t>(data_size) > r.remaining()) return cut_short(kPcfBitmaps);
    font.bits.assign(r.here(), r.here() + data_size);
    font.msbyte_first = (t.format & kPcfByteMask) != 0;
    font.msbit_first = (t.format & kPcfBitMask) != 0;
    font.scan_unit = 1u << ((t.format >> 4) & 3u);
    if (font.scan_unit > 4) return "the bitmaps table has a scan unit of 8 bytes";
    const std::size_t pad = std::size_t{1} << pad_code;

    for (FontGlyph& g : font.glyphs) {
        const std::uint32_t offset = offsets.u32();
        if (!g.problem.empty()) continue;
        const std::size_t row_bytes = (static_cast<std::size_t>(g.width) + 7) / 8;
        g.stride = (row_bytes + pad - 1) / pad * pad;
        g.offset = offset;
        const std::uint64_t end = std::uint64_t{offset} + std::uint64_t{g.stride} * static_cast<std::uint64_t>(g.height);
        if (g.height > 0 && g.width > 0 && end > font.bits.size()) g.problem = "has bits outside the bitmaps table";
    }
    return {};
}

std::string read_pcf_encodings(const PcfFile& file, BitmapFont& font) {
    PcfFile::Found t = file.find(kPcfBdfEncodings);
    if (!t.present) return "the font has no encodings table";
    if (!t.error.empty()) return t.error;
    if ((t.format & kPcfFormatMask) != kPcfDefaultFormat) return "the encodings table has an unknown format";
    Reader& r = *t.reader;
    const std::int32_t min2 = r.i16(), max2 = r.i16(), min1 = r.i16(), max1 = r.i16();
    r.i16();  // the default character
    if (!r.ok()) return cut_short(kPcfBdfEncodings);
    if (min2 < 0 || max2 > 255 || min2 > max2 || min1 < 0 || max1 > 255 || min1 > max1)
        return "the encodings table has a bad range of codes";
    const std::size_t columns = static_cast<std::size_t>(max2 - min2 + 1);
    const std::size_t entries = columns * static_cast<std::size_t>(max1 - min1 + 1);
    if (entries > r.remaining() / 2) return cut_short(kPcfBdfEncodings);
    font.glyph_of_code.assign(kCodeSpace, -1);
    for (std::size_t k = 0; k < entries; ++k) {
        const std::uint16_t index = r.u16();
        if (index == 0xFFFF) continue;  // no glyph for this code
        if (index >= font.glyphs.size()) return "the encodings table names a glyph past the last one";
        const std::size_t code = (static_cast<std::size_t>(min1) + k / columns) * 256 + static_cast<std::size_t>(min2) + k % columns;
        font.glyph_of_code[code] = index;
    }
    return {};
}

}  // namespace

FontLoad parse_pcf(ByteView bytes) {
    if (bytes.size < 8 || std::memcmp(bytes.data, "\1fcp", 4) != 0) return failure("not a PCF font");
    PcfFile file;
    file.bytes = bytes;
    Reader header(bytes.data + 4, 4);
    file.table_count = header.u32();
    if (file.table_count > (bytes.size - 8) / 16) return failure("the PCF table of contents runs past the end of the file");

    BitmapFont font;
    font.format = "PCF";
    for (auto step : {read_pcf_properties, read_pcf_metrics, read_pcf_bitmaps, read_pcf_encodings}) {
        std::string error = step(file, font);
        if (!error.empty()) return failure(error);
    }
    font.ascent = read_pcf_ascent(file, kPcfBdfAccelerators);
    if (!font.ascent) font.ascent = read_pcf_ascent(file, kPcfAccelerators);
    std::int32_t ascent = 0;
    if (!font.ascent && parse_integer(font.property("FONT_ASCENT"), 32767, ascent)) font.ascent = ascent;
    return success(std::move(font));
}

std::string gunzip(ByteView bytes, std::size_t limit, std::vector<std::uint8_t>& out) {
    out.clear();
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return "zlib cannot start inflating";
    z.next_in = const_cast<Bytef*>(bytes.data);
    std::size_t in_left = bytes.size;
    std::string error;
    std::size_t used = 0;
    for (;;) {
        if (z.avail_in == 0 && in_left > 0) {
            const std::size_t n = std::min<std::size_t>(in_left, 1u << 30);
            z.avail_in = static_cast<uInt>(n);
            in_left -= n;
        }
        if (used == out.size()) {
            if (out.size() > limit) {
                error = "it inflates to more than " + std::to_string(limit >> 20) + " MiB";
                break;
            }
            out.resize(std::min(limit + 1, std::max<std::size_t>(out.size() * 2, 1u << 16)));
        }
        z.next_out = out.data() + used;
        z.avail_out = static_cast<uInt>(out.size() - used);
        const int rc = inflate(&z, Z_NO_FLUSH);
        used = out.size() - z.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc == Z_OK) continue;
        if (rc == Z_BUF_ERROR && z.avail_in == 0 && in_left == 0) {
            error = "the compressed data is cut short";
        } else if (rc == Z_BUF_ERROR) {
            continue;  // room for output is made above
        } else {
            error = "the compressed data is damaged";
        }
        break;
    }
    inflateEnd(&z);
    if (!error.empty()) {
        out.clear();
        return error;
    }
    if (used > limit) {
        out.clear();
        return "it inflates to more than " + std::to_string(limit >> 20) + " MiB";
    }
    out.resize(used);
    return {};
}

namespace {

bool starts_with(ByteView bytes, std::string_view prefix) {
    return bytes.size >= prefix.size() && std::memcmp(bytes.data, prefix.data(), prefix.size()) == 0;
}

FontLoad parse_plain(ByteView bytes) {
    if (starts_with(bytes, "\1fcp")) return parse_pcf(bytes);
    if (starts_with(bytes, "STARTFONT")) return parse_bdf(bytes);
    return failure("not a BDF or PCF font");
}

}  // namespace

FontLoad parse_font(ByteView bytes) {
    if (!starts_with(bytes, "\x1f\x8b")) return parse_plain(bytes);
    std::vector<std::uint8_t> inflated;
    std::string error = gunzip(bytes, kMaxFontBytes, inflated);
    if (!error.empty()) return failure("gzip: " + error);
    return parse_plain(ByteView{inflated.data(), inflated.size()});
}

}  // namespace romdump
