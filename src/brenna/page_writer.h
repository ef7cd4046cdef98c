// The image formats a page can be written in, behind one interface, so that
// the page driver knows nothing of PBM, GIF or any other format.
//
// A writer is told what it needs of a page when the page has its first row
// (PageInfo) and again at its end (PageSummary). Most formats are one file a
// page (fax01.pbm, fax02.pbm, ...); a format that holds every page of the run
// in one file (one_file()) gets the same calls for each page, all on that one
// file, which the driver opens at the first row of the run and puts in place
// after the last page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace brenna {

// Dots per inch across and down a page.
struct Resolution {
    double x = 204;
    double y = 196;
};
// Raw fax data says nothing of its resolution: fine resolution is the usual
// one (98 lines an inch is the standard resolution).
inline constexpr Resolution kFineResolution{204, 196};
inline constexpr Resolution kStandardResolution{204, 98};

struct PageInfo {
    int number = 1;  // the page number, from 1
    // The width the page began with: the provisional head is written with it
    // (16000 while the width is still to be read from the first line).
    int head_width = 1728;
    int width = 1728;  // the width of the rows that follow
    Resolution resolution;
};

// What is known at the end of a page.
struct PageSummary {
    int width = 1728;        // the line width at the end of the page
    int rows = 0;            // the rows written
    int repaired_lines = 0;  // damaged lines that were repaired (-r)
    int longest_repaired_run = 0;  // the most of them in a row
};

class PageWriter {
public:
    virtual ~PageWriter() = default;

    // The output file's extension: "pbm", "gif", ...
    virtual const char* extension() const = 0;
    // The message of a failed write, with its line end.
    virtual const char* write_error() const = 0;
    // True for a format that holds every page of a run in one file.
    virtual bool one_file() const { return false; }
    // True for a format that gives the page's resolution (PNG, TIFF, PDF);
    // the others show a 98-line page at half its height unless stretched.
    virtual bool carries_resolution() const { return false; }

    // Writes the head of a page at the write position of `file` (for a
    // one-file format, after the pages before it). false: the head could not
    // be written and the run ends.
    virtual bool begin_page(std::FILE* file, const PageInfo& page) = 0;
    // Writes one row of `byte_count` bytes. false: the run ends.
    virtual bool put_row(const std::uint8_t* row, std::size_t byte_count) = 0;
    // Completes the image; a format whose head holds the height writes it
    // now. Also called for a page that ends early, so that the file is a
    // whole image of the rows written so far. false: it could not be written.
    virtual bool end_page(const PageSummary& page) = 0;
    // A one-file format: completes the file after its last page (called
    // once, before the file is put in place). false: it could not be written.
    virtual bool end_file() { return true; }
};

// The provisional height of every head, written before the rows are known.
inline constexpr int kProvisionalHeight = 10000;

}  // namespace brenna
