// TIFF input: a fax TIFF file (TIFF class F and its relatives), every image
// of it a page, read through libtiff. The container and the image's codes
// (CCITT RLE, T.4 one- or two-dimensional, T.6, in either fill order) are
// libtiff's job; the pages are named, written and announced as the pages of
// raw fax data are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "brenna.h"
#include "page_writer.h"

namespace brenna {

// Whether the first bytes of a file are a TIFF header: "II*\0" or "MM\0*",
// or BigTIFF's "II+\0" or "MM\0+".
bool is_tiff_header(const std::uint8_t* bytes, std::size_t size);

// Where a TIFF file is read from: it is read in any order.
class SeekableInput {
public:
    virtual ~SeekableInput() = default;
    virtual std::size_t read(void* into, std::size_t count) = 0;
    virtual bool seek(std::uint64_t offset) = 0;
    virtual std::uint64_t size() = 0;
};

class FileInput final : public SeekableInput {
public:
    explicit FileInput(std::FILE* file) : file_(file) {}
    std::size_t read(void* into, std::size_t count) override;
    bool seek(std::uint64_t offset) override;
    std::uint64_t size() override;

private:
    std::FILE* file_;
};

class MemoryInput final : public SeekableInput {
public:
    MemoryInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t read(void* into, std::size_t count) override;
    bool seek(std::uint64_t offset) override;
    std::uint64_t size() override { return size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

// Who decodes the image data: brenna's own decoder for the fax codings
// (CCITT RLE, T.4, T.6; libtiff for anything else), or libtiff always.
enum class TiffDecoding { own, libtiff };

// Converts the pages of the TIFF file read from `input` with `writer`
// (options.fax_file names it in messages and PBM comments).
Result convert_tiff(const Options& options, SeekableInput& input, const common::Console& console, PageWriter& writer,
                    TiffDecoding decoding = TiffDecoding::own);

}  // namespace brenna
