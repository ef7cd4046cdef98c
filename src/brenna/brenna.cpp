#include "brenna.h"

#include <memory>
#include <vector>

#include "common/dos_number.h"
#include "common/files.h"
#include "gif_writer.h"
#include "page_writer.h"
#include "pbm_writer.h"
#include "coding_hint.h"
#include "tiff_input.h"

namespace brenna {

const char kBanner[] =
    "\n"
    "FAX data to raw PBM/monochrome GIF file Converter  Ver.1.2\n"
    "                       brenna for POSIX systems, after the DOS program of Sep. 1993\n";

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
    "  -g             write GIF files instead of PBM\n"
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
    "reads the answer from standard input; n, or the end of the input, ends the\n"
    "run with status 1. A page that ends early keeps the rows written so far,\n"
    "with a head that gives their number.\n";

// The usage text, after the credit line when -g was read before the fault.
common::Parsed<Options> usage(bool gif_credit) {
    std::string text = gif_credit ? kGifCreditLine : "";
    text += usage_text();
    return common::Parsed<Options>::end_with({1, text, common::Stream::out});
}

}  // namespace

const common::ProgramInfo kProgram{"brenna", "brenna 1.2 (Sep. 1993), for POSIX systems\n", kHelpText, kBanner, {}};

common::Parsed<Options> parse_command_line(const common::CommandLine& command_line) {
    const std::vector<std::string>& args = command_line.args;
    // -g prints its credit line at once, also when a later argument does not fit.
    bool gif_credit = false;
    if (args.empty()) return usage(gif_credit);
    Options o;
    o.fax_file = args.back();
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.empty() || a[0] != '-') return usage(gif_credit);
        const char key = a.size() > 1 ? a[1] : '\0';
        // The value begins at the fourth character; the third (normally "=")
        // is not looked at.
        const std::string value = a.size() > 3 ? a.substr(3) : std::string();
        switch (key) {
            case 's': o.header_size = common::read_dos_number(value); break;
            case 'd': o.output_dir = value; break;
            case 'p':
                o.requested_page = common::read_dos_number(value);
                if (o.requested_page < 1) return usage(gif_credit);
                break;
            case 'w':
                if (a.size() < 3 || a[2] != '=') {
                    o.width_from_file = true;
                } else if (a.size() > 3 && a[3] == '?') {
                    o.width_from_file = true;
                    o.standard_widths_only = true;
                } else {
                    const std::int16_t width = common::read_dos_number(value);
                    // The row buffer holds 16000 pixels.
                    if (width > kMaxLineWidth) return usage(gif_credit);
                    if (width > 0) o.line_width = width;
                }
                break;
            case 'i': o.ignore_illegal = true; break;
            case 'm': o.msb_first = true; break;
            case '2': o.coding = Coding::t4_two_d; break;
            case '4': o.coding = Coding::t6; break;
            case 'g':
                o.gif = true;
                gif_credit = true;
                break;
            default: return usage(gif_credit);
        }
    }
    return common::Parsed<Options>::run_with(o);
}

std::string output_name(const std::string& dir, int page, const char* extension) {
    std::string name = dir;
    if (!name.empty()) {
        const char last = name.back();
        if ((last >= 'A' && last <= 'Z') || (last >= 'a' && last <= 'z')) name += '/';
    }
    char file[48];
    std::snprintf(file, sizeof file, "fax%02d.%s", page, extension);
    return name + file;
}

namespace {

// The GIF writer behind the page interface. The provisional head is written
// with the height 10000; at the end of the page the image data is finished
// and the head is written again, over the first one, with the real height.
class GifPageWriter final : public PageWriter {
public:
    const char* extension() const override { return "gif"; }
    const char* write_error() const override { return kGifWriteError; }
    bool begin_page(std::FILE* file, int, int width) override {
        file_ = file;
        return gif_.gif_begin(file, static_cast<std::uint16_t>(width), kProvisionalHeight);
    }
    bool put_row(const std::uint8_t* row, std::size_t byte_count) override { return gif_.gif_put_row(row, byte_count); }
    bool end_page(int width, int rows) override {
        gif_.gif_end();
        if (!common::seek_to(file_, 0)) return false;
        return gif_.gif_begin(file_, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(rows));
    }

private:
    std::FILE* file_ = nullptr;
    GifWriter gif_;
};

bool is_standard_width(int n) {
    for (int w : kStandardWidths)
        if (n == w) return true;
    return false;
}

}  // namespace

common::Outcome run(const Options& options, const common::Console& console) {
    // The credit line of -g stands before the blank line that ends the
    // reading of the options.
    if (options.gif) std::fputs(kGifCreditLine, console.out);
    std::fputs("\n", console.out);
    std::fflush(console.out);
    const Result result = convert_file(options, console);
    return {result.status, result.message, common::Stream::err};
}

Result convert_file(const Options& options, const common::Console& console) {
    // A folder is refused here: it holds no data to read.
    common::File fax = common::open_input(options.fax_file);
    if (!fax) return fatal(Failure::cannot_open, "Can't open the FAX file " + options.fax_file + "\n");
    // A TIFF file is known by its header, before any header skip.
    std::uint8_t head[4] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, fax.get());
    const bool rewound = common::seek_to(fax.get(), 0);
    if (is_tiff_header(head, got)) {
        if (!rewound)
            return fatal(Failure::cannot_open, "Can't read the TIFF file " + options.fax_file +
                                                   ": it is read in any order, not from a pipe\n");
        FileInput input(fax.get());
        return convert_tiff(options, input, console);
    }
    FileSource file(fax.get());
    // A pipe cannot go back: the bytes looked at come first.
    PrefixedSource again(head, rewound ? 0 : got, file);
    return convert(options, again, console);
}

Result convert_tiff(const Options& options, SeekableInput& input, const common::Console& console) {
    PbmWriter pbm(options.fax_file);
    auto gif = std::make_unique<GifPageWriter>();
    PageWriter& writer = options.gif ? static_cast<PageWriter&>(*gif) : pbm;
    return convert_tiff(options, input, console, writer, [&] {
        return options.ignore_illegal ||
               common::ask_yes_no(console, console.err, "Continue(y/n)? ", common::AnswerStyle::line);
    });
}

namespace {

// One conversion: the settings, the decoder over the fax data, the format
// writer, and what carries from page to page (the page number, the width).
class Conversion {
public:
    Conversion(const Options& options, ByteSource& source, const common::Console& console)
        : options_(options), source_(source), console_(console), pbm_(options.fax_file),
          writer_(options.gif ? static_cast<PageWriter&>(gif_) : pbm_), row_(kRowBufferSize) {}

    Result run();

private:
    // How the decoding of a page ended.
    enum class PageEnd { complete, data_ended, stopped };

    // Decodes the lines of the current page and writes its rows. After
    // `stopped`, outcome_ says why.
    PageEnd decode_page(int& rows);
    // Whether a line of n pixels is written: its width is the line width, or
    // it settles the width (at most once, before the first row of the first
    // page converted).
    bool line_fits(int n, int rows);
    // Asks whether to go on (nothing is asked with -i). false: stop.
    bool go_on();
    PageEnd stop(Failure failure, std::string message) {
        outcome_ = fatal(failure, std::move(message));
        return PageEnd::stopped;
    }

    const Options& options_;
    ByteSource& source_;
    const common::Console& console_;
    DecoderState state_;
    PbmWriter pbm_;
    GifPageWriter gif_;
    PageWriter& writer_;
    std::vector<std::uint8_t> row_;
    bool requested_ = false;
    bool hinted_ = false;  // the first fault of the run has been looked at
    int page_ = 1;
    int width_ = 0;
    Result outcome_;
};

Result Conversion::run() {
    for (int i = 0; i < options_.header_size; ++i) {
        std::uint8_t byte;
        if (source_.read(&byte, 1) != 1) break;
    }
    if (!decoder_open(state_, source_, DecoderSetup{options_.coding, options_.msb_first}))
        return fatal(Failure::no_memory, "Not enough memory!\n");

    requested_ = options_.requested_page != 0;
    // While the width is still to be read, the first line is decoded against
    // the widest the row buffer takes.
    // (T.6 lines end at the line width: it cannot be read from the data.)
    width_ = options_.width_from_file && options_.coding != Coding::t6 ? kMaxLineWidth : options_.line_width;
    if (requested_) {
        while (page_ != options_.requested_page) {
            ++page_;
            if (skip_page(state_) != 0)
                return fatal(Failure::page_not_found,
                             "Cannot find page " + std::to_string(options_.requested_page) + ".\n");
        }
    }

    for (;;) {
        PageFile out;
        if (!out.create(output_name(options_.output_dir, page_, writer_.extension()), options_.fax_file))
            return fatal(Failure::cannot_create, out.create_error());
        const std::string& name = out.name();
        if (!writer_.begin_page(out.get(), page_, width_)) return fatal(Failure::write_failed, writer_.write_error());

        int rows = 0;
        const PageEnd end = decode_page(rows);
        if (end == PageEnd::data_ended && rows == 0) {
            // Nothing of this page was decoded: its file goes. In a run over
            // all pages this is the normal end, after the last page.
            out.remove();
            Result result;
            if (page_ == 1 || requested_) result.message = "End of file in a page!\n";
            return result;
        }
        // A page that ends early keeps what was decoded of it: the head is
        // written for the rows in the file, so that it opens as an image of
        // them. The run ends as it would have without them.
        bool written = writer_.end_page(width_, rows);
        if (end == PageEnd::stopped) {
            out.close();
            return outcome_;
        }
        if (end == PageEnd::complete)
            std::fprintf(console_.out, "Create %s (%d x %d)\n", name.c_str(), width_, rows);
        std::fflush(console_.out);
        written = out.close() && written;
        if (end == PageEnd::data_ended) {
            // The data ended inside the page: the rows so far are kept.
            const std::string message = page_ == 1 || requested_ ? "End of file in a page!\n" : "";
            if (!written) return fatal(Failure::write_failed, message + writer_.write_error());
            Result result;
            result.message = message;
            return result;
        }
        if (!written) return fatal(Failure::write_failed, writer_.write_error());
        ++page_;
        if (requested_) return Result{};
        // The next page's data begins where the decoder stopped after the RTC.
    }
}

Conversion::PageEnd Conversion::decode_page(int& rows) {
    // Empty lines since the last line with pixels, and the EOLs right after
    // them: the EOL that ends a line is not counted, so an RTC gives 5.
    int eol_run = 0;
    for (;;) {
        const LineResult line = decode_line(state_, row_.data(), width_);
        const int n = line.pixels;
        if (line.is_line() && n > 0) {
            eol_run = 0;
            if (line_fits(n, rows)) {
                if (!writer_.put_row(row_.data(), static_cast<std::size_t>((width_ + 7) / 8)))
                    return stop(Failure::write_failed, writer_.write_error());
                if (++rows == kMaxRows) return PageEnd::complete;
                continue;
            }
            std::fprintf(console_.err, "Illegal size %d of line %d!\n", n, rows + 1);
        } else if (line.is_line()) {
            if (eol_run == 0) {
                eol_run = 1;
                continue;
            }
            eol_run += 1 + count_eols(state_);
            if (eol_run >= 5) return PageEnd::complete;
            std::fprintf(console_.err, "%d EOLs!\n", eol_run + 1);
        } else {
            switch (line.status) {
                case LineStatus::end_of_data: return PageEnd::data_ended;
                case LineStatus::page_end: return PageEnd::complete;
                case LineStatus::illegal_code: std::fputs("Illegal 2-D code!\n", console_.err); break;
                case LineStatus::out_of_window: return stop(Failure::out_of_data, "Out of DATA!\n");
                case LineStatus::too_long: std::fputs("Too long line exists!\n", console_.err); break;
                case LineStatus::make_up_in_a_row: std::fputs("Multiple MAKE UP Codes!\n", console_.err); break;
                default: std::fputs("Illegal data 00000000..!\n", console_.err); break;
            }
        }
        // After a fault the next line is decoded from where the decoder stopped.
        if (!hinted_) {
            hinted_ = true;
            const std::string hint = coding_hint(state_, options_, width_);
            if (!hint.empty()) std::fputs(hint.c_str(), console_.err);
        }
        if (!go_on()) return stop(Failure::answered_no, "");
        eol_run = 0;
    }
}

bool Conversion::line_fits(int n, int rows) {
    if (n == width_) return true;
    if (!options_.width_from_file || rows != 0 || !(page_ == 1 || requested_)) return false;
    if (options_.standard_widths_only && !is_standard_width(n)) return false;
    width_ = (n >= 100 && n <= 9999) ? n : 1728;
    std::fprintf(console_.err, "Line size: %d\n", n);
    return true;
}

bool Conversion::go_on() {
    return options_.ignore_illegal ||
           common::ask_yes_no(console_, console_.err, "Continue(y/n)? ", common::AnswerStyle::line);
}

}  // namespace

Result convert(const Options& options, ByteSource& source, const common::Console& console) {
    // The decoder's state and the GIF encoder's table are large: on the heap.
    auto conversion = std::make_unique<Conversion>(options, source, console);
    return conversion->run();
}

}  // namespace brenna
