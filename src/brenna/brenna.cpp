#include "brenna.h"

#include <memory>

#include <sys/stat.h>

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

ParsedCommandLine parse_command_line(const std::vector<std::string>& args) {
    ParsedCommandLine parsed;
    if (args.empty()) return parsed;
    Options o;
    o.fax_file = args.back();
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.empty() || a[0] != '-') return parsed;
        const char key = a.size() > 1 ? a[1] : '\0';
        // The value begins at the fourth character; the third (normally "=")
        // is not looked at.
        const std::string value = a.size() > 3 ? a.substr(3) : std::string();
        switch (key) {
            case 's': o.header_size = common::read_dos_number(value); break;
            case 'd': o.output_dir = value; break;
            case 'p':
                o.requested_page = common::read_dos_number(value);
                if (o.requested_page < 1) return parsed;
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
                    if (width > kMaxLineWidth) return parsed;
                    if (width > 0) o.line_width = width;
                }
                break;
            case 'i': o.ignore_illegal = true; break;
            case 'm': o.msb_first = true; break;
            case '2': o.coding = Coding::t4_two_d; break;
            case '4': o.coding = Coding::t6; break;
            case 'g':
                o.gif = true;
                parsed.gif_credit = true;
                break;
            default: return parsed;
        }
    }
    parsed.options = o;
    return parsed;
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
// with the height 10000; at the end of the page the head is written again,
// over the first one, with the real height.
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
        if (std::fseek(file_, 0, SEEK_SET) != 0) return false;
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

// Asks "Continue(y/n)? " until the answer is y or n (either case). false: the
// answer was n, or the answers ended.
bool ask_to_continue(const Console& console) {
    for (;;) {
        std::fputs("Continue(y/n)? ", console.err);
        int c = std::getc(console.in);
        if (c == EOF) return false;
        if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
        if (c == 'n') return false;
        std::getc(console.in);  // the end of the answer line
        if (c == 'y') return true;
    }
}

Outcome fatal(Failure failure, std::string message) {
    Outcome o;
    o.status = 1;
    o.failure = failure;
    o.message = std::move(message);
    return o;
}

}  // namespace

Outcome run(const Options& options, const Console& console) {
    common::File fax = common::open_file(options.fax_file, "rb");
    // A directory opens on POSIX systems but holds no data to read.
    struct stat info {};
    if (!fax || fstat(fileno(fax.get()), &info) != 0 || S_ISDIR(info.st_mode))
        return fatal(Failure::cannot_open, "Can't open the FAX file " + options.fax_file + "\n");
    // A TIFF file is known by its header, before any header skip.
    std::uint8_t head[4] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, fax.get());
    const bool rewound = std::fseek(fax.get(), 0, SEEK_SET) == 0;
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

Outcome convert_tiff(const Options& options, SeekableInput& input, const Console& console) {
    PbmWriter pbm(options.fax_file);
    auto gif = std::make_unique<GifPageWriter>();
    PageWriter& writer = options.gif ? static_cast<PageWriter&>(*gif) : pbm;
    return convert_tiff(options, input, console, writer,
                        [&] { return options.ignore_illegal || ask_to_continue(console); });
}

namespace {

// One conversion: the settings, the decoder over the fax data, the format
// writer, and what carries from page to page (the page number, the width).
class Conversion {
public:
    Conversion(const Options& options, ByteSource& source, const Console& console)
        : options_(options), source_(source), console_(console), pbm_(options.fax_file),
          writer_(options.gif ? static_cast<PageWriter&>(gif_) : pbm_), row_(kRowBufferSize) {}

    Outcome run();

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
    const Console& console_;
    DecoderState state_;
    PbmWriter pbm_;
    GifPageWriter gif_;
    PageWriter& writer_;
    std::vector<std::uint8_t> row_;
    bool requested_ = false;
    bool hinted_ = false;  // the first fault of the run has been looked at
    int page_ = 1;
    int width_ = 0;
    Outcome outcome_;
};

Outcome Conversion::run() {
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
        const std::string name = output_name(options_.output_dir, page_, writer_.extension());
        const std::string cannot_create = "Can't create the raw PBM file " + name + "\n";
        // Never truncate the fax file itself.
        if (common::same_file(name, options_.fax_file)) return fatal(Failure::cannot_create, cannot_create);
        common::File out = common::open_file(name, "wb");
        if (!out) return fatal(Failure::cannot_create, cannot_create);
        std::setvbuf(out.get(), nullptr, _IOFBF, 16384);
        if (!writer_.begin_page(out.get(), page_, width_)) return fatal(Failure::write_failed, writer_.write_error());

        int rows = 0;
        switch (decode_page(rows)) {
            case PageEnd::stopped: return outcome_;  // the file stays as far as it was written
            case PageEnd::data_ended: {
                // The file begun for this page goes. In a run over all pages
                // this is the normal end, after the last page.
                out.reset();
                std::remove(name.c_str());
                Outcome end;
                if (page_ == 1 || requested_) end.message = "End of file in a page!\n";
                return end;
            }
            case PageEnd::complete: break;
        }
        bool written = writer_.end_page(width_, rows);
        std::fprintf(console_.out, "Create %s (%d x %d)\n", name.c_str(), width_, rows);
        written = common::close_file(out) && written;
        if (!written) return fatal(Failure::write_failed, writer_.write_error());
        ++page_;
        if (requested_) return Outcome{};
        // The next page's data begins where the decoder stopped after the RTC.
    }
}

Conversion::PageEnd Conversion::decode_page(int& rows) {
    // Empty lines since the last line with pixels, and the EOLs right after
    // them: the EOL that ends a line is not counted, so an RTC gives 5.
    int eol_run = 0;
    for (;;) {
        const std::int16_t n = decode_line(state_, row_.data(), width_);
        if (n > 0) {
            eol_run = 0;
            if (line_fits(n, rows)) {
                if (!writer_.put_row(row_.data(), static_cast<std::size_t>((width_ + 7) / 8)))
                    return stop(Failure::write_failed, writer_.write_error());
                if (++rows == kMaxRows) return PageEnd::complete;
                continue;
            }
            std::fprintf(console_.err, "Illegal size %d of line %d!\n", n, rows + 1);
        } else if (n == 0) {
            if (eol_run == 0) {
                eol_run = 1;
                continue;
            }
            eol_run += 1 + count_eols(state_);
            if (eol_run >= 5) return PageEnd::complete;
            std::fprintf(console_.err, "%d EOLs!\n", eol_run + 1);
        } else {
            switch (n) {
                case kEndOfData: return PageEnd::data_ended;
                case kPageEnd: return PageEnd::complete;
                case kIllegalCode: std::fputs("Illegal 2-D code!\n", console_.err); break;
                case kOutOfWindow: return stop(Failure::out_of_data, "Out of DATA!\n");
                case kLineTooLong: std::fputs("Too long line exists!\n", console_.err); break;
                case kMakeUpInARow: std::fputs("Multiple MAKE UP Codes!\n", console_.err); break;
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

bool Conversion::go_on() { return options_.ignore_illegal || ask_to_continue(console_); }

}  // namespace

Outcome convert(const Options& options, ByteSource& source, const Console& console) {
    // The decoder's state and the GIF encoder's table are large: on the heap.
    auto conversion = std::make_unique<Conversion>(options, source, console);
    return conversion->run();
}

}  // namespace brenna
