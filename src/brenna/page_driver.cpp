#include "page_driver.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <unistd.h>

#include "common/console.h"
#include "common/files.h"
#include "g3_decoder.h"
#include "gif_writer.h"
#include "pbm_writer.h"
#include "pdf_writer.h"
#include "png_writer.h"
#include "tiff_writer.h"

namespace brenna {

namespace {

// The GIF writer behind the page interface. The provisional head is written
// with the height 10000; at the end of the page the image data is finished
// and the head is written again, over the first one, with the real height.
class GifPageWriter final : public PageWriter {
public:
    const char* extension() const override { return "gif"; }
    const char* write_error() const override { return kGifWriteError; }
    bool begin_page(std::FILE* file, const PageInfo& page) override {
        file_ = file;
        return gif_.gif_begin(file, static_cast<std::uint16_t>(page.head_width), kProvisionalHeight);
    }
    bool put_row(const std::uint8_t* row, std::size_t byte_count) override { return gif_.gif_put_row(row, byte_count); }
    bool end_page(const PageSummary& page) override {
        gif_.gif_end();
        if (!common::seek_to(file_, 0)) return false;
        return gif_.gif_begin(file_, static_cast<std::uint16_t>(page.width), static_cast<std::uint16_t>(page.rows));
    }

private:
    std::FILE* file_ = nullptr;
    GifWriter gif_;
};

// The file a page (or, for a one-file format, the run) is written to: made
// beside its name and put in place when whole, so that a file of that name
// stays as it was until then; or, for standard output, a scratch file whose
// bytes go to standard output when whole (the heads are written over at the
// end of a page, which a pipe cannot take).
class PageOutput {
public:
    explicit PageOutput(std::FILE* standard_output) : standard_output_(standard_output) {}

    bool is_open() const { return file() != nullptr; }
    std::FILE* file() const { return scratch_ ? scratch_.get() : replacing_.file(); }
    const std::string& name() const { return name_; }

    // false: the file cannot be made, or it is the fax file itself.
    // A one-file format may read back what it wrote (TIFF's directories):
    // its file is opened for reading too.
    bool open(const std::string& name, const Options& options, bool readable) {
        name_ = name;
        if (options.to_standard_output) {
            scratch_.reset(std::tmpfile());
            return scratch_ != nullptr;
        }
        if (common::same_file(name, options.fax_file)) return false;
        return replacing_.open(name, readable ? "w+b" : "wb");
    }

    // Puts the file in place (copies it to standard output). false: a write,
    // the close or the rename failed, and nothing of it is left.
    bool commit() {
        if (!scratch_) return replacing_.commit();
        bool ok = std::fflush(scratch_.get()) == 0 && !std::ferror(scratch_.get()) && common::seek_to(scratch_.get(), 0);
        std::vector<char> buffer(ok ? 1 << 16 : 0);
        while (ok) {
            const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), scratch_.get());
            if (n == 0) break;
            ok = common::write_all(standard_output_, buffer.data(), n);
        }
        ok = ok && !std::ferror(scratch_.get()) && std::fflush(standard_output_) == 0;
        scratch_.reset();
        return ok;
    }
    void abandon() {
        scratch_.reset();
        replacing_.abandon();
    }

private:
    std::FILE* standard_output_;
    std::string name_;
    common::ReplacingOutput replacing_;
    common::File scratch_;
};

// One run of the driver: the settings, the source, the writer, the page file
// and what carries from page to page.
class Driver {
public:
    Driver(const Options& options, RowSource& source, PageWriter& writer, const common::Console& console)
        : options_(options), source_(source), writer_(writer), console_(console), output_(console.out),
          buffers_{std::vector<std::uint8_t>(kRowBufferSize), std::vector<std::uint8_t>(kRowBufferSize)} {
        // With -o=- the pages are standard output: what the run says goes to
        // standard error.
        talk_ = console;
        if (options.to_standard_output) talk_.out = console.err;
        row_ = buffers_[0].data();
        previous_ = buffers_[1].data();
    }

    Result run() {
        const Result result = run_pages();
        clear_progress();
        return result;
    }

private:
    Result run_pages();
    // For an input of more than 20 pages, when standard error is a terminal:
    // one line, rewritten for each page ("page 37 of 200"; "page 37" while
    // the count is not known, from page 21 on).
    void show_progress();
    // Takes the progress line away before another message.
    void clear_progress();
    enum class PageEnd { complete, data_ended, stopped };

    // Converts the current page. After `stopped`, stop_ says why.
    PageEnd convert_page();
    // Opens the page's file at its first row and begins the page.
    bool begin_page_file();
    // The rest of a damaged line taken from the row above (white on the
    // page's first row), after its first `kept` pixels.
    void repair(int kept);
    // Writes the row buffer as the next row. false: the run stops.
    [[gnu::always_inline]] inline bool put_row();
    // Asks whether to go on after a fault. false: the run stops.
    bool go_on();
    // Whether a question can be answered: the keyboard is the controlling
    // terminal (a console that reads another stream always can).
    bool can_ask() const { return !console_.reads_keyboard() || common::has_terminal(); }
    // The first fault of the run: a hint, once.
    void hint_once(bool asking);
    PageEnd stop(Result result) {
        stop_ = std::move(result);
        return PageEnd::stopped;
    }
    // Ends the page in the file: its head, the Create line (when the page is
    // complete), the report of repaired lines. false: it could not be written.
    bool finish_page(bool announce);
    // Puts the file in place; a one-file format first gets its end.
    bool commit_file();

    const Options& options_;
    RowSource& source_;
    PageWriter& writer_;
    const common::Console& console_;
    common::Console talk_;
    PageOutput output_;
    std::vector<std::uint8_t> buffers_[2];
    std::uint8_t* row_;
    std::uint8_t* previous_;
    bool requested_ = false;
    bool hinted_ = false;
    int page_ = 1;
    int rows_ = 0;
    int repaired_ = 0;
    int repaired_run_ = 0;
    int longest_run_ = 0;
    bool page_open_ = false;   // the page has its first row, and the writer began it
    bool stretched_ = false;   // -S: each row of the page is written twice
    bool progress_ = false;    // the progress line stands on standard error
    std::size_t row_bytes_ = 0;  // the bytes of the page's rows
    bool write_failed_ = false;
    Result stop_;
};

void Driver::show_progress() {
    if (requested_ || !isatty(fileno(talk_.err))) return;
    const int count = source_.page_count();
    if (count > 0 ? count <= 20 : page_ <= 20) return;
    if (count > 0)
        std::fprintf(talk_.err, "\rpage %d of %d\033[K", page_, count);
    else
        std::fprintf(talk_.err, "\rpage %d\033[K", page_);
    std::fflush(talk_.err);
    progress_ = true;
}

void Driver::clear_progress() {
    if (!progress_) return;
    std::fputs("\r\033[K", talk_.err);
    std::fflush(talk_.err);
    progress_ = false;
}

Result Driver::run_pages() {
    requested_ = options_.requested_page != 0;
    // GIF images one after another are no stream a reader takes: with -g,
    // standard output gets one page.
    const bool one_page = requested_ || (options_.to_standard_output && options_.gif);
    if (requested_) {
        if (!source_.seek_page(options_.requested_page)) {
            if (source_.failure().failure != Failure::none) return source_.failure();
            return failed(Failure::page_not_found, {std::to_string(options_.requested_page)});
        }
        page_ = options_.requested_page;
    }
    for (;;) {
        if (!source_.begin_page(page_, requested_)) {
            const Result why = source_.failure();
            if (output_.is_open() && !commit_file()) return failed(Failure::write_failed, {writer_.write_error()});
            return why;
        }
        show_progress();
        const PageEnd end = convert_page();
        if (write_failed_) {
            output_.abandon();
            return failed(Failure::write_failed, {writer_.write_error()});
        }
        if (end == PageEnd::stopped) {
            // What was decoded of the page stays a whole image of its rows.
            if (page_open_ && !finish_page(false)) {
                output_.abandon();
                return failed(Failure::write_failed, {writer_.write_error()});
            }
            if (output_.is_open() && !commit_file()) return failed(Failure::write_failed, {writer_.write_error()});
            return stop_;
        }
        if (end == PageEnd::data_ended) {
            // The data ended inside the page: the rows so far are kept. Past
            // the last page this is the normal end of a run over all pages.
            const std::string message = page_ == 1 || requested_ ? "End of file in a page!\n" : "";
            bool written = !page_open_ || finish_page(false);
            if (written && output_.is_open()) written = commit_file();
            if (!written) {
                output_.abandon();
                return Result{1, Failure::write_failed, message + writer_.write_error()};
            }
            return Result{0, Failure::none, message};
        }
        // The page is complete. A page without rows leaves no file.
        if (page_open_) {
            bool written = finish_page(true);
            if (written && !writer_.one_file()) written = commit_file();
            if (!written) {
                output_.abandon();
                return failed(Failure::write_failed, {writer_.write_error()});
            }
        }
        source_.end_page();
        ++page_;
        if (one_page) {
            if (output_.is_open() && !commit_file()) return failed(Failure::write_failed, {writer_.write_error()});
            return Result{};
        }
        // The next page's data begins where the source stopped.
    }
}

Driver::PageEnd Driver::convert_page() {
    rows_ = 0;
    repaired_ = 0;
    repaired_run_ = 0;
    longest_run_ = 0;
    page_open_ = false;
    for (;;) {
        switch (source_.next(row_, rows_)) {
            case RowEvent::row:
                repaired_run_ = 0;
                if (!put_row()) return PageEnd::stopped;
                if (rows_ == kMaxRows) return PageEnd::complete;
                continue;
            case RowEvent::damaged: {
                const Damage& d = source_.damage();
                if (options_.repair) {
                    // Repaired, not asked: the page keeps its rows.
                    hint_once(false);
                    if (!d.repairable) continue;
                    repair(d.kept_pixels);
                    source_.repaired(row_);
                    ++repaired_;
                    longest_run_ = std::max(longest_run_, ++repaired_run_);
                    if (!put_row()) return PageEnd::stopped;
                    if (rows_ == kMaxRows) return PageEnd::complete;
                    continue;
                }
                if (d.message.empty()) continue;  // a stretch already told
                clear_progress();
                std::fputs(d.message.c_str(), talk_.err);
                // After a fault the next line is decoded from where the
                // decoder stopped.
                hint_once(!options_.ignore_illegal);
                if (!go_on()) return PageEnd::stopped;
                continue;
            }
            case RowEvent::note:
                clear_progress();
                std::fputs(source_.note().c_str(), talk_.err);
                continue;
            case RowEvent::page_end: return PageEnd::complete;
            case RowEvent::data_end: return PageEnd::data_ended;
            case RowEvent::failed: return stop(source_.failure());
        }
    }
}

bool Driver::begin_page_file() {
    if (!output_.is_open()) {
        const std::string name = page_file_name(options_, page_, writer_);
        if (!output_.open(name, options_, writer_.one_file())) {
            stop_ = failed(Failure::cannot_create, {name});
            return false;
        }
    }
    PageInfo info;
    info.number = page_;
    info.head_width = source_.head_width();
    info.width = source_.width();
    info.resolution = source_.resolution();
    // The width holds for the whole page: it is settled, if at all, by the
    // line that is the page's first row.
    row_bytes_ = static_cast<std::size_t>((info.width + 7) / 8);
    // -S: a format without a resolution gets a 98-line page at its height.
    stretched_ = options_.stretch && !writer_.carries_resolution() && is_stretched(info.resolution);
    if (!writer_.begin_page(output_.file(), info)) {
        write_failed_ = true;
        return false;
    }
    page_open_ = true;
    return true;
}

inline bool Driver::put_row() {
    if (!page_open_ && !begin_page_file()) return false;
    if (!writer_.put_row(row_, row_bytes_) || (stretched_ && !writer_.put_row(row_, row_bytes_))) {
        write_failed_ = true;
        return false;
    }
    ++rows_;
    std::swap(row_, previous_);
    return true;
}

void Driver::repair(int kept) { repair_row(row_, rows_ == 0 ? nullptr : previous_, kept, source_.width()); }

void Driver::hint_once(bool asking) {
    if (hinted_) return;
    hinted_ = true;
    std::string hint = source_.hint();
    if (hint.empty() && asking && can_ask())
        hint = "Hint: -r repairs damaged lines, as fax receivers do, and goes on without asking.\n";
    if (!hint.empty()) std::fputs(hint.c_str(), talk_.err);
}

bool Driver::go_on() {
    if (options_.ignore_illegal) return true;
    // Without a terminal the question is put and answered as the end of the
    // answers is, at once; the line after it says why and what goes on.
    const bool terminal = can_ask();
    if (common::ask_yes_no(talk_, talk_.err, "Continue(y/n)? ", common::AnswerStyle::line)) return true;
    if (!terminal) {
        std::fputs("\n", talk_.err);
        stop_ = failed(Failure::no_terminal);
        return false;
    }
    stop_ = failed(Failure::answered_no);
    return false;
}

bool Driver::finish_page(bool announce) {
    page_open_ = false;
    PageSummary summary;
    summary.width = source_.width();
    summary.rows = stretched_ ? 2 * rows_ : rows_;
    summary.repaired_lines = repaired_;
    summary.longest_repaired_run = longest_run_;
    const bool written = writer_.end_page(summary);
    // A Create line on the same terminal takes the progress line's place.
    if ((announce && isatty(fileno(talk_.out))) || repaired_ > 0) clear_progress();
    if (announce)
        std::fprintf(talk_.out, "Create %s (%d x %d)\n", output_.name().c_str(), summary.width, summary.rows);
    std::fflush(talk_.out);
    if (repaired_ > 0)
        std::fprintf(talk_.err, "brenna: %s: page %d: %d damaged line%s repaired, at most %d in a row\n",
                     output_.name().c_str(), page_, repaired_, repaired_ == 1 ? "" : "s", longest_run_);
    return written;
}

bool Driver::commit_file() {
    const bool ended = !writer_.one_file() || writer_.end_file();
    const bool committed = output_.commit();
    return ended && committed;
}

}  // namespace

Result drive_pages(const Options& options, RowSource& source, PageWriter& writer, const common::Console& console) {
    auto driver = std::make_unique<Driver>(options, source, writer, console);
    return driver->run();
}

std::unique_ptr<PageWriter> make_writer(const Options& options) {
    switch (options.kind) {
        case OutputKind::gif: return std::make_unique<GifPageWriter>();
        case OutputKind::png: return std::make_unique<PngWriter>();
        case OutputKind::tiff: return std::make_unique<TiffWriter>();
        case OutputKind::pdf: return std::make_unique<PdfWriter>();
        case OutputKind::pbm: break;
    }
    return std::make_unique<PbmWriter>(options.fax_file);
}

bool valid_template(const std::string& name, int& conversions) {
    conversions = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '%') continue;
        if (i + 1 < name.size() && name[i + 1] == '%') {
            ++i;
            continue;
        }
        // %d, or %0Nd / %Nd with a width of one or two digits.
        std::size_t j = i + 1;
        if (j < name.size() && name[j] == '0') ++j;
        std::size_t digits = 0;
        while (j < name.size() && name[j] >= '0' && name[j] <= '9' && digits < 3) {
            ++j;
            ++digits;
        }
        if (digits > 2 || j >= name.size() || name[j] != 'd') return false;
        ++conversions;
        i = j;
    }
    return conversions <= 1;
}

namespace {

// -o's template with the page number put in at its conversion (a name
// without one stays as it is); %% gives %.
std::string fill_template(const std::string& name, int page) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '%') {
            out += name[i];
            continue;
        }
        if (i + 1 < name.size() && name[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        const std::size_t end = name.find('d', i);
        const std::string conversion = name.substr(i, end - i + 1);  // checked by valid_template
        char number[32];
        std::snprintf(number, sizeof number, conversion.c_str(), page);
        out += number;
        i = end;
    }
    return out;
}

}  // namespace

std::string page_file_name(const Options& options, int page, const PageWriter& writer) {
    if (options.to_standard_output) return "standard output";
    if (!options.output_template.empty()) return fill_template(options.output_template, page);
    if (!writer.one_file()) return output_name(options.output_dir, page, writer.extension());
    std::string name = output_name(options.output_dir, page, writer.extension());
    // fax.<extension> in the same folder.
    const std::size_t at = name.rfind("fax");
    return name.substr(0, at) + "fax." + writer.extension();
}

}  // namespace brenna
