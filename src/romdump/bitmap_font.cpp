#include "bitmap_font.h"

#include "bdf_reader.h"
#include "font_text.h"
#include "gunzip.h"
#include "pcf_reader.h"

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

FontLoad parse_plain(ByteView bytes) {
    if (starts_with(bytes, "\1fcp")) return parse_pcf(bytes);
    if (starts_with(bytes, "STARTFONT")) return parse_bdf(bytes);
    return refusal<FontLoad>("not a BDF or PCF font");
}

}  // namespace

FontLoad parse_font(ByteView bytes) {
    if (!starts_with(bytes, "\x1f\x8b")) return parse_plain(bytes);
    std::vector<std::uint8_t> inflated;
    std::string error = gunzip(bytes, kMaxFontBytes, inflated);
    if (!error.empty()) return refusal<FontLoad>("gzip: " + error);
    return parse_plain(ByteView{inflated.data(), inflated.size()});
}

}  // namespace romdump
