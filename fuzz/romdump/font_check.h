// What every font reader's result must satisfy, and the walk over a font
// that is accepted as a source.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bitmap_font.h"
#include "font_source.h"
#include "fontfile/jis.h"

namespace fuzz_romdump {

inline void check_load(romdump::FontLoad load, const char* format) {
    if (!load.font) {
        if (load.error.empty()) std::abort();
        return;
    }
    romdump::BitmapFont& font = *load.font;
    if (format != nullptr && font.format != format) std::abort();
    if (font.glyph_of_code.size() != romdump::kCodeSpace) std::abort();
    for (std::int32_t index : font.glyph_of_code)
        if (index < -1 || index >= static_cast<std::int32_t>(font.glyphs.size())) std::abort();
    // Every dot of every usable glyph lies inside the bits.
    for (const romdump::FontGlyph& g : font.glyphs) {
        if (!g.problem.empty() || g.width > romdump::kMaxKeptGlyphSide || g.height > romdump::kMaxKeptGlyphSide)
            continue;
        for (std::int32_t y = 0; y < g.height; ++y)
            for (std::int32_t x = 0; x < g.width; ++x) (void)font.dot(g, x, y);
    }
    romdump::SourceLoad source = romdump::make_font_source(std::move(font), romdump::kCellDots);
    if (!source.source) {
        if (source.error.empty()) std::abort();
        return;
    }
    std::vector<std::uint8_t> record(source.source->record_bytes());
    for (const fontfile::JisRange& range : fontfile::kAssignedRanges)
        for (std::uint16_t code = range.start; ; code = fontfile::next_jis_code(code)) {
            source.source->read_record(code, record.data());
            if (code == range.end) break;
        }
}

}  // namespace fuzz_romdump
