// The image formats a page can be written in, behind one interface, so that
// the page driver knows nothing of PBM or GIF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace brenna {

class PageWriter {
public:
    virtual ~PageWriter() = default;

    // The output file's extension: "pbm" or "gif".
    virtual const char* extension() const = 0;
    // The message of a failed write, with its line end.
    virtual const char* write_error() const = 0;

    // Writes the provisional head (height 10000) at the start of the newly
    // created `file`. false: the head could not be written and the run ends.
    virtual bool begin_page(std::FILE* file, int page, int width) = 0;
    // Writes one row of `byte_count` bytes. false: the run ends.
    virtual bool put_row(const std::uint8_t* row, std::size_t byte_count) = 0;
    // Completes the image and writes the final head, with the width at the
    // end of the page and the rows written, over the provisional one. Also
    // called for a page that ends early, so that its file is a whole image of
    // the rows written so far. false: it could not be written.
    virtual bool end_page(int width, int rows) = 0;
};

// The provisional height of every head, written before the rows are known.
inline constexpr int kProvisionalHeight = 10000;

}  // namespace brenna
