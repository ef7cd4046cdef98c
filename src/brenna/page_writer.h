// The image formats a page can be written in, behind one interface, so that
// the page driver knows nothing of PBM or GIF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/files.h"

namespace brenna {

// A page's resolution in dots per inch, across and down. Raw fax data is
// 204 x 196 (fine) or 204 x 98 (normal); a TIFF file gives its own.
struct Resolution {
    double x = 204;
    double y = 196;
};

class PageWriter {
public:
    virtual ~PageWriter() = default;

    // Whether all pages go to one file (TIFF, PDF) rather than one a page.
    // Such a writer is given the file once, by begin_file, before the first
    // page, and completes it with end_file after the last; begin_page then
    // gets that same file.
    virtual bool one_file() const { return false; }
    virtual bool begin_file(std::FILE* /*file*/) { return true; }
    // false: the file could not be completed; it is not kept.
    virtual bool end_file() { return true; }
    // The resolution of the pages that begin after it.
    void set_resolution(const Resolution& resolution) { resolution_ = resolution; }
    const Resolution& resolution() const { return resolution_; }

    // The output file's extension: "pbm", "gif", "png", "tif" or "pdf".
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

protected:
    Resolution resolution_;
};

// The provisional height of every head, written before the rows are known.
inline constexpr int kProvisionalHeight = 10000;

// The file of one page, created anew; never the fax file itself. Its stream
// keeps stdio's own buffer, so that a write that fails (a full disk) is met
// while the GIF data is written, within a block of the page's end.
class PageFile {
public:
    // false: the file is the fax file, or it cannot be created; the run ends
    // with create_error().
    bool create(const std::string& name, const std::string& fax_file) {
        name_ = name;
        if (common::same_file(name, fax_file)) return false;
        file_ = common::open_file(name, "wb");
        return file_ != nullptr;
    }
    std::string create_error() const { return "Can't create the raw PBM file " + name_ + "\n"; }
    std::FILE* get() const { return file_.get(); }
    const std::string& name() const { return name_; }
    // Closes the file and tells whether everything reached it.
    bool close() { return common::close_file(file_); }
    // Closes the file and removes it.
    void remove() {
        file_.reset();
        std::remove(name_.c_str());
    }

private:
    std::string name_;
    common::File file_;
};

}  // namespace brenna
