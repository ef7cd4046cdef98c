// PK files of TeX written from rasters, and the GF files that TeX Live's
// pktogf makes from PK files read back, to see the pixels of PK characters
// as TeX's own tools decode them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "bytes.h"
#include "fontfile/glyph.h"

namespace {

using kt_test::Bytes;

inline void put32(Bytes& b, std::uint32_t v) {
    for (int k = 3; k >= 0; --k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

// A PK file of TeX whose character c (from 0) has the raster rasters[c], of
// the glyph size given, with dyn_f (14: a bitmap) and the colour of the first
// run; each in a long-form character packet.
inline Bytes pk_file(const std::vector<Bytes>& rasters, const std::vector<bool>& first_black,
                     const fontfile::GlyphGeometry& geometry, int dyn_f) {
    const int w = geometry.width, h = geometry.height;
    Bytes pk{247, 89, 0};
    put32(pk, 10u << 20);  // design size 10 pt
    put32(pk, 0);          // no checksum
    put32(pk, 544093);     // 600 dpi, both ways
    put32(pk, 544093);
    for (std::size_t c = 0; c < rasters.size(); ++c) {
        pk.push_back(static_cast<std::uint8_t>(dyn_f << 4 | (first_black[c] ? 8 : 0) | 7));
        put32(pk, static_cast<std::uint32_t>(28 + rasters[c].size()));
        put32(pk, static_cast<std::uint32_t>(c));
        put32(pk, 1u << 20);                               // TFM width
        put32(pk, static_cast<std::uint32_t>(w) << 16);    // dx
        put32(pk, 0);                                      // dy
        put32(pk, static_cast<std::uint32_t>(w));
        put32(pk, static_cast<std::uint32_t>(h));
        put32(pk, 0);                                      // hoff: column 0 is m = 0
        put32(pk, static_cast<std::uint32_t>(h - 1));      // voff: row 0 is n = h - 1
        pk.insert(pk.end(), rasters[c].begin(), rasters[c].end());
    }
    pk.push_back(245);
    while (pk.size() % 4) pk.push_back(246);
    return pk;
}

// The characters of a GF file (the format METAFONT writes and pktogf makes
// from a PK file), each painted as a glyph of its own box: pixel (m, n) is
// column m - min_m of row max_n - n. `sizes` gives each character's width
// and height (those of the PK character); a paint outside them is lost.
inline std::map<int, Bytes> gf_images(const Bytes& gf, const std::function<fontfile::GlyphGeometry(int)>& sizes) {
    std::map<int, Bytes> images;
    fontfile::GlyphGeometry geo;
    std::int32_t max_n = 0;
    std::size_t at = 0;
    auto byte = [&]() -> std::uint32_t { return at < gf.size() ? gf[at++] : 0; };
    auto number = [&](int bytes) {
        std::uint32_t v = 0;
        for (int k = 0; k < bytes; ++k) v = v << 8 | byte();
        return v;
    };
    Bytes* glyph = nullptr;
    std::int32_t m = 0, n = 0, min_m = 0;
    bool black = false;
    auto paint = [&](std::uint32_t d) {
        for (std::uint32_t k = 0; k < d; ++k, ++m)
            if (black && glyph && m - min_m >= 0 && m - min_m < geo.width && max_n - n >= 0 && max_n - n < geo.height)
                fontfile::set_pixel(glyph->data(), geo, m - min_m, max_n - n, true);
        black = !black;
    };
    while (at < gf.size()) {
        const std::uint32_t op = byte();
        if (op < 64) {
            paint(op);
        } else if (op <= 66) {
            paint(number(static_cast<int>(op) - 63));
        } else if (op == 67 || op == 68) {  // boc, boc1
            int c = 0;
            if (op == 67) {
                c = static_cast<int>(number(4));
                number(4);
                min_m = static_cast<std::int32_t>(number(4));
                number(4);
                number(4);
                max_n = static_cast<std::int32_t>(number(4));
            } else {
                c = static_cast<int>(byte());
                const std::int32_t del_m = static_cast<std::int32_t>(byte());
                min_m = static_cast<std::int32_t>(byte()) - del_m;
                byte();
                max_n = static_cast<std::int32_t>(byte());
            }
            geo = sizes(c);
            images[c] = Bytes(static_cast<std::size_t>(geo.size()), 0);
            glyph = &images[c];
            m = min_m;
            n = max_n;
            black = false;
        } else if (op == 69) {  // eoc
            glyph = nullptr;
        } else if (op >= 70 && op <= 73) {  // skip0 to skip3
            n -= 1 + static_cast<std::int32_t>(op == 70 ? 0 : number(static_cast<int>(op) - 70));
            m = min_m;
            black = false;
        } else if (op >= 74 && op <= 238) {  // new_row_0 to new_row_164
            n -= 1;
            m = min_m + static_cast<std::int32_t>(op - 74);
            black = true;
        } else if (op >= 239 && op <= 242) {  // xxx: a special
            at += number(static_cast<int>(op) - 238);
        } else if (op == 243) {  // yyy
            number(4);
        } else if (op == 247) {  // pre
            byte();
            at += byte();
        } else if (op == 248) {  // post: the characters are over
            break;
        }
    }
    return images;
}

}  // namespace
