// Codes the same pages into T.6 (G4) twice over, once with brenna's own
// coder and once with libtiff's (the rows written to a TIFF in memory), and
// prints the best time of each, their ratio and the code sizes.
// Usage: g4_encoding <pages.pbm> [runs]   (one or more raw PBM images, one after another)
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "g4_encoder.h"

namespace {

// Rows are packed as in the PBM file, eight pixels a byte with 1 for black, each row padded to a
// whole byte.
struct Page {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rows;
};

// Reads images until a header no longer parses or the pixels run short; pages complete by then are
// kept, and an unopenable file gives none.
std::vector<Page> read_pages(const char* name) {
    std::vector<Page> pages;
    std::FILE* f = std::fopen(name, "rb");
    if (f == nullptr) return pages;
    Page p;
    while (std::fscanf(f, " P4 %d %d", &p.width, &p.height) == 2) {
        // Takes the one white-space byte after the height. A space in the format would skip on
        // through pixel bytes that look like white space.
        std::fgetc(f);
        // Rounds up to whole bytes: a width of 1728 gives 216 bytes a row, 1729 gives 217.
        p.rows.resize(static_cast<std::size_t>((p.width + 7) / 8) * static_cast<std::size_t>(p.height));
        if (std::fread(p.rows.data(), 1, p.rows.size(), f) != p.rows.size()) break;
        pages.push_back(p);
    }
    std::fclose(f);
    return pages;
}

struct Memory {
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
};

tmsize_t m_read(thandle_t, void*, tmsize_t) { return 0; }
tmsize_t m_write(thandle_t h, void* from, tmsize_t n) {
    auto* m = static_cast<Memory*>(h);
    // Only grows: after a seek back, writing 4 bytes at 4 into 100 bytes overwrites them and
    // leaves the length at 100.
    if (m->at + static_cast<std::size_t>(n) > m->bytes.size()) m->bytes.resize(m->at + static_cast<std::size_t>(n));
    std::memcpy(m->bytes.data() + m->at, from, static_cast<std::size_t>(n));
    m->at += static_cast<std::size_t>(n);
    return n;
}
// The position may go past the end; the next write then grows the vector and the gap is filled
// with zeros.
toff_t m_seek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<Memory*>(h);
    m->at = static_cast<std::size_t>((whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->bytes.size() : 0) + off);
    return m->at;
}
int m_close(thandle_t) { return 0; }
toff_t m_size(thandle_t h) { return static_cast<Memory*>(h)->bytes.size(); }
// Zero tells libtiff that the file cannot be mapped.
int m_map(thandle_t, void**, toff_t*) { return 0; }
void m_unmap(thandle_t, void*, toff_t) {}

// Returns the size of the coded strip alone, without the TIFF header and directory, so that it
// compares with own_code.
std::size_t libtiff_code(const Page& p) {
    Memory m;
    TIFF* t = TIFFClientOpen("bench", "w", &m, m_read, m_write, m_seek, m_close, m_size, m_map, m_unmap);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(p.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(p.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    // One strip holds the whole page, so counts[0] below is the full code size.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(p.height));
    const std::size_t row_bytes = static_cast<std::size_t>(p.width + 7) / 8;
    std::vector<std::uint8_t> row(row_bytes);
    for (int y = 0; y < p.height; ++y) {
        // The page is const and TIFFWriteScanline takes a writable buffer, so each row goes
        // through a copy.
        std::memcpy(row.data(), p.rows.data() + static_cast<std::size_t>(y) * row_bytes, row_bytes);
        TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0);
    }
    // Pushes out the coder's remaining data, so that the strip's byte count is complete when read.
    TIFFFlushData(t);
    std::uint64_t* counts = nullptr;
    TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts);
    // The array belongs to the TIFF handle, so it must be read before TIFFClose.
    const std::size_t size = counts != nullptr ? static_cast<std::size_t>(counts[0]) : 0;
    TIFFClose(t);
    return size;
}

std::size_t own_code(const Page& p, brenna::G4Encoder& encoder) {
    encoder.begin(p.width);
    const std::size_t row_bytes = static_cast<std::size_t>(p.width + 7) / 8;
    for (int y = 0; y < p.height; ++y) encoder.put_row(p.rows.data() + static_cast<std::size_t>(y) * row_bytes);
    return encoder.finish().size();
}

// The size is that of the last run. With runs at 0 or below nothing is coded, and 1e9 comes back
// with the size untouched.
template <typename F>
double best_of(int runs, std::size_t& size, F code) {
    double best = 1e9;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        size = code();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::vector<Page> pages = read_pages(argv[1]);
    if (pages.empty()) return 1;
    brenna::G4Encoder encoder;
    std::size_t own_size = 0, libtiff_size = 0;
    // Each run codes all pages, with file reading left out of the time; one encoder serves them
    // all, started anew by begin.
    const double own = best_of(runs, own_size, [&] {
        std::size_t n = 0;
        for (const Page& p : pages) n += own_code(p, encoder);
        return n;
    });
    const double lib = best_of(runs, libtiff_size, [&] {
        std::size_t n = 0;
        for (const Page& p : pages) n += libtiff_code(p);
        return n;
    });
    std::printf("G4 coding of %zu pages: brenna %.3f s (%zu bytes), libtiff %.3f s (%zu bytes), ratio brenna/libtiff %.2f\n",
                pages.size(), own, own_size, lib, libtiff_size, own / lib);
    return 0;
}
