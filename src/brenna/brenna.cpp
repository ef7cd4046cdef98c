/*
 * Reads a command line into Options and turns one fax file into image pages. parse_command_line
 * yields either Options to run with or a finished message with status 1. run() prints the opening
 * lines and calls convert_file, which looks at the first four bytes and chooses between
 * convert_tiff and convert. Both paths make a PageWriter from the same Options; the raw path hands
 * it to drive_pages together with an opened RawSource. Standard output may carry the pages
 * themselves, so messages keep to the stream chosen in run() or to standard error.
 */
#include "brenna.h"

#include <memory>
#include <vector>

#include "common/dos_number.h"
#include "common/failure.h"
#include "common/files.h"
#include "gif_writer.h"
#include "page_driver.h"
#include "raw_input.h"
#include "tiff_input.h"

namespace brenna {

const char kBanner[] =
    "\n"
    "FAX data to raw PBM/monochrome GIF file Converter  Ver.1.2\n"
    "                       brenna for POSIX systems, after the DOS program of Sep. 1993\n";

// The credit line stands at the top whether or not -g was given. This is the short list of
// options; kHelpText holds the longer one, so an option that appears in both has to be changed in
// both.
std::string usage_text() {
    return std::string(kGifCreditLine) +
           "\n"
           "USAGE : brenna [options] <fax_file>\n"
           "\n"
           "options are\n"
           " -s=<top_skip> : byte size of Header of <fax_file>\t(default:16)\n"
           " -d=<dir>      : directory where the PBM files are made\t(default:current)\n"
           " -p=<page>     : page to be output\t\t\t(default:all pages)\n"
           " -w=<width>    : size of a line\t\t\t\t(default:1728)\n"
           " -w=?          : size of a line is 1728, 2048, 2432, 1216 or 864\n"
           " -w            : size of a line will be read from <fax_file>\n"
           " -i            : Ignore illegal data\n"
           " -g            : G3 FAX -> GIF\n"
           "\n"
           "The Graphics Interchange Format(c) is the Copyright property of\n"
           "CompuServe Incorporated. GIF(sm) is a Service Mark property of\n"
           "CompuServe Incorporated.\n"
           "\n";
}

namespace {

// The limits told here, such as the greatest width or the rule that a name without %d needs -p,
// are enforced in parse_command_line and have to stay in step with it.
const char kHelpText[] =
    "Usage: brenna [options] <fax_file>\n"
    "Converts a file of fax data into one image a page: raw PBM files fax01.pbm,\n"
    "fax02.pbm, ... or, with -g, monochrome GIF87a files fax01.gif, ... The data\n"
    "is raw G3 (ITU-T T.4 one-dimensional, bits least significant first, every\n"
    "page ended by an RTC) unless an option below says otherwise, or a TIFF file\n"
    "(CCITT RLE, T.4 one- or two-dimensional, T.6), known by its header; every\n"
    "image of a TIFF file is a page, and -s, -w, -m, -2 and -4 do not apply to it.\n"
    "\n"
    "  fax_file       the fax data, after a header of top_skip bytes\n"
    "  -s=<top_skip>  bytes of header before the data (default 16; -s=0 for bare\n"
    "                 G3 data)\n"
    "  -d=<dir>       the folder the images go to (default: the current one); a /\n"
    "                 is put after it only when it ends in a letter\n"
    "  -p=<page>      convert only that page, numbered from 1 (default: all)\n"
    "  -w=<width>     the line width in pixels, 1 to 16000 (default 1728)\n"
    "  -w=?           take the width from the first line: 1728, 2048, 2432, 1216\n"
    "                 or 864\n"
    "  -w             take the width from the first line, whatever it is (one\n"
    "                 below 100 or above 9999 gives 1728)\n"
    "  -i             report damaged lines and go on without asking\n"
    "  -r             repair damaged lines as fax receivers do: the pixels before\n"
    "                 the fault are kept, the rest of the row is the row above;\n"
    "                 nothing is asked, and one line a page tells the damage\n"
    "  -o=<name>      the page files' names: one %d, %02d or %03d for the page\n"
    "                 number (letter-%02d.pbm); without one only with -p; -o=-\n"
    "                 writes the pages to standard output (with -g one page)\n"
    "  -g             write GIF files instead of PBM\n"
    "  -f=<kind>      the kind of output: pbm (the default), gif (as -g), png (one\n"
    "                 file a page), tiff or pdf (one file of every page: fax.tif,\n"
    "                 fax.pdf); PNG, TIFF and PDF give each page its resolution\n"
    "  -y=<lines>     raw data's lines an inch: 196 (the default) or 98; across\n"
    "                 it is 204 dots an inch; TIFF files give their own\n"
    "  -S             write every row of a page of fewer than 150 lines an inch\n"
    "                 twice (PBM and GIF, which carry no resolution)\n"
    "  -m             raw data with the bits most significant first (TIFF's\n"
    "                 FillOrder 1)\n"
    "  -2             raw T.4 two-dimensional data (modified READ): a tag bit after\n"
    "                 every EOL, pages ended by six EOLs tagged 1\n"
    "  -4             raw T.6 data (modified modified READ, G4): no EOLs, every page\n"
    "                 ended by its EOFB; the width is that of -w=\n"
    "  --help         this text\n"
    "  --version      the version\n"
    "\n"
    "After a damaged line brenna asks \"Continue(y/n)? \" on standard error and\n"
    "reads the answer from the terminal, never from standard input; n, or the\n"
    "end of the answers, ends the run with status 1, and so does a run without a\n"
    "terminal (one line says so). A page file appears only when the page has\n"
    "rows and is whole; a file of its name stays as it was until then.\n";

// The usage text, after the credit line when -g was read before the fault.
common::Parsed<Options> usage(bool gif_credit) {
    // usage_text() opens with the credit line itself, so with gif_credit set the line stands twice
    // in the output.
    std::string text = gif_credit ? kGifCreditLine : "";
    text += usage_text();
    return common::Parsed<Options>::end_with({1, text, common::Stream::out});
}

// An option that does not fit with the others: one line on standard error.
common::Parsed<Options> refused(const std::string& what, const std::string& reason) {
    return common::Parsed<Options>::end_with(
        {1, common::project_message("brenna", "cannot use " + what, reason), common::Stream::err});
}

}  // namespace

// The banner is printed by the entry once the options are read, on standard
// error when the pages go to standard output.
const common::ProgramInfo kProgram{"brenna", "brenna 1.2 (Sep. 1993), for POSIX systems\n", kHelpText, nullptr, {}};

// Options are read from left to right and a later one overrides an earlier one that sets the same
// field; checks of one option against another wait until the loop is over. An unknown letter or a
// -p or -w value out of range gives the usage text on standard output, while a bad -f, -y or -o
// gives one line on standard error. Both end with status 1.
common::Parsed<Options> parse_command_line(const common::CommandLine& command_line) {
    const std::vector<std::string>& args = command_line.args;
    // -g prints its credit line at once, also when a later argument does not fit.
    bool gif_credit = false;
    if (args.empty()) return usage(gif_credit);
    Options o;
    // The last argument is the fax file whatever it looks like, and the loop below stops one short
    // of it: "brenna -g" takes "-g" as the file name.
    o.fax_file = args.back();
    bool has_template = false;
    bool has_dir = false;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.empty() || a[0] != '-') return usage(gif_credit);
        // A bare "-" gets the key '\0', which no case holds, and so ends in the usage text.
        const char key = a.size() > 1 ? a[1] : '\0';
        // The value begins at the fourth character; the third (normally "=")
        // is not looked at.
        const std::string value = a.size() > 3 ? a.substr(3) : std::string();
        switch (key) {
            case 's': o.header_size = common::read_dos_number(value); break;
            case 'd':
                o.output_dir = value;
                has_dir = true;
                break;
            case 'p':
                o.requested_page = common::read_dos_number(value);
                // Refusing numbers below 1 keeps 0 free to mean that no page was asked for, which
                // the check of the -o name relies on.
                if (o.requested_page < 1) return usage(gif_credit);
                break;
            case 'w':
                // Only a "=" in third place makes this a width: "-w" and "-w5" both take the width
                // from the file, "-w=?" does so too but limits it to the standard widths, and
                // "-w=2048" sets it.
                if (a.size() < 3 || a[2] != '=') {
                    o.width_from_file = true;
                } else if (a.size() > 3 && a[3] == '?') {
                    o.width_from_file = true;
                    o.standard_widths_only = true;
                } else {
                    const std::int16_t width = common::read_dos_number(value);
                    // The row buffer holds 16000 pixels.
                    if (width > kMaxLineWidth) return usage(gif_credit);
                    // A width of 0 or less is passed over without a message, and the line width
                    // stays as it was.
                    if (width > 0) o.line_width = width;
                }
                break;
            case 'i': o.ignore_illegal = true; break;
            case 'r': o.repair = true; break;
            case 'o':
                o.output_template = value;
                o.to_standard_output = value == "-";
                has_template = true;
                break;
            case 'm': o.msb_first = true; break;
            case '2': o.coding = Coding::t4_two_d; break;
            case '4': o.coding = Coding::t6; break;
            case 'g':
                o.kind = OutputKind::gif;
                gif_credit = true;
                break;
            case 'f': {
                static const std::pair<const char*, OutputKind> kinds[] = {{"pbm", OutputKind::pbm},
                                                                           {"gif", OutputKind::gif},
                                                                           {"png", OutputKind::png},
                                                                           {"tiff", OutputKind::tiff},
                                                                           {"pdf", OutputKind::pdf}};
                bool known = false;
                for (const auto& [name, kind] : kinds) {
                    // value is a std::string, so this compares characters and not pointers. The
                    // match is exact, case included: "-f=PNG" is refused.
                    if (value != name) continue;
                    o.kind = kind;
                    known = true;
                }
                if (!known) return refused(a, "the kinds are pbm, gif, png, tiff and pdf");
                // -f=gif is -g, its credit line too.
                if (o.kind == OutputKind::gif) gif_credit = true;
                break;
            }
            case 'y': {
                const std::int16_t lines = common::read_dos_number(value);
                if (lines < 1) return refused(a, "the lines an inch are a number from 1 (98 or 196 for fax data)");
                o.raw_lines_per_inch = lines;
                break;
            }
            case 'S': o.stretch = true; break;
            default: return usage(gif_credit);
        }
    }
    // Set after the loop so that the last of -g and -f decides: "-g -f=png" leaves it false.
    o.gif = o.kind == OutputKind::gif;
    if (has_template) {
        const std::string option = "-o=" + o.output_template;
        int conversions = 0;
        // This stands before the test for standard output, so -d is refused together with -o=- as
        // well.
        if (has_dir) return refused(option + " and -d", "-o's name holds the folder");
        if (o.output_template.empty()) return refused(option, "the name is empty");
        if (!o.to_standard_output) {
            if (!valid_template(o.output_template, conversions))
                return refused(option, "the name may hold one %d, %02d or %03d for the page number (%% for a %)");
            // TIFF and PDF hold every page in the one file it names.
            const bool one_file = o.kind == OutputKind::tiff || o.kind == OutputKind::pdf;
            // Without a page number in the name, several pages would all go to one file name.
            // "-o=a.pbm" is therefore refused alone, but accepted with -p=3, and "-o=a.pdf" is
            // accepted with -f=pdf because that file holds all the pages.
            if (conversions == 0 && o.requested_page == 0 && !one_file)
                return refused(option, "the name has no %d for the page number, and -p= names no one page");
        }
    }
    return common::Parsed<Options>::run_with(o);
}

// The folder is put before the name as it stands, with a "/" added only after an ASCII letter:
// "out" and "out/" both give "out/fax01.pbm", while "out1" gives "out1fax01.pbm". An empty folder
// leaves the bare file name.
std::string output_name(const std::string& dir, int page, const char* extension) {
    std::string name = dir;
    if (!name.empty()) {
        const char last = name.back();
        if ((last >= 'A' && last <= 'Z') || (last >= 'a' && last <= 'z')) name += '/';
    }
    char file[48];
    // Two digits are the least, not the most: page 7 gives "fax07", page 100 gives "fax100".
    std::snprintf(file, sizeof file, "fax%02d.%s", page, extension);
    return name + file;
}

common::Outcome run(const Options& options, const common::Console& console) {
    // With -o=- the pages are standard output, and what the run says on
    // standard output goes to standard error.
    std::FILE* talk = options.to_standard_output ? console.err : console.out;
    // The credit line of -g stands before the blank line that ends the
    // reading of the options.
    if (options.gif) std::fputs(kGifCreditLine, talk);
    std::fputs("\n", talk);
    // Flushed here so that these lines come out before anything the conversion writes to the other
    // stream.
    std::fflush(talk);
    const Result result = convert_file(options, console);
    return {result.status, result.message, common::Stream::err};
}

Result convert_file(const Options& options, const common::Console& console) {
    // A folder is refused here: it holds no data to read.
    common::File fax = common::open_input(options.fax_file);
    if (!fax) return failed(Failure::cannot_open, {options.fax_file});
    // A TIFF file is known by its header, before any header skip.
    std::uint8_t head[4] = {};
    // Fewer than four bytes are no error at this point; got tells is_tiff_header how much of head
    // was filled.
    const std::size_t got = std::fread(head, 1, sizeof head, fax.get());
    // The result is kept and not acted on yet, because only a TIFF file needs to go back; raw data
    // can also be read from a pipe.
    const bool rewound = common::seek_to(fax.get(), 0);
    if (is_tiff_header(head, got)) {
        // The TIFF path reads through a SeekableInput, so a TIFF file that could not be rewound is
        // refused here and does not fall through to the raw decoder.
        if (!rewound) return failed(Failure::tiff_from_pipe, {options.fax_file});
        FileInput input(fax.get());
        return convert_tiff(options, input, console);
    }
    FileSource file(fax.get());
    // A pipe cannot go back: the bytes looked at come first.
    PrefixedSource again(head, rewound ? 0 : got, file);
    // After a rewind the file gives its first bytes again, so the prefix is empty; a prefix of got
    // bytes would then deliver them twice.
    return convert(options, again, console);
}

// Makes the writer that the options ask for and owns it until the overload taking a PageWriter has
// returned.
Result convert_tiff(const Options& options, SeekableInput& input, const common::Console& console) {
    const std::unique_ptr<PageWriter> writer = make_writer(options);
    return convert_tiff(options, input, console, *writer);
}

Result convert(const Options& options, ByteSource& source, const common::Console& console) {
    // The decoder's state and the GIF encoder's table are large: on the heap.
    auto raw = std::make_unique<RawSource>(options, source);
    std::string header_hint;
    // The source is opened before a writer is made, so input that fails here ends the run with the
    // source's own failure and no writer ever exists.
    if (!raw->open(header_hint)) return raw->failure();
    // The hint goes to standard error, since standard output may be carrying the pages.
    if (!header_hint.empty()) std::fputs(header_hint.c_str(), console.err);
    const std::unique_ptr<PageWriter> writer = make_writer(options);
    return drive_pages(options, *raw, *writer, console);
}

}  // namespace brenna
