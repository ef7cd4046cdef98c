// The glyph bitmap of the kanji bitmap font file: rows top to bottom, each of
// (width + 7) / 8 bytes, the most significant bit of a byte its leftmost
// pixel, 1 for ink; the unused low bits at the end of a row are padding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fontfile {

// Bytes per row d of a glyph `width` dots wide. Computed in 32 bits, so a
// width near the top of the 16-bit range does not wrap.
constexpr std::int32_t bytes_per_row(std::int32_t width) { return (width + 7) / 8; }

// Glyph size g = d x h bytes.
constexpr std::int32_t glyph_size(std::int32_t width, std::int32_t height) {
    return bytes_per_row(width) * height;
}

struct GlyphGeometry {
    std::int32_t width = 0;
    std::int32_t height = 0;

    constexpr std::int32_t row_bytes() const { return bytes_per_row(width); }
    constexpr std::int32_t size() const { return glyph_size(width, height); }
    // Byte of the glyph that holds pixel (x, y), x from the left, y from the top.
    constexpr std::size_t byte_index(std::int32_t x, std::int32_t y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(row_bytes()) + static_cast<std::size_t>(x / 8);
    }
    // Mask of that pixel within its byte: bit 7 - (x mod 8).
    static constexpr std::uint8_t bit_mask(std::int32_t x) { return static_cast<std::uint8_t>(0x80u >> (x % 8)); }
};

// Pixel access on a glyph buffer of at least geometry.size() bytes.
constexpr bool pixel(const std::uint8_t* glyph, const GlyphGeometry& g, std::int32_t x, std::int32_t y) {
    return (glyph[g.byte_index(x, y)] & GlyphGeometry::bit_mask(x)) != 0;
}
constexpr void set_pixel(std::uint8_t* glyph, const GlyphGeometry& g, std::int32_t x, std::int32_t y, bool ink) {
    if (ink)
        glyph[g.byte_index(x, y)] |= GlyphGeometry::bit_mask(x);
    else
        glyph[g.byte_index(x, y)] &= static_cast<std::uint8_t>(~GlyphGeometry::bit_mask(x));
}

}  // namespace fontfile
