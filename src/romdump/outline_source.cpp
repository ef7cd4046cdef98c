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

// Sixteen bytes worked on at once, as two 64-bit numbers (one SSE2 register
// on x86-64; the compiler splits it where the machine has none).
using Bytes16 = std::uint64_t __attribute__((vector_size(16)));

// `Word` (std::uint64_t or Bytes16) with every byte `byte`.
template <class Word>
Word every_byte(std::uint8_t byte) {
    std::uint8_t bytes[sizeof(Word)];
    std::memset(bytes, byte, sizeof bytes);
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Makes whole rows of a record (`row_bytes` bytes each, at most kMaxRowBytes)
// from the rows of a monochrome bitmap `width` dots wide whose dots go to the
// columns from `left` on, all inside the row. Each bitmap row is copied into
// a line of its own, at the byte where its first dot goes and blank all
// around, so that every byte of the record's row is the same two bytes of the
// line shifted: the byte at its own place moved right by the first dot's
// bit, and the byte before moved left. That is worked on sixteen bytes (or
// eight) at a time, whatever the byte order: the shifts spill bits into the
// neighbouring bytes, which the masks take out again. The last block ends at
// the row's end, over the one before.
class RowPlacer {
public:
    static constexpr std::size_t kMaxRowBytes = (kMaxCellDots + 7) / 8;

    RowPlacer(std::size_t row_bytes, unsigned width, unsigned left)
        : row_bytes_(row_bytes), at_(left / 8 + 1), dots_bytes_((width + 7) / 8),
          last_mask_(static_cast<std::uint8_t>(0xFF00u >> (width % 8 == 0 ? 8 : width % 8))), shift_(left % 8) {}

    // Makes `count` rows from `out` on from as many rows of the bitmap, from
    // `row` on, `step` bytes apart (negative where the rows go up).
    void place_rows(std::uint8_t* out, const unsigned char* row, std::ptrdiff_t step, std::size_t count) {
        if (row_bytes_ >= 16) {
            place_rows_by<Bytes16>(out, row, step, count);
        } else if (row_bytes_ >= 8) {
            place_rows_by<std::uint64_t>(out, row, step, count);
        } else {
            for (; count > 0; --count, out += row_bytes_, row += step) {
                copy_in(row);
                for (std::size_t i = 0; i < row_bytes_; ++i)
                    out[i] = static_cast<std::uint8_t>(line_[i + 1] >> shift_ | line_[i] << (8 - shift_));
            }
        }
    }

private:
    // The bitmap's row into the line, the bits past its width cleared.
    void copy_in(const unsigned char* row) {
        if (dots_bytes_ == 0) return;
        std::memcpy(line_ + at_, row, dots_bytes_);
        line_[at_ + dots_bytes_ - 1] &= last_mask_;
    }

    template <class Word>
    void place_rows_by(std::uint8_t* out, const unsigned char* row, std::ptrdiff_t step, std::size_t count) {
        constexpr std::size_t n = sizeof(Word);
        const std::size_t row_bytes = row_bytes_;
        const unsigned shift = shift_;
        const Word right_mask = every_byte<Word>(static_cast<std::uint8_t>(0xFFu >> shift));
        const Word left_mask = every_byte<Word>(static_cast<std::uint8_t>(0xFFu << (8 - shift)));
        for (; count > 0; --count, out += row_bytes, row += step) {
            copy_in(row);
            for (std::size_t o = 0;; o += n) {
                if (o + n > row_bytes) o = row_bytes - n;
                Word here, before;
                std::memcpy(&here, line_ + o + 1, n);
                std::memcpy(&before, line_ + o, n);
                const Word placed = ((here >> shift) & right_mask) | ((before << (8 - shift)) & left_mask);
                std::memcpy(out + o, &placed, n);
                if (o + n == row_bytes) break;
            }
        }
    }

    std::size_t row_bytes_;
    std::size_t at_;          // where a bitmap row goes in the line: after the blank bytes, and one more
    std::size_t dots_bytes_;  // bytes of a bitmap row
    std::uint8_t last_mask_;  // the dots of its last byte
    unsigned shift_;          // the first dot's bit in its byte, from the left
    std::uint8_t line_[kMaxRowBytes + 1] = {};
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
            const auto step = static_cast<std::ptrdiff_t>(stride);
            RowPlacer(row_bytes, bitmap.width, static_cast<unsigned>(left))
                .place_rows(record + static_cast<std::size_t>(top + y_first) * row_bytes, start,
                            bitmap.pitch < 0 ? -step : step, static_cast<std::size_t>(y_end - y_first));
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
