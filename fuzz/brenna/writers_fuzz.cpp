// brenna's T.6 coder (the code of its TIFF and PDF pages) and its PNG
// writer on any rows of any width up to 16000: the code is put in a TIFF
// file around it and read back by libtiff's decoder, the PNG image by
// libpng; both must give back exactly the pixels that went in. The bits
// after a row's last pixel are random, as the coder must not look at them.
//
// Input: width (2 bytes), row count (1 byte), the fraction of white bytes
// (1 byte), then the pixels, repeated to fill the rows.
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_pages.h"
#include "fuzz_rows.h"
#include "g4_encoder.h"
#include "png_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

bool pixel(const Bytes& rows, std::size_t row_bytes, unsigned x, unsigned y) {
    return (rows[y * row_bytes + x / 8] >> (7 - x % 8) & 1) != 0;
}

void check_g4(const Bytes& rows, unsigned width, unsigned height, std::size_t row_bytes) {
    brenna::G4Encoder encoder;
    encoder.begin(static_cast<int>(width));
    for (unsigned y = 0; y < height; ++y) encoder.put_row(rows.data() + y * row_bytes);
    const Bytes code = encoder.finish();

    static const std::string name = std::string(fuzz_pages::page_folder("fuzz_brenna_writers")) + "page.tif";
    TIFF* out = TIFFOpen(name.c_str(), "w");
    if (out == nullptr) std::abort();
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(height));
    if (TIFFWriteRawStrip(out, 0, const_cast<std::uint8_t*>(code.data()), static_cast<tmsize_t>(code.size())) < 0)
        std::abort();
    TIFFClose(out);
    TIFF* in = TIFFOpen(name.c_str(), "r");
    if (in == nullptr) std::abort();
    Bytes row(row_bytes);
    for (unsigned y = 0; y < height; ++y) {
        if (TIFFReadScanline(in, row.data(), y, 0) != 1) std::abort();
        for (unsigned x = 0; x < width; ++x)
            if (((row[x / 8] >> (7 - x % 8) & 1) != 0) != pixel(rows, row_bytes, x, y)) std::abort();
    }
    TIFFClose(in);
}

void check_png(const Bytes& rows, unsigned width, unsigned height, std::size_t row_bytes) {
    static std::FILE* file = std::tmpfile();
    if (file == nullptr) std::abort();
    std::rewind(file);
    if (!brenna::write_png(file, rows.data(), static_cast<int>(width), static_cast<int>(height), row_bytes,
                           brenna::kFineResolution))
        std::abort();
    std::fflush(file);
    const long length = std::ftell(file);
    std::rewind(file);
    Bytes png(static_cast<std::size_t>(length));
    if (std::fread(png.data(), 1, png.size(), file) != png.size()) std::abort();

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) std::abort();
    if (image.width != width || image.height != height) std::abort();
    image.format = PNG_FORMAT_GRAY;
    Bytes grey(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr) == 0) std::abort();
    // PNG's own bits: 1 is white.
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            if ((grey[std::size_t{y} * width + x] != 0) != pixel(rows, row_bytes, x, y)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_rows::Rows input;
    if (!fuzz_rows::rows_of_input(data, size, brenna::kMaxLineWidth, input)) return 0;
    check_g4(input.bits, input.width, input.height, input.row_bytes);
    check_png(input.bits, input.width, input.height, input.row_bytes);
    return 0;
}
