#include "font_source.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "fontfile/jis.h"
#include "jis_unicode.h"
#include "outline_source.h"

namespace romdump {

namespace {

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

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

std::string hex4(unsigned v) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X", v & 0xFFFFu);
    return text;
}

class FontFileSource final : public GlyphSource {
public:
    FontFileSource(BitmapFont font, CodeMapping mapping) : font_(std::move(font)), mapping_(mapping) {}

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
        if (g.left < 0 || g.left + g.width > kCellDots || top < 0 || top + g.height > kCellDots)
            return "is " + std::to_string(g.width) + " by " + std::to_string(g.height) + " dots at " +
                   std::to_string(g.left) + ", " + std::to_string(g.ascent) + " against the font's ascent " +
                   std::to_string(*font_.ascent) + ", which does not fit a 16 by 16 cell";
        return g.problem;
    }

    // Checks every glyph that the twelve ranges need.
    std::string check_walk() {
        for (const fontfile::JisRange& r : fontfile::kAssignedRanges) {
            for (std::uint16_t code = r.start; code <= r.end; code = fontfile::next_jis_code(code)) {
                const std::optional<std::uint32_t> c = font_code(code);
                if (!c) continue;
                const FontGlyph* g = font_.glyph(*c);
                if (g == nullptr) continue;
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
        std::fill(record, record + kPatternBytes, std::uint8_t{0});
        const std::optional<std::uint32_t> c = font_code(jis_code);
        const FontGlyph* g = c ? font_.glyph(*c) : nullptr;
        if (g == nullptr || !placement_problem(*g).empty()) return;
        const std::int32_t top = *font_.ascent - g->ascent;
        for (std::int32_t y = 0; y < g->height; ++y) {
            for (std::int32_t x = 0; x < g->width; ++x) {
                if (!font_.dot(*g, x, y)) continue;
                const std::int32_t cx = g->left + x;
                record[static_cast<std::size_t>((top + y) * 2 + cx / 8)] |= static_cast<std::uint8_t>(0x80u >> (cx % 8));
            }
        }
    }

private:
    BitmapFont font_;
    CodeMapping mapping_;
    UnicodeOfJis unicode_;
};

SourceLoad refused(std::string why) {
    SourceLoad load;
    load.error = std::move(why);
    return load;
}

}  // namespace

std::string read_font_file(const std::string& path, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string("cannot open it: ") + std::strerror(errno);
    struct stat st {};
    std::string error;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > kMaxFontBytes) {
        error = "it is larger than " + std::to_string(kMaxFontBytes >> 20) + " MiB";
    } else {
        // Read to the end, whatever the kind of file, but never past the limit.
        std::size_t used = 0;
        for (;;) {
            if (used == bytes.size()) {
                if (bytes.size() > kMaxFontBytes) {
                    error = "it is larger than " + std::to_string(kMaxFontBytes >> 20) + " MiB";
                    break;
                }
                bytes.resize(std::min(kMaxFontBytes + 1, std::max<std::size_t>(bytes.size() * 2, 1u << 16)));
            }
            const ssize_t n = read(fd, bytes.data() + used, bytes.size() - used);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = std::string("cannot read it: ") + std::strerror(errno);
                break;
            }
            if (n == 0) break;
            used += static_cast<std::size_t>(n);
        }
        bytes.resize(used);
    }
    close(fd);
    if (!error.empty()) bytes.clear();
    return error;
}

SourceLoad make_font_source(BitmapFont font) {
    std::string registry, encoding;
    charset_of(font, registry, encoding);
    const std::string reg = upper(registry);
    CodeMapping mapping;
    if (starts_with(reg, "JISX0208") || starts_with(reg, "JISC6226")) {
        mapping = CodeMapping::jis;
    } else if (reg == "ISO10646" && encoding == "1") {
        mapping = CodeMapping::unicode;
    } else {
        std::string charset = registry.empty() ? std::string("none") : registry + "-" + encoding;
        return refused("its character set is " + charset + "; romdump reads JISX0208, JISC6226 and ISO10646-1 fonts");
    }
    if (!font.ascent) return refused("it does not tell its ascent (FONT_ASCENT)");
    auto source = std::make_unique<FontFileSource>(std::move(font), mapping);
    if (!source->mapping_ready()) return refused("the C library's iconv cannot convert EUC-JP to UTF-32");
    std::string problem = source->check_walk();
    if (!problem.empty()) return refused(problem);
    SourceLoad load;
    load.source = std::move(source);
    return load;
}

SourceLoad open_font_source(const std::string& path) { return open_font_source(path, SourceSettings{}); }

SourceLoad open_font_source(const std::string& path, const SourceSettings& settings) {
    // An outline font in a plain file is left to FreeType, which maps it
    // rather than reading it whole (a CJK collection has 20 MB and more).
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        std::uint8_t head[4] = {};
        const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        const bool outline = regular && pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
                             is_outline_font(ByteView{head, sizeof head});
        close(fd);
        if (outline) return open_outline_source(path, settings.face, settings.cell_dots);
    }
    std::vector<std::uint8_t> bytes;
    std::string error = read_font_file(path, bytes);
    if (!error.empty()) return refused(error);
    if (is_outline_font(ByteView{bytes.data(), bytes.size()}))
        return make_outline_source(std::move(bytes), settings.face, settings.cell_dots);
    if (settings.face != 0)
        return refused("it holds 1 face, so there is no face " + std::to_string(settings.face) + " (ROMDUMP_FACE)");
    FontLoad parsed = parse_font(ByteView{bytes.data(), bytes.size()});
    if (!parsed.font) return refused(parsed.error);
    if (settings.cell_dots != kCellDots)
        return refused("it is a " + parsed.font->format + " font of 16-dot glyphs; a cell of " +
                       std::to_string(settings.cell_dots) + " dots (ROMDUMP_SIZE) needs an outline font");
    return make_font_source(std::move(*parsed.font));
}

}  // namespace romdump
