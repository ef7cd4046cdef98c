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

class FontFileSource final : public GlyphSource {
public:
    FontFileSource(BitmapFont font, CodeMapping mapping, int cell_dots)
        : font_(std::move(font)), mapping_(mapping), cell_(cell_dots), row_bytes_(fontfile::bytes_per_row(cell_dots)) {}

    int cell_dots() const override { return cell_; }

    bool mapping_ready() const { return mapping_ == CodeMapping::jis || unicode_.ok(); }

    // The font's code for a JIS code.
    std::optional<std::uint32_t> font_code(std::uint16_t jis) {
        if (mapping_ == CodeMapping::jis) return jis;
        return unicode_(jis);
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

    // Checks every glyph that the twelve ranges need, and counts the codes
    // the font has none for.
    std::string check_walk() {
        missing_codes_ = 0;
        for (const fontfile::JisRange& r : fontfile::kAssignedRanges) {
            for (std::uint16_t code = r.start; code <= r.end; code = fontfile::next_jis_code(code)) {
                const std::optional<std::uint32_t> c = font_code(code);
                const FontGlyph* g = c ? font_.glyph(*c) : nullptr;
                if (g == nullptr) {
                    ++missing_codes_;
                    continue;
                }
                const std::string problem = placement_problem(*g);
                if (!problem.empty()) {
                    std::string which = "the glyph of code " + hex4(code);
                    if (mapping_ == CodeMapping::unicode) which += " (U+" + hex4(*c) + ")";
                    return which + " " + problem;
                }
            }
        }
        return {};
    }

    // Each glyph is placed by its own metrics: its left column `left` dots
    // from the cell's left edge, its top row the font's ascent less its own
    // ascent below the cell's top. A code without a glyph is blank.
    void read_record(std::uint16_t jis_code, std::uint8_t* record) override {
        std::fill(record, record + record_bytes(), std::uint8_t{0});
        const std::optional<std::uint32_t> c = font_code(jis_code);
        const FontGlyph* g = c ? font_.glyph(*c) : nullptr;
        if (g == nullptr || !placement_problem(*g).empty()) return;
        const std::int32_t top = *font_.ascent - g->ascent;
        for (std::int32_t y = 0; y < g->height; ++y) {
            for (std::int32_t x = 0; x < g->width; ++x) {
                if (!font_.dot(*g, x, y)) continue;
                const std::int32_t cx = g->left + x;
                record[static_cast<std::size_t>((top + y) * row_bytes_ + cx / 8)] |=
                    static_cast<std::uint8_t>(0x80u >> (cx % 8));
            }
        }
    }

private:
    BitmapFont font_;
    CodeMapping mapping_;
    int cell_;
    int row_bytes_;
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

SourceLoad make_font_source(BitmapFont font, int cell_dots) {
    std::string registry, encoding;
    charset_of(font, registry, encoding);
    const std::string reg = upper(registry);
    CodeMapping mapping;
    if (reg.rfind("JISX0208", 0) == 0 || reg.rfind("JISC6226", 0) == 0) {
        mapping = CodeMapping::jis;
    } else if (reg == "ISO10646" && encoding == "1") {
        mapping = CodeMapping::unicode;
    } else {
        std::string charset = registry.empty() ? std::string("none") : registry + "-" + encoding;
        return refused("its character set is " + charset + "; romdump reads JISX0208, JISC6226 and ISO10646-1 fonts");
    }
    if (!font.ascent) return refused("it does not tell its ascent (FONT_ASCENT)");
    auto source = std::make_unique<FontFileSource>(std::move(font), mapping, cell_dots);
    if (!source->mapping_ready()) return refused("the C library's iconv cannot convert EUC-JP to UTF-32");
    std::string problem = source->check_walk();
    if (!problem.empty()) return refused(problem);
    SourceLoad load;
    load.source = std::move(source);
    return load;
}

SourceLoad open_font_source(const std::string& path, const SourceSettings& settings) {
    // An outline font in a plain file is left to FreeType, which maps it
    // rather than reading it whole (a CJK collection has 20 MB and more).
    if (is_outline_file(path)) return open_outline_source(path, settings.face, settings.cell_dots);
    std::vector<std::uint8_t> bytes;
    std::string error = read_font_file(path, bytes);
    if (!error.empty()) return refused(error);
    if (is_outline_font(ByteView{bytes.data(), bytes.size()}))
        return make_outline_source(std::move(bytes), settings.face, settings.cell_dots);
    if (settings.face != 0)
        return refused("it holds 1 face, so there is no face " + std::to_string(settings.face) + " (ROMDUMP_FACE)");
    FontLoad parsed = parse_font(ByteView{bytes.data(), bytes.size()});
    if (!parsed.font) return refused(parsed.error);
    return make_font_source(std::move(*parsed.font), settings.cell_dots);
}

}  // namespace romdump
