// brenna: G3 fax pages to raw PBM or monochrome GIF images, one file a page.
//
// The command line is read into Options by parse_command_line; run() then
// opens the fax file, and the page driver (page_driver.h) converts the rows
// of its source, raw data or a TIFF file, page by page. The messages that
// come and go during a conversion (sizes, stray EOLs, the question) go to the
// console they are given; a failure of the table below is returned, and the
// entry prints it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/failure.h"
#include "common/program.h"
#include "g3_decoder.h"

namespace brenna {

// The kind of file the pages are written to (-f=).
enum class OutputKind { pbm, gif, png, tiff, pdf };

struct Options {
    std::int16_t header_size = 16;        // -s=: bytes skipped before the data
    std::string output_dir;               // -d=: empty is the current directory
    std::int16_t requested_page = 0;      // -p=: 0 converts every page
    std::int16_t line_width = 1728;       // -w=
    bool width_from_file = false;         // -w, -w=?
    bool standard_widths_only = false;    // -w=?
    bool ignore_illegal = false;          // -i
    bool gif = false;                     // -g
    bool msb_first = false;               // -m: bits most significant first
    Coding coding = Coding::t4_one_d;     // -2: T.4 two-dimensional; -4: T.6
    bool repair = false;                  // -r: damaged lines repaired, nothing asked
    std::string output_template;          // -o=: the page files' names; empty: -d and fax%02d
    bool to_standard_output = false;      // -o=-: the pages one after another on standard output
    OutputKind kind = OutputKind::pbm;    // -f=<kind>; -g is -f=gif
    double raw_lines_per_inch = 196;      // -y=: raw data's resolution down the page (across: 204)
    bool stretch = false;                 // -S: 98-line pages written with every row twice (PBM, GIF)
    std::string fax_file;                 // the last argument, as typed
};

extern const common::ProgramInfo kProgram;

// Reads the arguments after the program name. Arguments that do not fit end
// with the usage text on standard output and status 1; when -g was read
// before the fault, its credit line comes first.
common::Parsed<Options> parse_command_line(const common::CommandLine& command_line);

// The standard widths that -w=? accepts, in the order they are named.
inline constexpr int kStandardWidths[] = {1728, 2048, 2432, 1216, 864};

extern const char kBanner[];  // printed first, before the options are read
// The usage text; it begins with the GIF encoder's credit line.
std::string usage_text();

// The output file's name: the directory, "/" after it when it ends in an
// ASCII letter (nothing after any other character), then fax%02d.<extension>.
std::string output_name(const std::string& dir, int page, const char* extension);

enum class Failure {
    none,
    cannot_open,        // the fax file cannot be opened
    no_memory,          // the decoder's input window cannot be allocated
    page_not_found,     // the data ends before the page asked for
    cannot_create,      // a page file cannot be created (PBM or GIF)
    write_failed,       // a page cannot be written: the writer's own message
    out_of_data,        // a line runs past the data held in the input window
    answered_no,        // "n" (or the end of the answers) at the question
    no_terminal,        // a question, and no terminal to answer it
    tiff_from_pipe,     // a TIFF file that cannot be read in any order
    tiff_unreadable,    // a file that libtiff cannot read
    tiff_not_bilevel,   // a TIFF image that is not black and white
    tiff_too_wide,      // a TIFF image wider than the row buffer
    tiff_bad_image,     // a TIFF image whose lines cannot be sized
};

// Every failure of a run: the exit status, the stream, the message. %1, %2
// and %3 stand for the words of the failure (a name, a number).
inline constexpr common::FailureTable<Failure, 13> kFailures{{{
    {Failure::cannot_open, {1, common::Stream::err, "Can't open the FAX file %1\n"}},
    {Failure::no_memory, {1, common::Stream::err, "Not enough memory!\n"}},
    {Failure::page_not_found, {1, common::Stream::err, "Cannot find page %1.\n"}},
    {Failure::cannot_create, {1, common::Stream::err, "Can't create the raw PBM file %1\n"}},
    {Failure::write_failed, {1, common::Stream::err, "%1"}},
    {Failure::out_of_data, {1, common::Stream::err, "Out of DATA!\n"}},
    {Failure::answered_no, {1, common::Stream::err, ""}},
    {Failure::no_terminal,
     {1, common::Stream::err,
      "brenna: cannot ask whether to go on: there is no terminal to answer (-i goes on without asking, -r "
      "repairs damaged lines)\n"}},
    {Failure::tiff_from_pipe,
     {1, common::Stream::err, "brenna: cannot read the TIFF file %1: it is read in any order, not from a pipe\n"}},
    {Failure::tiff_unreadable, {1, common::Stream::err, "brenna: cannot read the TIFF file %1: %2\n"}},
    {Failure::tiff_not_bilevel,
     {1, common::Stream::err, "brenna: cannot convert page %1 of %2: the image is not black and white\n"}},
    {Failure::tiff_too_wide,
     {1, common::Stream::err,
      "brenna: cannot convert page %1 of %2: the image is %3 pixels wide (1 to 16000 are read)\n"}},
    {Failure::tiff_bad_image, {1, common::Stream::err, "brenna: cannot convert page %1 of %2: %3\n"}},
}}};

// How a conversion ended: the exit status, what went wrong, and the message
// for standard error (possibly empty; a run that ends well may still say
// "End of file in a page!").
struct Result {
    int status = 0;
    Failure failure = Failure::none;
    std::string message;
};

// A run that ends with a failure of the table, its words filled in.
inline Result failed(Failure failure, std::initializer_list<std::string_view> words = {}) {
    const common::Outcome o = common::outcome_of(kFailures[failure], words);
    return Result{o.status, failure, o.message};
}

// Runs the whole job: the credit line of -g and the blank line that follows
// the options on console.out (console.err with -o=-), then the conversion of
// the fax file.
common::Outcome run(const Options& options, const common::Console& console);

// Converts the fax data of `source` (read from its start: the header is
// skipped here) into the page files (page_file_name). options.fax_file names
// the data in messages and PBM comments, and no output file may be that file.
//
// A page's file is made at its first row, beside its name, and put in place
// when the page is whole: a page without rows makes no file, and a page that
// cannot be written leaves the file of its name as it was. A page that ends
// early (an "n" answer, "Out of DATA!", the data ending inside it) gets the
// head of the rows written so far, so that its file is a whole image of them.
Result convert(const Options& options, ByteSource& source, const common::Console& console);

// Opens the fax file named by the options (raw data, or a TIFF file known by
// its header) and converts it.
Result convert_file(const Options& options, const common::Console& console);

class SeekableInput;
// Converts the TIFF file read from `input` (options.fax_file names it).
Result convert_tiff(const Options& options, SeekableInput& input, const common::Console& console);

// A page has at most this many rows; a page that reaches it is complete.
inline constexpr int kMaxRows = 32767;

}  // namespace brenna
