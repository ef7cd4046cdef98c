// The work FreeType does alone for romdump's outline fonts: open the face,
// size it at N pixels to the em, then load hinted for monochrome
// (FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) and render in monochrome
// (FT_RENDER_MODE_MONO) the glyphs of the 6802 codes of the twelve ranges,
// as romdump does, keeping nothing and writing nothing. The codes are mapped
// to Unicode through iconv first, as romdump does (its 22 exchanged pairs of
// 1978 swap two codes each, the same glyphs in another order).
// freetype_alone FONT N [RUNS]: prints the seconds of the rendering alone,
// summed over RUNS (default 1).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iconv.h>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: freetype_alone FONT N [RUNS]\n");
        return 2;
    }
    const int n = std::atoi(argv[2]);
    const int runs = argc > 3 ? std::atoi(argv[3]) : 1;
    static const unsigned ranges[12][2] = {{0x2121, 0x222E}, {0x2330, 0x2339}, {0x2341, 0x235A}, {0x2361, 0x237A},
                                           {0x2421, 0x2473}, {0x2521, 0x2576}, {0x2621, 0x2638}, {0x2641, 0x2658},
                                           {0x2721, 0x2741}, {0x2751, 0x2771}, {0x3021, 0x4F53}, {0x5021, 0x737E}};
    std::vector<unsigned> unicode;
    iconv_t cd = iconv_open("UTF-32BE", "EUC-JP");
    for (const auto& r : ranges)
        for (unsigned c = r[0]; c <= r[1]; c = (c & 0xFF) == 0x7E ? ((c >> 8) + 1) << 8 | 0x21 : c + 1) {
            char in[2] = {static_cast<char>((c >> 8) | 0x80), static_cast<char>((c & 0xFF) | 0x80)};
            unsigned char out[4];
            char *ip = in, *op = reinterpret_cast<char*>(out);
            size_t il = 2, ol = 4;
            if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && ol == 0)
                unicode.push_back(unsigned{out[0]} << 24 | unsigned{out[1]} << 16 | unsigned{out[2]} << 8 | out[3]);
        }
    iconv_close(cd);

    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, argv[1], 0, &face) ||
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(n))) {
        std::fprintf(stderr, "freetype_alone: cannot open %s\n", argv[1]);
        return 1;
    }
    unsigned long ink = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int run = 0; run < runs; ++run)
        for (unsigned u : unicode) {
            const FT_UInt glyph = FT_Get_Char_Index(face, u);
            if (glyph == 0 || FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO)) continue;
            if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) == 0) ink += face->glyph->bitmap.rows;
        }
    const auto t1 = std::chrono::steady_clock::now();
    std::printf("%.6f %lu\n", std::chrono::duration<double>(t1 - t0).count(), ink);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return 0;
}
