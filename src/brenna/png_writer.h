// The PNG writer of brenna -f=png: one 1-bit greyscale PNG a page (0 black,
// 1 white), through libpng, with a pHYs chunk that gives the page's
// resolution in pixels per metre, so that it is shown and included at its
// real size. PNG states the height before the image data, so the rows of a
// page are held (one bit a pixel) until the page ends; the buffer is kept
// from page to page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "page_writer.h"

namespace brenna {

extern const char kPngWriteError[];  // "Can't write the PNG file.\n"

// Dots per inch as PNG's pixels per metre, rounded to the nearest.
std::uint32_t pixels_per_metre(double dots_per_inch);

// Writes one image of `rows` rows of `row_bytes` bytes each (PNG's own bits:
// 0 black) with the resolution to `file`. false: a write failed.
bool write_png(std::FILE* file, const std::uint8_t* image, int width, int rows, std::size_t row_bytes,
               const Resolution& resolution);

class PngWriter final : public PageWriter {
public:
    const char* extension() const override { return "png"; }
    bool carries_resolution() const override { return true; }
    // The write error, or why libpng could not be loaded.
    const char* write_error() const override;
    bool begin_page(std::FILE* file, const PageInfo& page) override;
    bool put_row(const std::uint8_t* row, std::size_t byte_count) override;
    // Writes the whole image of the rows put, at the width they were put at.
    bool end_page(const PageSummary& page) override;

private:
    std::FILE* file_ = nullptr;
    Resolution resolution_;
    std::vector<std::uint8_t> image_;
    std::size_t row_bytes_ = 0;  // the length of the rows put (0: none yet)
    int rows_ = 0;
    std::string load_error_;  // set when libpng cannot be loaded
};

}  // namespace brenna
