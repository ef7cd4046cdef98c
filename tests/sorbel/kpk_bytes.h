// Building Kanji PK font files byte by byte in the tests.
#pragma once

#include <cstdint>
#include <string>

#include "bytes.h"

namespace {

using kt_test::Bytes;

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes times(const Bytes& b, int n) {
    Bytes out;
    out.reserve(b.size() * static_cast<std::size_t>(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i) out.insert(out.end(), b.begin(), b.end());
    return out;
}

// The 32-byte header, with bytes per row (w + 7) / 8 unless given.
inline Bytes header(char letter, int w, int h, int d = -1) {
    if (d < 0) d = (w + 7) / 8;
    Bytes b{0, 0, 0xF7, static_cast<std::uint8_t>(letter), static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
            static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(d),
            static_cast<std::uint8_t>(d >> 8)};
    b.resize(32, 0);
    return b;
}

// The ruler for `ruler_count` glyphs and the "o" marks of `glyphs` glyphs.
inline std::string progress(int ruler_count, int glyphs) {
    return std::string(static_cast<std::size_t>(ruler_count / 100 + 1), '.') + "\r" +
           std::string(static_cast<std::size_t>((glyphs + 99) / 100), 'o');
}

}  // namespace
