// The glyph packers' rules spelt out a pixel at a time, for the codec test
// and the packing fuzz target: the nybbles the product's packers must give.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fontfile/glyph.h"

namespace kt_test {

using fontfile::GlyphGeometry;

// The packers as the rules state them, pixel by pixel and one pixel at a
// time, with nothing of the product's word scanning: the packed number of
// dyn_f 12 from its table, the repeat test by bytes (padding included), the
// stop limit at the end of a row.
struct ReferencePacker {
    explicit ReferencePacker(const GlyphGeometry& g) : geo(g), limit(2u * static_cast<std::uint32_t>(g.size())) {}
    const GlyphGeometry geo;
    const std::uint32_t limit;
    std::vector<std::uint8_t> out;

    void number(std::uint32_t k) {
        if (k <= 12) {
            out.push_back(static_cast<std::uint8_t>(k));
        } else if (k <= 28) {
            out.push_back(13);
            out.push_back(static_cast<std::uint8_t>(k - 13));
        } else {
            std::vector<std::uint8_t> digits;
            for (std::uint32_t v = k - 13; v != 0; v >>= 4) digits.insert(digits.begin(), static_cast<std::uint8_t>(v & 15));
            out.insert(out.end(), digits.size() - 1, 0);
            out.insert(out.end(), digits.begin(), digits.end());
        }
    }
    static bool px(const std::vector<std::uint8_t>& g, const GlyphGeometry& geo, int x, int y) { return fontfile::pixel(g.data(), geo, x, y); }

    std::vector<std::uint8_t> runs(const std::vector<std::uint8_t>& g) {
        out.clear();
        const std::size_t d = static_cast<std::size_t>(geo.row_bytes());
        bool colour = px(g, geo, 0, 0);
        std::uint32_t run = 0;
        for (int r = 0; r < geo.height; ++r) {
            bool due = true;
            for (int x = 0; x < geo.width; ++x) {
                if (px(g, geo, x, r) == colour) {
                    ++run;
                    continue;
                }
                number(run);
                run = 1;
                colour = !colour;
                if (due) {
                    due = false;
                    int n = 0;
                    while (r + n + 1 < geo.height &&
                           std::equal(g.begin() + static_cast<std::ptrdiff_t>(r * d),
                                      g.begin() + static_cast<std::ptrdiff_t>((r + 1) * d),
                                      g.begin() + static_cast<std::ptrdiff_t>((r + n + 1) * d)))
                        ++n;
                    if (n == 1) out.push_back(15);
                    if (n >= 2) {
                        out.push_back(14);
                        number(static_cast<std::uint32_t>(n));
                    }
                    r += n;
                }
            }
            if (out.size() >= limit) return out;
        }
        number(run);
        return out;
    }

    std::vector<std::uint8_t> expanded(const std::vector<std::uint8_t>& glyph) {
        out.clear();
        std::vector<std::uint8_t> g = glyph;
        const std::size_t d = static_cast<std::size_t>(geo.row_bytes());
        for (std::size_t i = g.size(); i-- > d;) g[i] ^= g[i - d];
        std::uint32_t z = 1, m = 0, last = 0;
        bool in_run = false;
        const auto pixel = [&](bool black) {
            if (black) {
                m = in_run ? m + 1 : 0;
                in_run = true;
            } else if (in_run) {
                if (m != 0) {
                    if (m == last) {
                        out.push_back(15);
                    } else {
                        out.push_back(14);
                        number(m);
                        last = m;
                    }
                }
                number(z);
                z = 1;
                in_run = false;
            } else {
                ++z;
            }
        };
        for (int r = 0; r < geo.height; ++r) {
            for (int x = 0; x < geo.width; ++x) pixel(px(g, geo, x, r));
            if (out.size() >= limit) return out;
        }
        pixel(false);
        return out;
    }
};

}  // namespace kt_test
