#include "tiff_input.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "shared_libraries.h"

#include "common/files.h"
#include "page_driver.h"

namespace brenna {

bool is_tiff_header(const std::uint8_t* b, std::size_t size) {
    if (size < 4) return false;
    // 42 for classic TIFF, 43 for BigTIFF (64-bit offsets).
    return (b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
           (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43));
}

std::size_t FileInput::read(void* into, std::size_t count) { return std::fread(into, 1, count, file_); }

bool FileInput::seek(std::uint64_t offset) {
    return offset <= static_cast<std::uint64_t>(INT64_MAX) && fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::uint64_t FileInput::size() {
    const off_t here = ftello(file_);
    if (here < 0 || fseeko(file_, 0, SEEK_END) != 0) return 0;
    const off_t end = ftello(file_);
    fseeko(file_, here, SEEK_SET);
    return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

std::size_t MemoryInput::read(void* into, std::size_t count) {
    const std::size_t n = std::min(count, size_ - offset_);
    if (n != 0) std::memcpy(into, data_ + offset_, n);
    offset_ += n;
    return n;
}

bool MemoryInput::seek(std::uint64_t offset) {
    if (offset > size_) return false;
    offset_ = static_cast<std::size_t>(offset);
    return true;
}

namespace {

// The bridge from libtiff's client interface to a SeekableInput.
struct Client {
    SeekableInput* input;
    std::uint64_t position = 0;
    std::string last_error;  // libtiff's last error message
};

tmsize_t client_read(thandle_t h, void* into, tmsize_t count) {
    auto* c = static_cast<Client*>(h);
    if (count <= 0) return 0;
    const std::size_t got = c->input->read(into, static_cast<std::size_t>(count));
    c->position += got;
    return static_cast<tmsize_t>(got);
}

tmsize_t client_write(thandle_t, void*, tmsize_t) { return 0; }

toff_t client_seek(thandle_t h, toff_t offset, int whence) {
    auto* c = static_cast<Client*>(h);
    std::uint64_t to = offset;
    if (whence == SEEK_CUR)
        to = c->position + offset;
    else if (whence == SEEK_END)
        to = c->input->size() + offset;
    if (!c->input->seek(to)) return static_cast<toff_t>(-1);
    c->position = to;
    return to;
}

int client_close(thandle_t) { return 0; }
toff_t client_size(thandle_t h) { return static_cast<Client*>(h)->input->size(); }
int client_map(thandle_t, void**, toff_t*) { return 0; }
void client_unmap(thandle_t, void*, toff_t) {}

int keep_error(TIFF*, void* user, const char*, const char* format, va_list args) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    static_cast<Client*>(user)->last_error = text;
    return 1;
}

int ignore_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF* t) const { libtiff().TIFFClose(t); }
};
struct OptionsFreer {
    void operator()(TIFFOpenOptions* o) const { libtiff().TIFFOpenOptionsFree(o); }
};

// libtiff never allocates more than this at once for a file of ours: a
// strip of the widest page is far less.
constexpr tmsize_t kLargestAllocation = 64 << 20;


// brenna's own decoder reads the fax codings, strip by strip.
struct OwnCoding {
    DecoderSetup setup;
    bool eol_after = false;  // T.4: the last line of a strip needs an EOL after it
};

std::optional<OwnCoding> own_coding(TIFF* tif) {
    if (libtiff().TIFFIsTiled(tif)) return std::nullopt;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t fill_order = FILLORDER_MSB2LSB;
    libtiff().TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    libtiff().TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill_order);
    OwnCoding c;
    c.setup.msb_first = fill_order != FILLORDER_LSB2MSB;
    std::uint32_t t_options = 0;
    switch (compression) {
        case COMPRESSION_CCITTRLE: c.setup.coding = Coding::t4_rle; return c;
        case COMPRESSION_CCITTFAX3:
            libtiff().TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &t_options);
            if (t_options & GROUP3OPT_UNCOMPRESSED) return std::nullopt;
            c.setup.coding = (t_options & GROUP3OPT_2DENCODING) ? Coding::t4_two_d : Coding::t4_one_d;
            c.eol_after = true;
            return c;
        case COMPRESSION_CCITTFAX4:
            libtiff().TIFFGetField(tif, TIFFTAG_GROUP4OPTIONS, &t_options);
            if (t_options & GROUP4OPT_UNCOMPRESSED) return std::nullopt;
            c.setup.coding = Coding::t6;
            return c;
        default: return std::nullopt;
    }
}

// The most of a strip that is read: far more than a page of fax codes.
constexpr std::uint64_t kLargestStrip = 64 << 20;

// The images of a TIFF file as a row source, a page an image.
class TiffSource final : public RowSource {
public:
    TiffSource(const Options& options, SeekableInput& input, TiffDecoding decoding)
        : options_(options), input_(input), decoding_(decoding), client_{&input, 0, {}} {}

    // Opens the file through libtiff. false: the run ends with failure().
    bool open();

    bool seek_page(int page) override {
        if (libtiff().TIFFSetDirectory(tif_.get(), static_cast<tdir_t>(page - 1))) return true;
        failure_ = failed(Failure::page_not_found, {std::to_string(page)});
        return false;
    }
    bool begin_page(int page, bool requested) override;
    RowEvent next(std::uint8_t* row, int rows) override;
    void end_page() override { more_ = !requested_ && libtiff().TIFFReadDirectory(tif_.get()); }
    void repaired(const std::uint8_t* row) override;
    int width() const override { return width_; }
    Resolution resolution() const override { return resolution_; }
    int page_count() const override { return page_count_; }

private:
    RowEvent next_own(std::uint8_t* row);
    RowEvent next_libtiff(std::uint8_t* row);
    // Opens the strip that holds line_. false: the strip list is missing.
    bool open_strip();
    // A good row: the photometric interpretation and the bits past the width
    // set right.
    RowEvent good_row(std::uint8_t* row);
    // A damaged line, numbered from 1 in the image; told once for a stretch.
    RowEvent damaged(std::uint8_t* row, std::uint32_t line, int kept_pixels);

    const Options& options_;
    SeekableInput& input_;
    TiffDecoding decoding_;
    Client client_;
    std::unique_ptr<TIFFOpenOptions, OptionsFreer> open_options_;
    std::unique_ptr<TIFF, TiffCloser> tif_;
    bool requested_ = false;
    bool more_ = true;  // another image follows the one read
    int page_ = 1;

    // The page: its size and how its rows are read.
    int width_ = 0;
    std::uint32_t last_row_ = 0;
    std::size_t row_bytes_ = 0;
    std::uint8_t last_mask_ = 0xFF;
    bool invert_ = false;
    Resolution resolution_;
    int page_count_ = 0;
    std::optional<OwnCoding> own_;
    std::uint32_t line_ = 0;      // the next line of the image, from 0
    bool in_damage_ = false;      // the last line was damaged and told
    std::uint32_t fill_rest_ = 0; // -r: lines of the strip repeated from the row above
    bool resync_ = false;         // -r: the last damaged line stopped the decoder inside it

    // The strip being decoded by brenna's decoder.
    std::uint32_t per_strip_ = 0;
    bool strip_open_ = false;
    std::uint32_t strip_lines_ = 0;  // the lines of the strip
    std::uint32_t strip_line_ = 0;   // its next line
    std::vector<std::uint8_t> data_;
    std::unique_ptr<BufferSource> strip_source_;
    DecoderState state_;
};

bool TiffSource::open() {
    std::string why;
    if (load_tiff_library(why) == nullptr) {
        failure_ = failed(Failure::tiff_unreadable, {options_.fax_file, why});
        return false;
    }
    open_options_.reset(libtiff().TIFFOpenOptionsAlloc());
    if (!open_options_) {
        failure_ = failed(Failure::no_memory);
        return false;
    }
    libtiff().TIFFOpenOptionsSetMaxSingleMemAlloc(open_options_.get(), kLargestAllocation);
    libtiff().TIFFOpenOptionsSetErrorHandlerExtR(open_options_.get(), keep_error, &client_);
    libtiff().TIFFOpenOptionsSetWarningHandlerExtR(open_options_.get(), ignore_warning, &client_);
    tif_.reset(libtiff().TIFFClientOpenExt(options_.fax_file.c_str(), "rm", &client_, client_read, client_write,
                                           client_seek, client_close, client_size, client_map, client_unmap,
                                           open_options_.get()));
    if (!tif_) {
        failure_ = failed(Failure::tiff_unreadable, {options_.fax_file, client_.last_error});
        return false;
    }
    // The chain of images, walked once for the progress line.
    page_count_ = static_cast<int>(libtiff().TIFFNumberOfDirectories(tif_.get()));
    return true;
}

bool TiffSource::begin_page(int page, bool requested) {
    page_ = page;
    requested_ = requested;
    if (!more_) {
        // Past the last image: the run ends well.
        failure_ = Result{};
        return false;
    }
    TIFF* tif = tif_.get();
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bits = 1;
    std::uint16_t samples = 1;
    std::uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    libtiff().TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    libtiff().TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    libtiff().TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    libtiff().TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    libtiff().TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    const std::string number = std::to_string(page);
    if (bits != 1 || samples != 1 ||
        (photometric != PHOTOMETRIC_MINISWHITE && photometric != PHOTOMETRIC_MINISBLACK)) {
        failure_ = failed(Failure::tiff_not_bilevel, {number, options_.fax_file});
        return false;
    }
    if (width == 0 || width > static_cast<std::uint32_t>(kMaxLineWidth)) {
        failure_ = failed(Failure::tiff_too_wide, {number, options_.fax_file, std::to_string(width)});
        return false;
    }
    const tmsize_t line_size = libtiff().TIFFScanlineSize(tif);
    row_bytes_ = (width + 7) / 8;
    if (line_size <= 0 || static_cast<std::size_t>(line_size) < row_bytes_ ||
        static_cast<std::size_t>(line_size) > kRowBufferSize) {
        failure_ = failed(Failure::tiff_bad_image, {number, options_.fax_file, client_.last_error});
        return false;
    }
    width_ = static_cast<int>(width);
    last_mask_ = static_cast<std::uint8_t>(0xFFu << ((8 - width % 8) % 8));
    invert_ = photometric == PHOTOMETRIC_MINISBLACK;
    last_row_ = std::min<std::uint32_t>(height, kMaxRows);

    float x = 0;
    float y = 0;
    std::uint16_t unit = RESUNIT_INCH;
    libtiff().TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    const double per_inch = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    resolution_ = kFineResolution;
    if (libtiff().TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) && x > 0) resolution_.x = x * per_inch;
    if (libtiff().TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) && y > 0) resolution_.y = y * per_inch;

    own_ = decoding_ == TiffDecoding::libtiff ? std::nullopt : own_coding(tif);
    per_strip_ = 0;
    libtiff().TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &per_strip_);
    if (per_strip_ == 0) per_strip_ = 1;
    line_ = 0;
    in_damage_ = false;
    fill_rest_ = 0;
    strip_open_ = false;
    return true;
}

RowEvent TiffSource::good_row(std::uint8_t* row) {
    in_damage_ = false;
    if (invert_)
        for (std::size_t k = 0; k < row_bytes_; ++k) row[k] = static_cast<std::uint8_t>(~row[k]);
    row[row_bytes_ - 1] &= last_mask_;
    return RowEvent::row;
}

RowEvent TiffSource::damaged(std::uint8_t* row, std::uint32_t line, int kept_pixels) {
    if (invert_ && kept_pixels > 0)
        for (std::size_t k = 0; k < row_bytes_; ++k) row[k] = static_cast<std::uint8_t>(~row[k]);
    damage_.repairable = true;
    damage_.kept_pixels = kept_pixels;
    damage_.message.clear();
    if (!in_damage_)
        damage_.message = "brenna: cannot decode line " + std::to_string(line) + " of page " +
                          std::to_string(page_) + " of " + options_.fax_file + ": the data is damaged\n";
    in_damage_ = true;
    return RowEvent::damaged;
}

RowEvent TiffSource::next(std::uint8_t* row, int) {
    if (fill_rest_ > 0) {
        // -r: the rest of a strip that cannot be decoded, from the row above.
        --fill_rest_;
        ++line_;
        return damaged(row, line_, 0);
    }
    if (line_ >= last_row_) return RowEvent::page_end;
    return own_ ? next_own(row) : next_libtiff(row);
}

RowEvent TiffSource::next_libtiff(std::uint8_t* row) {
    const std::uint32_t r = line_++;
    if (libtiff().TIFFReadScanline(tif_.get(), row, r, 0) < 0) return damaged(row, r + 1, 0);
    return good_row(row);
}

bool TiffSource::open_strip() {
    std::uint64_t* offsets = nullptr;
    std::uint64_t* counts = nullptr;
    TIFF* tif = tif_.get();
    const std::uint32_t strips = libtiff().TIFFNumberOfStrips(tif);
    const std::uint32_t k = line_ / per_strip_;
    if (!libtiff().TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) ||
        !libtiff().TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) ||
        offsets == nullptr || counts == nullptr || k >= strips)
        return false;
    strip_lines_ = std::min<std::uint32_t>(per_strip_, last_row_ - k * per_strip_);
    strip_line_ = line_ - k * per_strip_;
    // What of the strip is there: a file cut short gives the lines it has.
    const std::uint64_t file_size = input_.size();
    std::uint64_t size = std::min({counts[k], kLargestStrip, offsets[k] < file_size ? file_size - offsets[k] : 0});
    data_.resize(static_cast<std::size_t>(size));
    if (size != 0 && (!input_.seek(offsets[k]) || input_.read(data_.data(), data_.size()) != data_.size())) size = 0;
    data_.resize(static_cast<std::size_t>(size));
    // An EOL tagged 1 after the last line ends it (the data has no RTC);
    // 00 18 reads the same in either bit order.
    DecoderSetup setup = own_->setup;
    // Some writers leave out the EOLs of one-dimensional strips: each line's
    // codes follow the last line's directly.
    if (setup.coding == Coding::t4_one_d && !begins_with_eol(data_.data(), data_.size())) setup.coding = Coding::t4_no_eol;
    if (own_->eol_after) data_.insert(data_.end(), {0x00, 0x18});
    strip_source_ = std::make_unique<BufferSource>(data_.data(), data_.size());
    if (!decoder_open(state_, *strip_source_, setup)) return false;
    strip_open_ = true;
    return true;
}

RowEvent TiffSource::next_own(std::uint8_t* row) {
    for (;;) {
        if (!strip_open_ && !open_strip()) {
            // No strip to read: the rest of the page is missing.
            const std::uint32_t line = line_ + 1;
            if (options_.repair) {
                fill_rest_ = last_row_ - line_ - 1;
                ++line_;
            } else {
                line_ = last_row_;
            }
            return damaged(row, line, 0);
        }
        const LineResult result = decode_line(state_, row, width_);
        const int n = result.pixels;
        if (result.is_line() && n == width_) {
            ++line_;
            if (++strip_line_ == strip_lines_) strip_open_ = false;
            return good_row(row);
        }
        if (result.is_line() && n == 0) continue;  // an EOL before the line
        const std::uint32_t line = line_ + 1;
        const std::uint32_t rest = strip_lines_ - strip_line_;
        if (result.status == LineStatus::end_of_data || result.status == LineStatus::out_of_window ||
            result.status == LineStatus::page_end) {
            // The strip's data ended before its lines.
            strip_open_ = false;
            if (options_.repair) {
                fill_rest_ = rest - 1;
                ++line_;
            } else {
                line_ += rest;
            }
            return damaged(row, line, 0);
        }
        // A damaged line is dropped, as a line of raw data is (-r: repaired).
        ++line_;
        if (++strip_line_ == strip_lines_) strip_open_ = false;
        resync_ = result.damaged();
        return damaged(row, line, result.is_line() ? std::min(n, width_) : n);
    }
}

void TiffSource::repaired(const std::uint8_t* row) {
    if (!own_) return;
    // Decoding goes on at the line after the damaged one's EOL; data without
    // EOLs (T.6, or lines without them) has the rest of its strip taken from
    // the row above, and the next strip is read anew.
    if (resync_ && strip_open_ && !resync(state_, width_)) {
        fill_rest_ = strip_lines_ - strip_line_;
        strip_open_ = false;
    }
    resync_ = false;
    // The next two-dimensional line is read against the repaired row (as
    // coded: before the photometric interpretation is applied).
    if (!strip_open_) return;
    if (!invert_) {
        set_reference_row(state_, row, width_);
        return;
    }
    std::uint8_t coded[kRowBufferSize];
    for (std::size_t k = 0; k < row_bytes_; ++k) coded[k] = static_cast<std::uint8_t>(~row[k]);
    set_reference_row(state_, coded, width_);
}

}  // namespace

Result convert_tiff(const Options& options, SeekableInput& input, const common::Console& console, PageWriter& writer,
                    TiffDecoding decoding) {
    auto source = std::make_unique<TiffSource>(options, input, decoding);
    if (!source->open()) return source->failure();
    return drive_pages(options, *source, writer, console);
}

}  // namespace brenna
