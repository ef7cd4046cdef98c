// The PDF writer of brenna -f=pdf: one PDF file of all pages, built with
// qpdf. Each page is one 1-bit image XObject coded as CCITT T.6 (G4:
// /CCITTFaxDecode with /K -1), drawn over the whole page, and the page's
// MediaBox is the image at its physical size (width / x-dpi by rows / y-dpi
// inches), so it prints and is included at its real size.
//
// The G4 data of each page is made by brenna's T.6 coder as the rows come
// and then put in a temporary spill file; qpdf reads it back from there, page by
// page, when the file is written at the end. The run's memory so holds one
// page's code, not the document's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "g4_encoder.h"
#include "page_writer.h"

namespace brenna {

extern const char kPdfWriteError[];  // "Can't write the PDF file.\n"

class PdfWriter final : public PageWriter {
public:
    PdfWriter();
    ~PdfWriter() override;

    const char* extension() const override { return "pdf"; }
    bool carries_resolution() const override { return true; }
    const char* write_error() const override { return kPdfWriteError; }
    bool one_file() const override { return true; }
    // The first page begins the document.
    bool begin_page(std::FILE* file, const PageInfo& page) override;
    bool put_row(const std::uint8_t* row, std::size_t byte_count) override;
    bool end_page(const PageSummary& page) override;
    // Writes the document: structure from qpdf, images from the spill file.
    bool end_file() override;

    struct Document;

private:
    bool begin_file(std::FILE* file);

    std::FILE* file_ = nullptr;
    std::unique_ptr<Document> document_;
    G4Encoder encoder_;
    bool failed_ = false;
};

}  // namespace brenna
