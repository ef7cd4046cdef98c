// Small TIFF files written by hand, field by field, for brenna's TIFF input:
// one image in one strip, with the directory before the strip.
#pragma once

#include "bytes.h"

namespace brenna_test {

struct TiffImage {
    int width = 0;
    int height = 0;
    bool big_endian = false;
    int fill_order = 2;         // 2: the first pixel in bit 0
    int photometric = 0;        // 0: white is 0
    int compression = 4;        // 4: T.6; 3: T.4, with its options
    unsigned t4_options = 0;    // written when the compression is 3
    unsigned strip_at = 0;      // where the strip lies; 0: right after the directory
};

inline kt_test::Bytes tiff_file(const kt_test::Bytes& strip, const TiffImage& image) {
    kt_test::Bytes b;
    auto put16 = [&](unsigned v) {
        if (image.big_endian) {
            b.push_back(static_cast<std::uint8_t>(v >> 8));
            b.push_back(static_cast<std::uint8_t>(v));
        } else {
            b.push_back(static_cast<std::uint8_t>(v));
            b.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    };
    auto put32 = [&](unsigned v) {
        if (image.big_endian) {
            put16(v >> 16);
            put16(v & 0xFFFF);
        } else {
            put16(v & 0xFFFF);
            put16(v >> 16);
        }
    };
    b.push_back(image.big_endian ? 'M' : 'I');
    b.push_back(image.big_endian ? 'M' : 'I');
    put16(42);
    put32(8);
    const unsigned entries = image.compression == 3 ? 10 : 9;
    const unsigned data_at = 8 + 2 + entries * 12 + 4;
    put16(entries);
    auto entry = [&](unsigned tag, unsigned type, unsigned value) {
        put16(tag);
        put16(type);
        put32(1);
        if (type == 3) {
            put16(value);
            put16(0);
        } else {
            put32(value);
        }
    };
    entry(256, 4, static_cast<unsigned>(image.width));
    entry(257, 4, static_cast<unsigned>(image.height));
    entry(258, 3, 1);
    entry(259, 3, static_cast<unsigned>(image.compression));
    entry(262, 3, static_cast<unsigned>(image.photometric));
    entry(266, 3, static_cast<unsigned>(image.fill_order));
    entry(273, 4, image.strip_at != 0 ? image.strip_at : data_at);
    entry(278, 4, static_cast<unsigned>(image.height));
    entry(279, 4, static_cast<unsigned>(strip.size()));
    if (image.compression == 3) entry(292, 4, image.t4_options);
    put32(0);
    b.insert(b.end(), strip.begin(), strip.end());
    return b;
}

}  // namespace brenna_test
