#include "font_source.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <vector>

#include "common/files.h"
#include "font_text.h"
#include "fontfile/jis.h"
#include "jis_unicode.h"
#include "outline_source.h"

namespace romdump {

namespace {

enum class CodeMapping { jis, unicode };

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// CHARSET_REGISTRY and CHARSET_ENCODING, or else the last two fields of the
// font's XLFD name (-foundry-family-...-registry-encoding).
void charset_of(const BitmapFont& font, std::string& registry, std::string& encoding) {
    registry = font.property("CHARSET_REGISTRY");
    encoding = font.property("CHARSET_ENCODING");
    if (!registry.empty()) return;
    const std::string name = font.property("FONT");
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '-') {
            fields.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    if (fields.size() == 15 && fields[0].empty()) {
        registry = fields[13];
        encoding = fields[14];
    }
}

// The year after the registry's name and its dot ("JISX0208.1990"), or 0.
int registry_year(const std::string& registry, std::size_t name_length) {
    if (registry.size() != name_length + 5 || registry[name_length] != '.') return 0;
    int year = 0;
    for (std::size_t i = name_length + 1; i < registry.size(); ++i) {
        if (registry[i] < '0' || registry[i] > '9') return 0;
        year = year * 10 + (registry[i] - '0');
    }
    return year;
}

// How the font's characters are found, and for a JIS font the edition whose
// meanings its codes have.
struct Charset {
    CodeMapping mapping = CodeMapping::jis;
    fontfile::JisEdition edition = fontfile::JisEdition::jis1978;
    std::string problem;  // why the font is refused, or empty
};

// JISC6226.1978 is the edition of 1978; JISX0208.1983 and JISX0208.1990 are
// theirs (a later year of JIS X 0208 is read as 1990, whose characters it
// keeps; a registry without its year as the first edition of its name). A
// plane-1 font of JIS X 0213 holds the codes of JIS X 0208 at the same
// places with their 1990 meanings, and is read as a 1990 font.
Charset charset_of(const BitmapFont& font) {
    std::string registry, encoding;
    charset_of(font, registry, encoding);
    const std::string reg = upper(registry);
    Charset c;
    if (reg.rfind("JISC6226", 0) == 0) {
        const int year = registry_year(reg, 8);
        c.edition = fontfile::edition_of_year(year == 0 ? 1978 : year);
    } else if (reg.rfind("JISX0208", 0) == 0) {
        const int year = registry_year(reg, 8);
        c.edition = fontfile::edition_of_year(year == 0 ? 1983 : year);
    } else if (reg.rfind("JISX0213", 0) == 0 && encoding == "1") {
        c.edition = fontfile::JisEdition::jis1990;
    } else if (reg == "ISO10646" && encoding == "1") {
        c.mapping = CodeMapping::unicode;
    } else {
        const std::string charset = registry.empty() ? std::string("none") : registry + "-" + encoding;
        c.problem = "its character set is " + charset +
                    "; romdump reads JISC6226, JISX0208, JISX0213 plane 1 and ISO10646-1 fonts";
    }
    return c;
}

class FontFileSource final : public GlyphSource {
public:
    FontFileSource(BitmapFont font, const Charset& charset, fontfile::JisEdition edition, int cell_dots)
        : font_(std::move(font)), mapping_(charset.mapping), font_edition_(charset.edition), edition_(edition),
          cell_(cell_dots), row_bytes_(fontfile::bytes_per_row(cell_dots)) {}

    int cell_dots() const override { return cell_; }

    bool mapping_ready() const { return mapping_ == CodeMapping::jis || unicode_.ok(); }

    // The font's code for the character that a code of the asked edition
    // means: in a Unicode font that character; in a JIS font the code of its
    // own edition that means it, or nothing where its edition has none.
    std::optional<std::uint32_t> font_code(std::uint16_t jis) {
        if (mapping_ == CodeMapping::unicode) return unicode_(jis, edition_);
        const std::uint16_t own = fontfile::code_in_edition(jis, edition_, font_edition_);
        if (!fontfile::in_edition(own, font_edition_)) return std::nullopt;
        return own;
    }

    // Why the glyph cannot be placed in the cell, or empty.
    std::string placement_problem(const FontGlyph& g) const {
        if (g.width == 0 || g.height == 0) return {};  // nothing to place
        const std::int32_t top = *font_.ascent - g.ascent;
        if (g.left < 0 || g.left + g.width > cell_ || top < 0 || top + g.height > cell_)
            return "is " + std::to_string(g.width) + " by " + std::to_string(g.height) + " dots at " +
                   std::to_string(g.left) + ", " + std::to_string(g.ascent) + " against the font's ascent " +
                   std::to_string(*font_.ascent) + ", which does not fit a " + std::to_string(cell_) + " by " +
                   std::to_string(cell_) + " cell";
        return g.problem;
    }

    // Checks every glyph that the edition's ranges need, notes the codes the
    // font has none for, and how far the glyphs reach into the cell.
    std::string check_walk() {
        missing_.clear();
        reach_right_ = 0;
        reach_bottom_ = 0;
        for (const fontfile::JisRange& r : fontfile::edition_ranges(edition_)) {
            for (std::uint16_t code = r.start; code <= r.end; code = fontfile::next_jis_code(code)) {
                const std::optional<std::uint32_t> c = font_code(code);
                const FontGlyph* g = c ? font_.glyph(*c) : nullptr;
                if (g == nullptr) {
                    missing_.add(code);
                    continue;
                }
                const std::string problem = placement_problem(*g);
                if (!problem.empty()) {
                    std::string which = "the glyph of code " + hex4(code);
                    if (mapping_ == CodeMapping::unicode) which += " (U+" + hex4(*c) + ")";
                    return which + " " + problem;
                }
                if (g->width != 0 && g->height != 0) {
                    reach_right_ = std::max(reach_right_, g->left + g->width);
                    reach_bottom_ = std::max(reach_bottom_, *font_.ascent - g->ascent + g->height);
                }
            }
        }
        return {};
    }

    // The columns and rows from the cell's top left that the glyphs reach:
    // the font's own glyph size when it is smaller than the cell.
    std::int32_t reach_right() const { return reach_right_; }
    std::int32_t reach_bottom() const { return reach_bottom_; }

    // Each glyph is placed by its own metrics: its left column `left` dots
    // from the cell's left edge, its top row the font's ascent less its own
    // ascent below the cell's top. A code without a glyph is blank.
    std::string read_record(std::uint16_t jis_code, std::uint8_t* record) override {
        std::fill(record, record + record_bytes(), std::uint8_t{0});
        const std::optional<std::uint32_t> c = font_code(jis_code);
        const FontGlyph* g = c ? font_.glyph(*c) : nullptr;
        if (g == nullptr || !placement_problem(*g).empty()) return {};
        const std::int32_t top = *font_.ascent - g->ascent;
        for (std::int32_t y = 0; y < g->height; ++y) {
            for (std::int32_t x = 0; x < g->width; ++x) {
                if (!font_.dot(*g, x, y)) continue;
                const std::int32_t cx = g->left + x;
                record[static_cast<std::size_t>((top + y) * row_bytes_ + cx / 8)] |=
                    static_cast<std::uint8_t>(0x80u >> (cx % 8));
            }
        }
        return {};
    }

private:
    BitmapFont font_;
    CodeMapping mapping_;
    fontfile::JisEdition font_edition_;  // the meanings of a JIS font's codes
    fontfile::JisEdition edition_;       // the edition asked for
    int cell_;
    int row_bytes_;
    std::int32_t reach_right_ = 0;
    std::int32_t reach_bottom_ = 0;
    UnicodeOfJis unicode_;
};

SourceLoad refused(std::string why) { return refusal<SourceLoad>(std::move(why)); }

// Reads the font file whole, within kMaxFontBytes. Returns the reason on
// failure, empty on success.
std::string read_font_file(const std::string& path, std::vector<std::uint8_t>& bytes) {
    errno = 0;
    switch (common::read_whole_file(path, kMaxFontBytes, bytes)) {
        case common::ReadStatus::ok: return {};
        case common::ReadStatus::cannot_open:
            // A folder opens, as a file, but cannot be read.
            if (errno == EISDIR) return std::string("cannot read it: ") + std::strerror(errno);
            return std::string("cannot open it: ") + std::strerror(errno);
        case common::ReadStatus::too_large: return "it is larger than " + std::to_string(kMaxFontBytes >> 20) + " MiB";
        case common::ReadStatus::read_error: return std::string("cannot read it: ") + std::strerror(errno);
    }
    return "cannot read it";
}

// True when the file is a plain one that begins as an outline font.
bool is_outline_file(const std::string& path) {
    common::File file = common::open_input(path);
    if (!file) return false;
    struct stat st {};
    std::uint8_t head[4] = {};
    return fstat(fileno(file.get()), &st) == 0 && S_ISREG(st.st_mode) &&
           std::fread(head, 1, sizeof head, file.get()) == sizeof head && is_outline_font(ByteView{head, sizeof head});
}

}  // namespace

SourceLoad make_font_source(BitmapFont font, int cell_dots, fontfile::JisEdition edition) {
    const Charset charset = charset_of(font);
    if (!charset.problem.empty()) return refused(charset.problem);
    if (!font.ascent) return refused("it does not tell its ascent (FONT_ASCENT)");
    auto source = std::make_unique<FontFileSource>(std::move(font), charset, edition, cell_dots);
    if (!source->mapping_ready()) return refused("the C library's iconv cannot convert EUC-JP to UTF-32");
    std::string problem = source->check_walk();
    if (!problem.empty()) return refused(problem);
    SourceLoad load;
    if (source->reach_right() > 0 && (source->reach_right() < cell_dots || source->reach_bottom() < cell_dots))
        load.warning = "the font's glyphs are at most " + std::to_string(source->reach_right()) + " by " +
                       std::to_string(source->reach_bottom()) + " dots, smaller than the " +
                       std::to_string(cell_dots) + "-dot cell; they stand at its top left";
    load.source = std::move(source);
    return load;
}

SourceLoad open_font_source(const std::string& path, const SourceSettings& settings) {
    // An outline font in a plain file is left to FreeType, which maps it
    // rather than reading it whole (a CJK collection has 20 MB and more).
    if (is_outline_file(path)) return open_outline_source(path, settings.face, settings.cell_dots, settings.edition);
    std::vector<std::uint8_t> bytes;
    std::string error = read_font_file(path, bytes);
    if (!error.empty()) return refused(error);
    if (is_outline_font(ByteView{bytes.data(), bytes.size()}))
        return make_outline_source(std::move(bytes), settings.face, settings.cell_dots, settings.edition);
    if (settings.face != 0)
        return refused("it holds 1 face, so there is no face " + std::to_string(settings.face) + " (ROMDUMP_FACE)");
    FontLoad parsed = parse_font(ByteView{bytes.data(), bytes.size()});
    if (!parsed.font) return refused(parsed.error);
    return make_font_source(std::move(*parsed.font), settings.cell_dots, settings.edition);
}

}  // namespace romdump
