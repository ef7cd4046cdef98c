// The PDF writer of brenna -f=pdf: one PDF file of all pages. Each page is
// one 1-bit image XObject coded as CCITT T.6 (G4: /CCITTFaxDecode with
// /K -1), drawn over the whole page, and the page's MediaBox is the image at
// its physical size (width / x-dpi by rows / y-dpi inches), so it prints and
// is included at its real size.
//
// The file is written as the pages come, in the classic layout of PDF 1.4
// (ISO 32000-1, 7.5): the header; for each page its image, its content stream
// and its page dictionary, objects 3k + 3 to 3k + 5 of page k (from 0),
// each written once and then forgotten; at the end the page tree (object 2,
// one /Pages node whose /Kids are all pages), the catalog (object 1), the
// cross-reference table and the trailer. A page's G4 code is made by
// brenna's T.6 coder as its rows come and is written when the page ends, when
// its /Height and /Length are known. What the writer keeps of the pages
// written is the byte offset of each of their objects, for the table: the
// run's memory holds one page's code, not the document's.
//
// The document begins the file: the offsets count from its first byte. The
// bytes go out in order, never back over, so the file may be a pipe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "g4_encoder.h"
#include "page_writer.h"

namespace brenna {

extern const char kPdfWriteError[];  // "Can't write the PDF file.\n"

class PdfWriter final : public PageWriter {
public:
    const char* extension() const override { return "pdf"; }
    bool carries_resolution() const override { return true; }
    const char* write_error() const override { return kPdfWriteError; }
    bool one_file() const override { return true; }
    // The first page begins the document (its header).
    bool begin_page(std::FILE* file, const PageInfo& page) override;
    bool put_row(const std::uint8_t* row, std::size_t byte_count) override;
    // Writes the page's three objects.
    bool end_page(const PageSummary& page) override;
    // Writes the page tree, the catalog, the cross-reference table and the
    // trailer.
    bool end_file() override;

private:
    // Writes bytes of the document; false (and failed_) when they could not be.
    bool put(const void* data, std::size_t size);
    bool put(std::string_view text) { return put(text.data(), text.size()); }
    // Begins object `number` ("n 0 obj"), noting where it stands.
    bool begin_object(std::size_t number);

    std::FILE* file_ = nullptr;
    bool begun_ = false;
    bool failed_ = false;
    std::uint64_t written_ = 0;            // the document's bytes so far
    std::vector<std::uint64_t> offsets_;   // object n's at n - 1; 0 while not written
    std::size_t pages_ = 0;                // the pages written
    std::uint64_t id_[2] = {0x243F6A8885A308D3u, 0x13198A2E03707344u};  // the trailer's /ID, hashed from every byte
    Resolution resolution_;                // the current page's
    G4Encoder encoder_;
};

}  // namespace brenna
