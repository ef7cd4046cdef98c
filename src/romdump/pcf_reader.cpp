/*
 * Turns the bytes of a PCF font into a BitmapFont, or into a refusal that says what is wrong.
 * parse_pcf checks the signature and the table count, then runs one reader for each needed table,
 * all filling the same BitmapFont. The metrics reader creates the glyph list that the bitmaps and
 * encodings readers check against, so it has to run before them. Damage to a table's structure
 * refuses the whole font, while a fault in one glyph is noted in that glyph's problem field and
 * loading goes on. The ascent is looked for last and may stay unset.
 */
#include "pcf_reader.h"

#include <algorithm>
#include <cstring>

#include "font_text.h"

namespace romdump {

namespace {

// ---------------------------------------------------------------------------
// PCF: "\1fcp", a table of contents (count, then type, format, size and
// offset of every table, all least significant byte first), and the tables,
// each beginning with its format word (least significant byte first). The
// format word's low bits give the byte order of the table's numbers, and for
// the bitmaps also the bit order, the row padding and the scan unit.

enum PcfTable : std::uint32_t {
    // One bit per type, but find() compares the whole word, so an entry with several bits set
    // matches none of these.
    kPcfProperties = 1u << 0,
    kPcfAccelerators = 1u << 1,
    kPcfMetrics = 1u << 2,
    kPcfBitmaps = 1u << 3,
    kPcfBdfEncodings = 1u << 5,
    kPcfBdfAccelerators = 1u << 8,
};

// Drops the low byte, which holds byte order, bit order, padding and scan unit, and leaves the
// layout of the table. A format of 10Eh gives 100h, for instance.
constexpr std::uint32_t kPcfFormatMask = 0xFFFFFF00u;
constexpr std::uint32_t kPcfDefaultFormat = 0x000u;
constexpr std::uint32_t kPcfInkBounds = 0x200u;
// The same value as the next constant: what 100h means depends on the table it stands in.
constexpr std::uint32_t kPcfAccelWithInkBounds = 0x100u;
constexpr std::uint32_t kPcfCompressedMetrics = 0x100u;
constexpr std::uint32_t kPcfByteMask = 1u << 2;  // set: numbers most significant byte first
constexpr std::uint32_t kPcfBitMask = 1u << 3;   // set: bits most significant first

// Serves the error messages only.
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
    // Borrows the bytes, which must outlive the reader and its copies. Numbers are least
    // significant byte first until set_msb_first says otherwise.
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    void set_msb_first(bool msb) { msb_ = msb; }
    bool ok() const { return ok_; }
    std::size_t position() const { return pos_; }
    // Cannot wrap below zero: skip() and take() move pos_ only after checking that the step fits,
    // so pos_ never exceeds size_.
    std::size_t remaining() const { return size_ - pos_; }
    const std::uint8_t* here() const { return data_ + pos_; }
    // A skip that does not fit leaves the position alone and makes every later read fail as well.
    bool skip(std::size_t n) {
        if (!ok_ || n > remaining()) return ok_ = false;
        pos_ += n;
        return true;
    }
    // The 0 of a failed read looks like a stored 0, so callers test ok() before they trust a
    // value. Since failure sticks, one test after a run of reads covers them all.
    std::uint32_t u32() {
        const std::uint8_t* at = take(4);
        return at == nullptr ? 0 : msb_ ? common::get_be32(at) : common::get_le32(at);
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::uint16_t u16() {
        const std::uint8_t* at = take(2);
        return at == nullptr ? 0 : msb_ ? common::get_be16(at) : common::get_le16(at);
    }
    std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
    std::uint8_t u8() {
        const std::uint8_t* at = take(1);
        return at == nullptr ? 0 : *at;
    }
    // The format word that begins every table is least significant byte first.
    std::uint32_t u32_lsb() {
        const std::uint8_t* at = take(4);
        return at == nullptr ? 0 : common::get_le32(at);
    }

private:
    // The next n bytes, or null (and ok() false from then on) when they do not fit.
    const std::uint8_t* take(std::size_t n) {
        // The comparison is with what remains, not pos_ + n with size_, so a huge n cannot
        // overflow the sum.
        if (!ok_ || n > remaining()) {
            ok_ = false;
            return nullptr;
        }
        const std::uint8_t* at = data_ + pos_;
        pos_ += n;
        return at;
    }
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    bool msb_ = false;
    bool ok_ = true;
};

// A view of the whole file. find() reads entries without checking that they lie inside bytes, so
// table_count must first be held to what the file can contain, as parse_pcf does.
struct PcfFile {
    ByteView bytes;
    std::uint32_t table_count = 0;

    // The first table of `type`: its bytes, clamped to the end of the file
    // (a table may be declared longer than the file holds), positioned after
    // its format word, whose byte order it takes. Empty when absent.
    struct Found {
        // Three outcomes: absent (present is false), present but unusable (error is set), or
        // readable. Only in the last does reader hold a value, so callers test the other two
        // before dereferencing it.
        bool present = false;
        std::string error;
        std::uint32_t format = 0;
        std::optional<Reader> reader;
    };
    Found find(std::uint32_t type) const {
        Found f;
        for (std::uint32_t k = 0; k < table_count; ++k) {
            // Entries of 16 bytes follow the 8 bytes of signature and count, so entry 2 starts at
            // byte 40.
            Reader toc(bytes.data + 8 + 16u * k, 16);
            if (toc.u32() != type) continue;
            toc.u32();  // the format of the table of contents; the table's own counts
            const std::uint32_t size = toc.u32();
            const std::uint32_t offset = toc.u32();
            f.present = true;
            // The first test keeps the subtraction in the second from wrapping. Four bytes are the
            // least a table needs, for its format word.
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
            // Has to follow the reading of the format word, since the word itself tells the order
            // of the numbers after it.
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
    // An offset equal to the pool's size is refused too, even for an empty string. A string with
    // no NUL ends where the pool ends.
    if (offset < 0 || static_cast<std::size_t>(offset) >= pool_size) return false;
    const char* start = reinterpret_cast<const char*>(pool) + offset;
    const std::size_t limit = pool_size - static_cast<std::size_t>(offset);
    out.assign(start, strnlen(start, limit));
    return true;
}

// Layout after the format word: a count, that many entries of 9 bytes (name offset, string flag,
// value), padding to a multiple of 4, the pool's size, and the pool of strings.
std::string read_pcf_properties(const PcfFile& file, BitmapFont& font) {
    PcfFile::Found t = file.find(kPcfProperties);
    if (!t.present) return "the font has no properties table";
    if (!t.error.empty()) return t.error;
    if ((t.format & kPcfFormatMask) != kPcfDefaultFormat) return "the properties table has an unknown format";
    Reader& r = *t.reader;
    const std::int32_t count = r.i32();
    // Dividing what remains, instead of multiplying the count, avoids overflow. The same form of
    // check guards the counts in the other tables.
    if (!r.ok() || count < 0 || static_cast<std::size_t>(count) > r.remaining() / 9) return cut_short(kPcfProperties);
    const std::uint8_t* entries = r.here();
    r.skip(static_cast<std::size_t>(count) * 9);
    // 9 leaves 1 when divided by 4, so count % 4 is also the remainder of the entries' length.
    // With 5 entries, 45 bytes need 4 - 1 = 3 more to reach 48.
    if (count % 4 != 0) r.skip(4 - static_cast<std::size_t>(count % 4));
    const std::int32_t pool_size = r.i32();
    // ok() also answers for the two skips above, whose own results are not looked at.
    if (!r.ok() || pool_size < 0 || static_cast<std::size_t>(pool_size) > r.remaining())
        return cut_short(kPcfProperties);
    const std::uint8_t* pool = r.here();
    // The pool comes after the entries, so r has already passed them and a second reader goes
    // back. It starts in the default byte order and must be given the table's.
    Reader entry(entries, static_cast<std::size_t>(count) * 9);
    entry.set_msb_first((t.format & kPcfByteMask) != 0);
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t name_offset = entry.i32();
        const bool is_string = entry.u8() != 0;
        // An offset into the pool for a string property, otherwise the number itself, which is
        // kept as decimal text.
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
    // find() has consumed the format word, so the ascent is read from byte 12 of the table.
    r.skip(8);
    const std::int32_t ascent = r.i32();
    if (!r.ok() || ascent < -32768 || ascent > 32767) return std::nullopt;
    return ascent;
}

// Creates one FontGlyph per record, in table order. That position is the glyph's index in the
// bitmaps and encodings tables.
std::string read_pcf_metrics(const PcfFile& file, BitmapFont& font) {
    PcfFile::Found t = file.find(kPcfMetrics);
    if (!t.present) return "the font has no metrics table";
    if (!t.error.empty()) return t.error;
    Reader& r = *t.reader;
    const std::uint32_t kind = t.format & kPcfFormatMask;
    std::int32_t count = 0;
    // Bytes per record, which also tells the loop below which of the two layouts to read.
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
    // Checked before the resize, so a false count cannot ask for more glyphs than the table has
    // records.
    if (!r.ok() || count < 0 || static_cast<std::size_t>(count) > r.remaining() / each) return cut_short(kPcfMetrics);
    font.glyphs.resize(static_cast<std::size_t>(count));
    for (FontGlyph& g : font.glyphs) {
        std::int32_t left, right, ascent, descent;
        if (each == 5) {
            // Compressed metrics are bytes offset by 80h: 7Eh is -2 and 88h is 8, which as left
            // and right make a width of 10.
            left = r.u8() - 0x80;
            right = r.u8() - 0x80;
            r.u8();  // the character width: the advance, not needed in a cell
            ascent = r.u8() - 0x80;
            descent = r.u8() - 0x80;
        } else {
            left = r.i16();
            right = r.i16();
            // Read only to step over the field and keep the following ones in place.
            r.i16();
            ascent = r.i16();
            descent = r.i16();
            r.i16();  // attributes
        }
        g.left = left;
        g.ascent = ascent;
        g.width = right - left;
        // Descent counts downwards from the baseline, so 14 above and 2 below make 16 rows. It is
        // negative for a glyph that ends above the baseline.
        g.height = ascent + descent;
        // Only this glyph is marked. The bitmaps reader then leaves its stride and offset alone,
        // as a negative size would spoil the arithmetic there.
        if (g.width < 0 || g.height < 0) g.problem = "has metrics of a negative size";
    }
    return {};
}

// Layout after the format word: a count, one offset per glyph, four sizes of the bitmap data, and
// the data. Needs the glyphs that read_pcf_metrics has made.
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
    // A copy that stays at the offsets, with the table's byte order, while r moves on to the sizes
    // and the data.
    Reader offsets = r;
    r.skip(static_cast<std::size_t>(count) * 4);
    std::int32_t sizes[4];
    for (std::int32_t& s : sizes) s = r.i32();
    const std::uint32_t pad_code = t.format & 3u;
    // There is one size for each row padding (1, 2, 4 or 8 bytes), and the low two bits of the
    // format pick the one that applies to this data.
    const std::int32_t data_size = sizes[pad_code];
    if (!r.ok() || data_size < 0 || static_cast<std::size_t>(data_size) > r.remaining()) return cut_short(kPcfBitmaps);
    // Copied, so the font does not depend on the file's bytes for its dots.
    font.bits.assign(r.here(), r.here() + data_size);
    font.msbyte_first = (t.format & kPcfByteMask) != 0;
    font.msbit_first = (t.format & kPcfBitMask) != 0;
    // Codes 0 to 3 stand for 1, 2, 4 and 8 bytes. The last is refused on the next line.
    font.scan_unit = 1u << ((t.format >> 4) & 3u);
    if (font.scan_unit > 4) return "the bitmaps table has a scan unit of 8 bytes";
    const std::size_t pad = std::size_t{1} << pad_code;

    for (FontGlyph& g : font.glyphs) {
        // Read before the problem test, so that a skipped glyph still uses up its offset and the
        // later ones stay matched.
        const std::uint32_t offset = offsets.u32();
        if (!g.problem.empty()) continue;
        const std::size_t row_bytes = (static_cast<std::size_t>(g.width) + 7) / 8;
        // Rounds the row up to the padding: 10 dots take 2 bytes, and with a padding of 4 the
        // stride is (2 + 3) / 4 * 4 = 4.
        g.stride = (row_bytes + pad - 1) / pad * pad;
        g.offset = offset;
        // Summed in 64 bits, because an offset near the top of 32 bits could wrap and seem to fit.
        const std::uint64_t end = std::uint64_t{offset} + std::uint64_t{g.stride} * static_cast<std::uint64_t>(g.height);
        // A glyph without dots, such as a space, has nothing to read, so its offset is not held
        // against it.
        if (g.height > 0 && g.width > 0 && end > font.bits.size()) g.problem = "has bits outside the bitmaps table";
    }
    return {};
}

// Fills glyph_of_code, in which -1 means no glyph, from a table of rows (first byte of the code)
// by columns (second byte). Glyph indices are checked against the list from the metrics.
std::string read_pcf_encodings(const PcfFile& file, BitmapFont& font) {
    PcfFile::Found t = file.find(kPcfBdfEncodings);
    if (!t.present) return "the font has no encodings table";
    if (!t.error.empty()) return t.error;
    if ((t.format & kPcfFormatMask) != kPcfDefaultFormat) return "the encodings table has an unknown format";
    Reader& r = *t.reader;
    // The range of the second byte is stored ahead of that of the first.
    const std::int32_t min2 = r.i16(), max2 = r.i16(), min1 = r.i16(), max1 = r.i16();
    r.i16();  // the default character
    if (!r.ok()) return cut_short(kPcfBdfEncodings);
    // Holding both bytes to 0 to 255 also keeps entries at 65536 or fewer and every code within 16
    // bits.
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
        // With first bytes from 30h and second bytes 21h to 7Eh there are 94 columns, so entry 95
        // is row 1, column 1: code 3122h. When the first byte is always 0, the code is the second
        // byte alone.
        const std::size_t code = (static_cast<std::size_t>(min1) + k / columns) * 256 + static_cast<std::size_t>(min2) + k % columns;
        font.glyph_of_code[code] = index;
    }
    return {};
}

}  // namespace

// A refusal carries the first error met, and nothing of the partly filled font is returned.
FontLoad parse_pcf(ByteView bytes) {
    if (bytes.size < 8 || !starts_with(bytes, "\1fcp")) return refusal<FontLoad>("not a PCF font");
    PcfFile file;
    file.bytes = bytes;
    Reader header(bytes.data + 4, 4);
    file.table_count = header.u32();
    // Makes every entry that find() reads lie inside the file: 100 bytes have room for (100 - 8) /
    // 16 = 5 entries.
    if (file.table_count > (bytes.size - 8) / 16) return refusal<FontLoad>("the PCF table of contents runs past the end of the file");

    BitmapFont font;
    font.format = "PCF";
    // The order matters: bitmaps and encodings both check against the glyphs that the metrics step
    // creates.
    for (auto step : {read_pcf_properties, read_pcf_metrics, read_pcf_bitmaps, read_pcf_encodings}) {
        std::string error = step(file, font);
        if (!error.empty()) return refusal<FontLoad>(error);
    }
    // The BDF accelerators come first, then the plain ones, then the FONT_ASCENT property. If none
    // gives a value, ascent stays empty and the font still loads.
    font.ascent = read_pcf_ascent(file, kPcfBdfAccelerators);
    if (!font.ascent) font.ascent = read_pcf_ascent(file, kPcfAccelerators);
    std::int32_t ascent = 0;
    if (!font.ascent && parse_integer(font.property("FONT_ASCENT"), 32767, ascent)) font.ascent = ascent;
    FontLoad load;
    load.font = std::move(font);
    return load;
}

}  // namespace romdump
