#include "font_source.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "fontfile/jis.h"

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

// Converts JIS codes to Unicode characters: the code as EUC-JP (both bytes
// with their high bit set) through iconv into UTF-32.
class UnicodeOfJis {
public:
    UnicodeOfJis() : cd_(iconv_open("UTF-32BE", "EUC-JP")) {}
    ~UnicodeOfJis() {
        if (ok()) iconv_close(cd_);
    }
    UnicodeOfJis(const UnicodeOfJis&) = delete;
    UnicodeOfJis& operator=(const UnicodeOfJis&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    std::optional<std::uint32_t> operator()(std::uint16_t jis) {
        if (!ok() || !fontfile::is_valid_jis(jis)) return std::nullopt;
        char in[2] = {static_cast<char>(fontfile::jis_first_byte(jis) | 0x80),
                      static_cast<char>(fontfile::jis_second_byte(jis) | 0x80)};
        unsigned char out[8] = {};
        char* in_p = in;
        char* out_p = reinterpret_cast<char*>(out);
        std::size_t in_left = sizeof in, out_left = sizeof out;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd_, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1)) return std::nullopt;
        if (in_left != 0 || sizeof out - out_left != 4) return std::nullopt;
        return std::uint32_t{out[0]} << 24 | std::uint32_t{out[1]} << 16 | std::uint32_t{out[2]} << 8 | out[3];
    }

private:
    iconv_t cd_;
};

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
    GlyphPattern read_rom_glyph(std::uint16_t jis_code) override {
        GlyphPattern pattern{};
        const std::optional<std::uint32_t> c = font_code(jis_code);
        const FontGlyph* g = c ? font_.glyph(*c) : nullptr;
        if (g == nullptr || !placement_problem(*g).empty()) return pattern;
        const std::int32_t top = *font_.ascent - g->ascent;
        for (std::int32_t y = 0; y < g->height; ++y) {
            for (std::int32_t x = 0; x < g->width; ++x) {
                if (!font_.dot(*g, x, y)) continue;
                const std::int32_t cx = g->left + x;
                pattern[static_cast<std::size_t>((top + y) * 2 + cx / 8)] |= static_cast<std::uint8_t>(0x80u >> (cx % 8));
            }
        }
        return pattern;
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

SourceLoad open_font_source(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    std::string error = read_font_file(path, bytes);
    if (!error.empty()) return refused(error);
    FontLoad parsed = parse_font(ByteView{bytes.data(), bytes.size()});
    if (!parsed.font) return refused(parsed.error);
    return make_font_source(std::move(*parsed.font));
}

}  // namespace romdump
