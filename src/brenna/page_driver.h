// The page driver: one loop for every kind of input. A row source (raw fax
// data, or the images of a TIFF file) hands out the rows of each page and
// tells of damaged lines and page ends; the driver opens a page's file at its
// first row, has the writer begin and end the page, prints the Create line,
// asks the question or repairs the damaged line, puts the file in place when
// the page is whole, and turns every write failure into the run's failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "brenna.h"
#include "page_writer.h"

namespace brenna {

// What a row source has to say next.
enum class RowEvent : std::uint8_t {
    row,       // a row of the line width is in the row buffer
    damaged,   // a damaged line (see RowSource::damage)
    note,      // a message to print before going on ("Line size: N")
    page_end,  // the page is complete
    data_end,  // the data ended, inside the page or before it
    failed,    // the run ends with RowSource::failure()
};

// A damaged line, as the source saw it.
struct Damage {
    // The message for standard error (with its line end), printed before the
    // question; empty for a line of a stretch already told.
    std::string message;
    // The line can be repaired (-r): the first `kept_pixels` pixels of the
    // row buffer are what was decoded before the fault. false for what is no
    // line at all (stray EOLs).
    bool repairable = true;
    int kept_pixels = 0;
};

class RowSource {
public:
    virtual ~RowSource() = default;

    // Moves to page `page` (-p), numbered from 1. false: the data ends
    // before it, or failure() says why not.
    virtual bool seek_page(int page) = 0;
    // Gets the page read next ready (a TIFF image's size). false: the run
    // ends with failure().
    virtual bool begin_page(int page, bool requested) = 0;
    // The next thing of the page. `rows` is the number of rows written to
    // the page so far (repaired ones included).
    virtual RowEvent next(std::uint8_t* row, int rows) = 0;
    // After a page_end: the source moves on to the next page.
    virtual void end_page() {}
    // -r: the damaged line just told is now this row (the next line of a
    // two-dimensional coding is read against it).
    virtual void repaired(const std::uint8_t* row) { (void)row; }

    // The line width of the rows, and the one the page began with (its
    // provisional head is written with that).
    virtual int width() const = 0;
    virtual int head_width() const { return width(); }
    virtual Resolution resolution() const { return kFineResolution; }
    // The number of pages of the input, when it is known before they are
    // read (a TIFF file's images); 0 when not.
    virtual int page_count() const { return 0; }

    // The last damaged line, after RowEvent::damaged.
    const Damage& damage() const { return damage_; }
    // The message of RowEvent::note.
    const std::string& note() const { return note_; }
    // Why the run ends, after RowEvent::failed or a false seek_page or
    // begin_page; failure `none` after a false seek_page means the page was
    // not found.
    const Result& failure() const { return failure_; }
    // After the first fault of a run: a line naming options with which the
    // data would read cleanly, or nothing.
    virtual std::string hint() const { return {}; }

protected:
    Damage damage_;
    std::string note_;
    Result failure_;
};

// Converts every page of `source` (or the one of -p) with `writer`. The Create
// lines go to console.out, every other message to console.err; the question
// reads the terminal.
Result drive_pages(const Options& options, RowSource& source, PageWriter& writer, const common::Console& console);

// The writer the options choose: PBM, GIF (-g), PNG, TIFF or PDF (-f=).
std::unique_ptr<PageWriter> make_writer(const Options& options);

// The name of a page's file: -o's template with the page number put in, or
// -d's folder and fax%02d.<extension> (fax.<extension> for a format that
// holds every page in one file).
std::string page_file_name(const Options& options, int page, const PageWriter& writer);

// Whether a page of this resolution is stretched by -S: fewer than 150
// lines an inch (fax's standard resolution is 98).
inline bool is_stretched(const Resolution& resolution) { return resolution.y < 150; }

// Whether -o's template holds one conversion for the page number (%d,
// %02d, ...) and no other; `conversions` gets their number.
bool valid_template(const std::string& name, int& conversions);

}  // namespace brenna
