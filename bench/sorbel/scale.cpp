// scale in out from to count: glyphs of from x from dots to to x to dots by
// pixel replication (nearest neighbour), `count` glyphs, the input repeated
// from its start when it has fewer. Built and run by bench/sorbel/run.
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fputs("usage: scale in out from to count\n", stderr);
        return 2;
    }
    const int from = std::atoi(argv[3]), to = std::atoi(argv[4]), count = std::atoi(argv[5]);
    const int fd = (from + 7) / 8, td = (to + 7) / 8;
    std::FILE* in = std::fopen(argv[1], "rb");
    std::FILE* out = std::fopen(argv[2], "wb");
    if (in == nullptr || out == nullptr || from < 1 || to < 1 || count < 1) return 1;
    std::vector<unsigned char> font;
    for (int c; (c = std::fgetc(in)) != EOF;) font.push_back(static_cast<unsigned char>(c));
    const std::size_t glyphs = font.size() / (fd * from);
    if (glyphs == 0) return 1;
    std::vector<unsigned char> glyph(static_cast<std::size_t>(td) * to);
    for (int n = 0; n < count; ++n) {
        const unsigned char* g = font.data() + (n % glyphs) * fd * from;
        std::fill(glyph.begin(), glyph.end(), 0);
        for (int y = 0; y < to; ++y)
            for (int x = 0; x < to; ++x) {
                const int sx = x * from / to, sy = y * from / to;
                if (g[sy * fd + sx / 8] & (0x80 >> (sx % 8))) glyph[y * td + x / 8] |= 0x80 >> (x % 8);
            }
        std::fwrite(glyph.data(), 1, glyph.size(), out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
