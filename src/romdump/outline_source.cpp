#include "outline_source.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <type_traits>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "font_text.h"
#include "fontfile/jis.h"
#include "jis_unicode.h"

namespace romdump {

namespace {

// True when a row of a monochrome (bits) or grey (bytes) bitmap holds ink.
bool has_ink(const unsigned char* row, unsigned width, bool mono) {
    for (unsigned x = 0; x < width; ++x)
        if (mono ? (row[x / 8] & (0x80u >> (x % 8))) != 0 : row[x] >= 128) return true;
    return false;
}

// Eight bytes as a big-endian number, and a number stored as eight bytes so.
// Written out byte by byte, which the compiler turns into one load or store
// and a byte swap where the machine is little-endian; inlined always, as the
// long expressions would otherwise keep them calls.
[[gnu::always_inline]] inline std::uint64_t load_be64(const unsigned char* at) {
    return std::uint64_t{at[0]} << 56 | std::uint64_t{at[1]} << 48 | std::uint64_t{at[2]} << 40 |
           std::uint64_t{at[3]} << 32 | std::uint64_t{at[4]} << 24 | std::uint64_t{at[5]} << 16 |
           std::uint64_t{at[6]} << 8 | std::uint64_t{at[7]};
}

[[gnu::always_inline]] inline void store_be64(std::uint8_t* at, std::uint64_t v) {
    at[0] = static_cast<std::uint8_t>(v >> 56);
    at[1] = static_cast<std::uint8_t>(v >> 48);
    at[2] = static_cast<std::uint8_t>(v >> 40);
    at[3] = static_cast<std::uint8_t>(v >> 32);
    at[4] = static_cast<std::uint8_t>(v >> 24);
    at[5] = static_cast<std::uint8_t>(v >> 16);
    at[6] = static_cast<std::uint8_t>(v >> 8);
    at[7] = static_cast<std::uint8_t>(v);
}

// `word` shifted right by `shift` (0 to 7) bits, the bits shifted out of
// `before` coming in at the left (in two steps, so that a shift of 0 takes
// none).
[[gnu::always_inline]] inline std::uint64_t shifted_in(std::uint64_t before, std::uint64_t word, unsigned shift) {
    return word >> shift | (before << 1) << (63 - shift);
}

// Makes whole rows of a record (`row_bytes` bytes each) from the rows of a
// monochrome bitmap `width` dots wide whose dots go to the columns from
// `left` on, all inside the row: blank bytes before them, then eight bytes
// at a time their dots, shifted across the record's bytes, and blank bytes
// after them. Where the row is eight bytes or more, every byte is stored as
// part of a word, the last word overlapping the one before where the row
// ends inside it. The bytes that hold the dots are worked out once a glyph.
class RowPlacer {
public:
    RowPlacer(std::size_t row_bytes, unsigned width, unsigned left)
        : row_bytes_(row_bytes), lead_(left / 8), shift_(left % 8), words_(width / 64), last_bits_(width % 64),
          tail_(row_bytes - left / 8 - 8 * std::size_t{width / 64}) {}

    // Makes `count` rows from `out` on from as many rows of the bitmap, from
    // `row` on, `step` bytes apart (negative where the rows go up), of whose
    // buffer `readable` bytes from `row` on may be read. Kept a call of its
    // own, so that the values of the loop stay in registers.
    [[gnu::noinline]] void place_rows(std::uint8_t* out, const unsigned char* row, std::ptrdiff_t step,
                                      std::size_t readable, std::size_t count) const {
        for (; count > 0; --count) {
            place(out, row, readable);
            out += row_bytes_;
            row += step;
            readable -= static_cast<std::size_t>(step);  // modulo 2^N: more where the step is negative
        }
    }

private:
    // Makes the row `out` from the bitmap's row `row`, of whose buffer
    // `readable` bytes from `row` on may be read, past the row's own bytes
    // (their bits are cleared).
    void place(std::uint8_t* out, const unsigned char* row, std::size_t readable) const {
        // The members in locals: the compiler must assume that a store of a
        // byte changes them.
        const std::size_t row_bytes = row_bytes_, lead = lead_, words = words_, tail = tail_;
        const unsigned shift = shift_, last_bits = last_bits_;
        const bool wide = row_bytes >= 8;
        // Blank bytes first; the words stored after them go over any excess.
        if (wide) {
            for (std::size_t i = 0; i < lead; i += 8) store_be64(out + std::min(i, row_bytes - 8), 0);
        } else {
            for (std::size_t i = 0; i < lead; ++i) out[i] = 0;
        }
        std::uint8_t* to = out + lead;
        // Each word of the record takes the dots shifted out of the word before.
        std::uint64_t previous = 0, placed = 0;
        for (std::size_t w = 0; w < words; ++w) {
            const std::uint64_t word = load_be64(row + 8 * w);
            placed = shifted_in(previous, word, shift);
            store_be64(to + 8 * w, placed);
            previous = word;
        }
        to += 8 * words;
        row += 8 * words;
        readable -= 8 * words;
        // The last dots, fewer than 64, then what the shift moves out of them.
        std::uint64_t last = 0;
        if (last_bits != 0) {
            if (readable >= 8) {
                last = load_be64(row);
            } else {
                for (std::size_t i = 0; i < readable; ++i) last |= std::uint64_t{row[i]} << (56 - 8 * i);
            }
            last &= ~std::uint64_t{0} << (64 - last_bits);
        }
        const std::uint64_t first = shifted_in(previous, last, shift);
        const std::uint64_t second = shifted_in(last, 0, shift);
        // The rest of the row: those two words, as far as the row goes (ink
        // never lies past it), then blank bytes.
        if (!wide) {
            for (std::size_t i = 0; i < tail; ++i)
                to[i] = static_cast<std::uint8_t>(i < 8 ? first >> (56 - 8 * i) : second >> (120 - 8 * i));
            return;
        }
        // Bytes [0, 8) of the rest are `first`, [8, 16) `second`, then blank;
        // the 8 bytes before the rest are the last word placed (or blank).
        // A word ending at the row's end takes its bytes from two of those.
        const auto ending = [&](std::uint64_t before, std::uint64_t after, std::size_t into) {
            return before << (8 * into) | after >> (64 - 8 * into);  // into: 1 to 7
        };
        if (tail < 8) {
            if (tail != 0) store_be64(to + tail - 8, ending(words != 0 ? placed : 0, first, tail));
            return;
        }
        store_be64(to, first);
        if (tail < 16) {
            if (tail != 8) store_be64(to + tail - 8, ending(first, second, tail - 8));
            return;
        }
        store_be64(to + 8, second);
        std::size_t i = 16;
        for (; i + 8 <= tail; i += 8) store_be64(to + i, 0);
        if (i < tail) store_be64(to + tail - 8, i == 16 ? ending(second, 0, tail - 16) : 0);
    }

    std::size_t row_bytes_;
    std::size_t lead_;    // blank bytes before the first dot's byte
    unsigned shift_;      // the first dot's bit in its byte, from the left
    std::size_t words_;   // whole words of dots
    unsigned last_bits_;  // dots after them
    std::size_t tail_;    // bytes of the row after the whole words
};

// Division rounding towards minus infinity, for positive divisors.
long floor_div(long a, long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// FreeType's reason for an error, in its own words.
std::string freetype_reason(FT_Error error) {
    if (const char* text = FT_Error_String(error)) return text;
    switch (error) {
        case FT_Err_Unknown_File_Format: return "unknown file format";
        case FT_Err_Invalid_File_Format: return "broken file";
        case FT_Err_Invalid_Table: return "broken table";
        case FT_Err_Invalid_Offset: return "broken offset within table";
        case FT_Err_Invalid_Argument: return "invalid argument";
        case FT_Err_Out_Of_Memory: return "out of memory";
        case FT_Err_Invalid_Glyph_Index: return "invalid glyph index";
        case FT_Err_Invalid_Outline: return "invalid outline";
        case FT_Err_Too_Many_Hints: return "too many hints";
        case FT_Err_Invalid_Opcode: return "invalid opcode";
        case FT_Err_Table_Missing: return "SFNT table missing";
        default: return "FreeType error " + std::to_string(error);
    }
}

struct LibraryDone {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDone {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using Library = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryDone>;
using Face = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDone>;

SourceLoad refused(std::string why) { return refusal<SourceLoad>(std::move(why)); }

class OutlineSource final : public GlyphSource {
public:
    // The font in memory, or (with no bytes) the file at `path`, which
    // FreeType maps rather than reads.
    OutlineSource(std::vector<std::uint8_t> bytes, std::string path, int cell_dots, fontfile::JisEdition edition)
        : bytes_(std::move(bytes)), path_(std::move(path)), cell_(cell_dots),
          row_bytes_(fontfile::bytes_per_row(cell_dots)), edition_(edition) {}

    int cell_dots() const override { return cell_; }

    // Opens the face and sizes it (and renders the glyphs of a font without
    // an em box, see below). Returns why the font cannot serve, or empty.
    std::string open(long face_index) {
        FT_Library library = nullptr;
        if (FT_Error e = FT_Init_FreeType(&library)) return "FreeType cannot start: " + freetype_reason(e);
        library_.reset(library);
        if (!unicode_.ok()) return "the C library's iconv cannot convert EUC-JP to UTF-32";

        // Face -1 only counts the faces; a file FreeType cannot read fails here.
        FT_Face face = nullptr;
        if (FT_Error e = new_face(-1, &face))
            return "it begins as a TrueType or OpenType font, but FreeType cannot read it: " + freetype_reason(e);
        const long faces = face->num_faces;
        FT_Done_Face(face);
        face = nullptr;
        if (face_index < 0 || face_index >= faces)
            return "it holds " + std::to_string(faces) + (faces == 1 ? " face" : " faces") + ", so there is no face " +
                   std::to_string(face_index) + " (ROMDUMP_FACE)";
        if (FT_Error e = new_face(face_index, &face))
            return "FreeType cannot read face " + std::to_string(face_index) + ": " + freetype_reason(e);
        face_.reset(face);
        if (!FT_IS_SCALABLE(face)) return "it has no outlines";
        if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) return "it has no Unicode character map";
        if (FT_Error e = FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(cell_)))
            return "FreeType cannot size it at " + std::to_string(cell_) + " dots: " + freetype_reason(e);
        // The font's ascender and descender: those of hhea, or the
        // typographic ones of the OS/2 table where they span exactly one em,
        // as CJK fonts mark their ideographic em box (Noto CJK: 880 and
        // -120). The hhea ones are line spacing there, 1.44 em in Noto CJK,
        // which scaled to the cell would cut off the tops of the kanji.
        long ascender = face->ascender, descender = face->descender;
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        const bool em_box = os2 != nullptr && os2->version != 0xFFFFu &&
                            os2->sTypoAscender - os2->sTypoDescender == static_cast<long>(face->units_per_EM);
        if (em_box) {
            ascender = os2->sTypoAscender;
            descender = os2->sTypoDescender;
        }
        baseline_ = baseline_row(cell_, ascender, descender);

        // A font that marks no em box has only its line spacing to go by,
        // which can put the baseline too low or too high for its kanji
        // (Droid Sans Fallback: hhea's 267 and -68 of an em of 256 put the
        // baseline so low that the tops of its kanji fall outside the cell,
        // in 928 records at 24 dots). Its glyphs are rendered once before
        // the walk to see whether they lose dots so; where they do, the
        // ideographic em box is taken from the kanji themselves: the
        // baseline that centres their rendered vertical extent in the cell,
        // and every glyph kept inside it. A font with an em box is rendered
        // once, record by record as the walk writes them.
        if (!em_box) {
            Extent kanji;
            if (std::string problem = render_all(&kanji); !problem.empty()) return problem;
            if (kanji.seen && cut_.count() > 0) {
                baseline_ = centred_baseline(cell_, kanji.top, kanji.bottom);
                keep_inside_ = true;
                cut_.clear();
            }
        }
        return {};
    }

    std::string read_record(std::uint16_t jis_code, std::uint8_t* record) override {
        Rendered rendered;
        std::string problem = render(jis_code, record, &rendered);
        if (!problem.empty()) return problem;
        if (!rendered.glyph) missing_.add(jis_code);
        if (rendered.cut) cut_.add(jis_code);
        return {};
    }

private:
    FT_Error new_face(long index, FT_Face* face) {
        if (path_.empty())
            return FT_New_Memory_Face(library_.get(), bytes_.data(), static_cast<FT_Long>(bytes_.size()), index, face);
        return FT_New_Face(library_.get(), path_.c_str(), index, face);
    }

    // What rendering a code found: whether the font has a glyph for it,
    // whether dots of it fell outside the cell, and the rows its bitmap spans
    // (`top` rows above the baseline down to `bottom`, exclusive).
    struct Rendered {
        bool glyph = false;
        bool cut = false;
        bool ink = false;
        long top = 0;
        long bottom = 0;
    };
    // The rows that the bitmaps of a set of glyphs span together.
    struct Extent {
        bool seen = false;
        long top = 0;
        long bottom = 0;
        void add(const Rendered& r) {
            if (!r.ink) return;
            top = seen ? std::max(top, r.top) : r.top;
            bottom = seen ? std::min(bottom, r.bottom) : r.bottom;
            seen = true;
        }
    };

    // Renders the glyphs of the edition's ranges at the current baseline,
    // one record at a time, noting the codes without a glyph and the glyphs
    // cut at the cell's edges; with `kanji`, also the extent of the kanji
    // (rows 30h on).
    std::string render_all(Extent* kanji) {
        std::vector<std::uint8_t> record(record_bytes());
        for (const fontfile::JisRange& r : fontfile::edition_ranges(edition_)) {
            for (std::uint16_t code = r.start; code <= r.end; code = fontfile::next_jis_code(code)) {
                Rendered rendered;
                std::string problem = render(code, record.data(), &rendered);
                if (!problem.empty()) return problem;
                if (!rendered.glyph) missing_.add(code);
                if (rendered.cut) cut_.add(code);
                if (kanji != nullptr && fontfile::jis_first_byte(code) >= 0x30) kanji->add(rendered);
            }
        }
        return {};
    }

    // Renders the glyph of a code into a record (record_bytes() bytes).
    // Returns why it cannot be rendered, or empty.
    std::string render(std::uint16_t jis_code, std::uint8_t* record, Rendered* rendered = nullptr) {
        const std::optional<std::uint32_t> unicode = unicode_(jis_code, edition_);
        FT_Face face = face_.get();
        const FT_UInt glyph = unicode ? FT_Get_Char_Index(face, *unicode) : 0;
        if (glyph == 0) {
            std::fill(record, record + record_bytes(), std::uint8_t{0});
            return {};
        }
        if (rendered != nullptr) rendered->glyph = true;
        FT_Error e = FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO);
        if (e == 0 && face->glyph->format != FT_GLYPH_FORMAT_BITMAP)
            e = FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO);
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        const bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
        const unsigned stride = static_cast<unsigned>(bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch);
        const unsigned row_length = mono ? (bitmap.width + 7) / 8 : bitmap.width;
        if (e == 0 && bitmap.rows != 0 && bitmap.width != 0 &&
            ((!mono && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) || stride < row_length))
            e = FT_Err_Invalid_Pixel_Size;
        if (e != 0)
            return "the glyph of code " + hex4(jis_code) + " (U+" + hex4(*unicode) + ") cannot be rendered at " +
                   std::to_string(cell_) + " dots: " + freetype_reason(e);

        long left = pen_column(cell_, floor_div(face->glyph->advance.x + 32, 64)) + face->glyph->bitmap_left;
        long top = baseline_ - face->glyph->bitmap_top;
        if (keep_inside_) {
            // In an em box of the font's own kanji, a glyph that would reach
            // past an edge of the cell is moved in by the dots it needs,
            // where it is no larger than the cell.
            const long width = static_cast<long>(bitmap.width), rows = static_cast<long>(bitmap.rows);
            if (rows <= cell_) top = std::clamp(top, 0L, cell_ - rows);
            if (width <= cell_) left = std::clamp(left, 0L, cell_ - width);
        }
        // A monochrome bitmap that lies across the cell whole (the usual case)
        // is moved in eight bytes at a time, every byte of the record stored
        // once; anything else dot by dot into a cleared record, cut off at
        // the cell's edges.
        const bool inside = mono && left >= 0 && left + static_cast<long>(bitmap.width) <= cell_;
        if (!inside) std::fill(record, record + record_bytes(), std::uint8_t{0});
        const std::size_t row_bytes = static_cast<std::size_t>(row_bytes_);
        // The rows of the cell the bitmap covers; those above and below are blank.
        const long first = std::clamp(top, 0L, static_cast<long>(cell_));
        const long end = std::clamp(top + static_cast<long>(bitmap.rows), first, static_cast<long>(cell_));
        if (inside) {
            std::fill(record, record + static_cast<std::size_t>(first) * row_bytes, std::uint8_t{0});
            std::fill(record + static_cast<std::size_t>(end) * row_bytes, record + record_bytes(), std::uint8_t{0});
        }
        bool cut = false;
        // Rows go down from the buffer's start, or up when the pitch is negative.
        const auto bitmap_row = [&](unsigned y) {
            const unsigned row_index = bitmap.pitch < 0 ? bitmap.rows - 1 - y : y;
            return bitmap.buffer + static_cast<std::size_t>(row_index) * stride;
        };
        // The bitmap's rows that fall in the cell, from y_first to y_end; any
        // others lose their dots.
        const long rows = static_cast<long>(bitmap.rows);
        const long y_first = std::clamp(-top, 0L, rows);
        const long y_end = std::clamp(static_cast<long>(cell_) - top, y_first, rows);
        for (long y = 0; y < y_first; ++y) cut = cut || has_ink(bitmap_row(static_cast<unsigned>(y)), bitmap.width, mono);
        for (long y = y_end; y < rows; ++y) cut = cut || has_ink(bitmap_row(static_cast<unsigned>(y)), bitmap.width, mono);
        if (inside && y_first < y_end) {
            const unsigned char* start = bitmap_row(static_cast<unsigned>(y_first));
            const unsigned char* buffer_end = bitmap.buffer + static_cast<std::size_t>(bitmap.rows) * stride;
            const auto step = static_cast<std::ptrdiff_t>(stride);
            RowPlacer(row_bytes, bitmap.width, static_cast<unsigned>(left))
                .place_rows(record + static_cast<std::size_t>(top + y_first) * row_bytes, start,
                            bitmap.pitch < 0 ? -step : step, static_cast<std::size_t>(buffer_end - start),
                            static_cast<std::size_t>(y_end - y_first));
        } else if (!inside) {
            for (long y = y_first; y < y_end; ++y) {
                const unsigned char* row = bitmap_row(static_cast<unsigned>(y));
                std::uint8_t* out = record + static_cast<std::size_t>(top + y) * row_bytes;
                for (unsigned x = 0; x < bitmap.width; ++x) {
                    const bool ink = mono ? (row[x / 8] & (0x80u >> (x % 8))) != 0 : row[x] >= 128;
                    const long cx = left + static_cast<long>(x);
                    if (!ink) continue;
                    if (cx < 0 || cx >= cell_) {
                        cut = true;
                        continue;
                    }
                    out[cx / 8] |= static_cast<std::uint8_t>(0x80u >> (cx % 8));
                }
            }
        }
        if (rendered != nullptr) {
            rendered->cut = cut;
            rendered->ink = bitmap.rows != 0 && bitmap.width != 0;
            rendered->top = face->glyph->bitmap_top;
            rendered->bottom = face->glyph->bitmap_top - static_cast<long>(bitmap.rows);
        }
        return {};
    }

    std::vector<std::uint8_t> bytes_;  // FreeType reads the face from here while it lives
    std::string path_;
    int cell_;
    int row_bytes_;
    int baseline_ = 0;
    bool keep_inside_ = false;  // glyphs are moved inside the cell (an em box of the font's kanji)
    Library library_;
    Face face_;  // declared after library_, so it is done first
    UnicodeOfJis unicode_;
    fontfile::JisEdition edition_;
};

}  // namespace

bool is_outline_font(ByteView bytes) {
    if (bytes.size < 4) return false;
    const std::uint8_t* b = bytes.data;
    return std::memcmp(b, "\x00\x01\x00\x00", 4) == 0 || std::memcmp(b, "true", 4) == 0 ||
           std::memcmp(b, "OTTO", 4) == 0 || std::memcmp(b, "ttcf", 4) == 0;
}

int baseline_row(int cell_dots, long ascender, long descender) {
    const long span = ascender - descender;
    if (span <= 0) return cell_dots;  // no usable metrics: stand on the bottom edge
    return static_cast<int>(floor_div(2 * cell_dots * ascender + span, 2 * span));
}

int centred_baseline(int cell_dots, long top, long bottom) {
    return static_cast<int>(top + floor_div(cell_dots - (top - bottom), 2));
}

int pen_column(int cell_dots, long advance) { return static_cast<int>(floor_div(cell_dots - advance, 2)); }

namespace {

SourceLoad outline_source(std::vector<std::uint8_t> bytes, std::string path, long face, int cell_dots,
                          fontfile::JisEdition edition) {
    if (cell_dots < kMinCellDots || cell_dots > kMaxCellDots)
        return refused("the cell size " + std::to_string(cell_dots) + " is not 1 to 400 dots");
    auto source = std::make_unique<OutlineSource>(std::move(bytes), std::move(path), cell_dots, edition);
    std::string problem = source->open(face);
    if (!problem.empty()) return refused(problem);
    SourceLoad load;
    load.source = std::move(source);
    return load;
}

}  // namespace

SourceLoad make_outline_source(std::vector<std::uint8_t> bytes, long face, int cell_dots,
                               fontfile::JisEdition edition) {
    return outline_source(std::move(bytes), {}, face, cell_dots, edition);
}

SourceLoad open_outline_source(const std::string& path, long face, int cell_dots, fontfile::JisEdition edition) {
    if (path.empty()) return refused("the font has no name");
    return outline_source({}, path, face, cell_dots, edition);
}

}  // namespace romdump
