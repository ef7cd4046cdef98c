// The TIFF writer of brenna -f=tiff: one multi-page TIFF file of all pages,
// each page one image of one strip coded as CCITT T.6 (G4), with its
// resolution (XResolution, YResolution, ResolutionUnit inch) and its
// PageNumber. The container is libtiff's; the code is brenna's T.6 coder's,
// made as the rows come and given to libtiff as the page's raw strip when
// the page ends, so a page that ends early is an image of the rows it has.
// A page of no rows is no image and is left out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/files.h"
#include "g4_encoder.h"
#include "page_writer.h"

struct tiff;

namespace brenna {

extern const char kTiffWriteError[];  // "Can't write the TIFF file.\n"

class TiffWriter final : public PageWriter {
public:
    TiffWriter();
    ~TiffWriter() override;

    const char* extension() const override { return "tif"; }
    bool carries_resolution() const override { return true; }
    // The write error, or why libtiff could not be loaded.
    const char* write_error() const override;
    bool one_file() const override { return true; }
    // The first page begins the file.
    bool begin_page(std::FILE* file, const PageInfo& page) override;
    bool put_row(const std::uint8_t* row, std::size_t byte_count) override;
    bool end_page(const PageSummary& page) override;
    // Writes the page count into every page's PageNumber and ends the file.
    bool end_file() override;

    // The file as libtiff writes it: through stdio, so that a failed write
    // (a full disk, a size limit) is seen.
    struct Client {
        std::FILE* file = nullptr;
        bool failed = false;
    };

private:
    bool begin_file(std::FILE* file);

    struct Closer {
        void operator()(struct tiff* t) const;
    };

    Client client_;
    std::FILE* output_ = nullptr;  // the file the driver gave
    common::File spill_;           // where libtiff writes when that is a pipe
    std::unique_ptr<struct tiff, Closer> tiff_;
    std::size_t pages_ = 0;  // the pages whose directories are written
    G4Encoder encoder_;
    int width_ = 0;
    Resolution resolution_;
    bool failed_ = false;
    std::string load_error_;  // set when libtiff cannot be loaded
};

}  // namespace brenna
