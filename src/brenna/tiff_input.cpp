#include "tiff_input.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <tiffio.h>

#include "common/files.h"

namespace brenna {

bool is_tiff_header(const std::uint8_t* b, std::size_t size) {
    if (size < 4) return false;
    return (b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
           (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42);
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
    void operator()(TIFF* t) const { TIFFClose(t); }
};

// libtiff never allocates more than this at once for a file of ours: a
// strip of the widest page is far less.
constexpr tmsize_t kLargestAllocation = 64 << 20;


// Where the rows of a page go: the page writer, with the photometric
// interpretation and the bits past the width set right; damaged lines are
// told (once for a stretch of them) and asked about.
struct RowSink {
    PageWriter& writer;
    const common::Console& console;
    const std::function<bool()>& go_on;
    const std::string& where;
    bool invert;
    std::size_t row_bytes;
    std::uint8_t last_mask;
    int rows = 0;
    bool stopped = false;
    bool write_failed = false;
    bool in_damage = false;

    // false: no more rows are wanted.
    bool put(std::uint8_t* row) {
        in_damage = false;
        if (invert)
            for (std::size_t k = 0; k < row_bytes; ++k) row[k] = static_cast<std::uint8_t>(~row[k]);
        row[row_bytes - 1] &= last_mask;
        if (!writer.put_row(row, row_bytes)) {
            write_failed = true;
            return false;
        }
        return ++rows < kMaxRows;
    }
    // A damaged line, numbered from 1 in the image; false: stop.
    bool damaged(std::uint32_t line) {
        if (in_damage) return true;
        in_damage = true;
        std::fprintf(console.err, "Illegal data in line %u of %s!\n", line, where.c_str());
        if (go_on()) return true;
        stopped = true;
        return false;
    }
};

// libtiff decodes: any compression it knows.
void read_rows_libtiff(TIFF* tif, std::uint32_t last_row, std::vector<std::uint8_t>& row, RowSink& sink) {
    for (std::uint32_t r = 0; r < last_row; ++r) {
        if (TIFFReadScanline(tif, row.data(), r, 0) < 0) {
            // A damaged line is dropped, as a line of raw data is.
            if (!sink.damaged(r + 1)) return;
            continue;
        }
        if (!sink.put(row.data())) return;
    }
}

// brenna's own decoder reads the fax codings, strip by strip.
struct OwnCoding {
    DecoderSetup setup;
    bool eol_after = false;  // T.4: the last line of a strip needs an EOL after it
};

std::optional<OwnCoding> own_coding(TIFF* tif) {
    if (TIFFIsTiled(tif)) return std::nullopt;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t fill_order = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill_order);
    OwnCoding c;
    c.setup.msb_first = fill_order != FILLORDER_LSB2MSB;
    std::uint32_t t_options = 0;
    switch (compression) {
        case COMPRESSION_CCITTRLE: c.setup.coding = Coding::t4_rle; return c;
        case COMPRESSION_CCITTFAX3:
            TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &t_options);
            if (t_options & GROUP3OPT_UNCOMPRESSED) return std::nullopt;
            c.setup.coding = (t_options & GROUP3OPT_2DENCODING) ? Coding::t4_two_d : Coding::t4_one_d;
            c.eol_after = true;
            return c;
        case COMPRESSION_CCITTFAX4:
            TIFFGetField(tif, TIFFTAG_GROUP4OPTIONS, &t_options);
            if (t_options & GROUP4OPT_UNCOMPRESSED) return std::nullopt;
            c.setup.coding = Coding::t6;
            return c;
        default: return std::nullopt;
    }
}

// The most of a strip that is read: far more than a page of fax codes.
constexpr std::uint64_t kLargestStrip = 64 << 20;

void read_rows_own(TIFF* tif, SeekableInput& input, const OwnCoding& coding, int width, std::uint32_t last_row,
                   RowSink& sink, DecoderState& state) {
    std::uint32_t per_strip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &per_strip);
    if (per_strip == 0) per_strip = 1;
    std::uint64_t* offsets = nullptr;
    std::uint64_t* counts = nullptr;
    const std::uint32_t strips = TIFFNumberOfStrips(tif);
    if (!TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) || !TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) ||
        offsets == nullptr || counts == nullptr) {
        sink.damaged(1);
        return;
    }
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> row(kRowBufferSize);
    const std::uint64_t file_size = input.size();
    for (std::uint32_t k = 0; k < strips; ++k) {
        const std::uint64_t first = std::uint64_t{k} * per_strip;
        if (first >= last_row) return;
        const std::uint32_t lines = static_cast<std::uint32_t>(std::min<std::uint64_t>(per_strip, last_row - first));
        // What of the strip is there: a file cut short gives the lines it has.
        std::uint64_t size = std::min({counts[k], kLargestStrip, offsets[k] < file_size ? file_size - offsets[k] : 0});
        data.resize(static_cast<std::size_t>(size));
        if (size != 0 && (!input.seek(offsets[k]) || input.read(data.data(), data.size()) != data.size())) size = 0;
        data.resize(static_cast<std::size_t>(size));
        // An EOL tagged 1 after the last line ends it (the data has no RTC);
        // 00 18 reads the same in either bit order.
        if (coding.eol_after) data.insert(data.end(), {0x00, 0x18});
        BufferSource source(data.data(), data.size());
        if (!decoder_open(state, source, coding.setup)) {
            sink.damaged(static_cast<std::uint32_t>(first) + 1);
            return;
        }
        for (std::uint32_t r = 0; r < lines;) {
            const LineResult result = decode_line(state, row.data(), width);
            const int n = result.pixels;
            if (result.is_line() && n == width) {
                if (!sink.put(row.data())) return;
                ++r;
                continue;
            }
            if (result.is_line() && n == 0) continue;  // an EOL before the line
            const auto line = static_cast<std::uint32_t>(first + r + 1);
            if (result.status == LineStatus::end_of_data || result.status == LineStatus::out_of_window ||
                result.status == LineStatus::page_end) {
                // The strip's data ended before its lines.
                sink.damaged(line);
                break;
            }
            // A damaged line is dropped, as a line of raw data is.
            if (!sink.damaged(line)) return;
            ++r;
        }
        if (sink.stopped) return;
    }
}

}  // namespace

Result convert_tiff(const Options& options, SeekableInput& input, const common::Console& console, PageWriter& writer,
                     const std::function<bool()>& go_on, TiffDecoding decoding) {
    DecoderState state;
    Client client{&input, 0, {}};
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> open_options(TIFFOpenOptionsAlloc(),
                                                                              TIFFOpenOptionsFree);
    if (!open_options) return fatal(Failure::no_memory, "Not enough memory!\n");
    TIFFOpenOptionsSetMaxSingleMemAlloc(open_options.get(), kLargestAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(open_options.get(), keep_error, &client);
    TIFFOpenOptionsSetWarningHandlerExtR(open_options.get(), ignore_warning, &client);
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt(options.fax_file.c_str(), "rm", &client, client_read,
                                                            client_write, client_seek, client_close, client_size,
                                                            client_map, client_unmap, open_options.get()));
    if (!tif)
        return fatal(Failure::cannot_open, "Can't read the TIFF file " + options.fax_file + ": " +
                                                 client.last_error + "\n");

    const bool requested = options.requested_page != 0;
    int page = 1;
    if (requested) {
        page = options.requested_page;
        if (!TIFFSetDirectory(tif.get(), static_cast<tdir_t>(page - 1)))
            return fatal(Failure::page_not_found, "Cannot find page " + std::to_string(page) + ".\n");
    }
    for (;; ++page) {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint16_t bits = 1;
        std::uint16_t samples = 1;
        std::uint16_t photometric = PHOTOMETRIC_MINISWHITE;
        TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
        const std::string where = "page " + std::to_string(page) + " of " + options.fax_file;
        if (bits != 1 || samples != 1 ||
            (photometric != PHOTOMETRIC_MINISWHITE && photometric != PHOTOMETRIC_MINISBLACK))
            return fatal(Failure::bad_tiff, "The image of " + where + " is not black and white.\n");
        if (width == 0 || width > static_cast<std::uint32_t>(kMaxLineWidth))
            return fatal(Failure::bad_tiff, "The image of " + where + " is " + std::to_string(width) +
                                                 " pixels wide (1 to " + std::to_string(kMaxLineWidth) +
                                                 " are read).\n");
        const tmsize_t line_size = TIFFScanlineSize(tif.get());
        const std::size_t row_bytes = (width + 7) / 8;
        if (line_size <= 0 || static_cast<std::size_t>(line_size) < row_bytes)
            return fatal(Failure::bad_tiff, "The image of " + where + " cannot be read: " + client.last_error +
                                                 "\n");
        std::vector<std::uint8_t> row(static_cast<std::size_t>(line_size) + 8, 0);
        const auto last_mask = static_cast<std::uint8_t>(0xFFu << ((8 - width % 8) % 8));

        PageFile out;
        if (!out.create(output_name(options.output_dir, page, writer.extension()), options.fax_file))
            return fatal(Failure::cannot_create, out.create_error());
        const std::string& name = out.name();
        const int w = static_cast<int>(width);
        if (!writer.begin_page(out.get(), page, w)) return fatal(Failure::write_failed, writer.write_error());

        // Rows past the most a page holds are never read.
        const std::uint32_t last_row = std::min<std::uint32_t>(height, kMaxRows);
        RowSink sink{writer, console, go_on, where, photometric == PHOTOMETRIC_MINISBLACK, row_bytes, last_mask};
        const std::optional<OwnCoding> own = decoding == TiffDecoding::libtiff ? std::nullopt : own_coding(tif.get());
        if (own)
            read_rows_own(tif.get(), input, *own, w, last_row, sink, state);
        else
            read_rows_libtiff(tif.get(), last_row, row, sink);
        const int rows = sink.rows;
        if (sink.write_failed) {
            // The rows that reached the file stay a whole image of them.
            writer.end_page(w, rows);
            return fatal(Failure::write_failed, writer.write_error());
        }
        const bool stopped = sink.stopped;
        // The page gets its real height also when the run stops in it.
        bool written = writer.end_page(w, rows);
        if (!stopped) std::fprintf(console.out, "Create %s (%d x %d)\n", name.c_str(), w, rows);
        written = out.close() && written;
        if (!written) return fatal(Failure::write_failed, writer.write_error());
        if (stopped) return fatal(Failure::answered_no, "");
        if (requested || !TIFFReadDirectory(tif.get())) break;
    }
    return Result{};
}

}  // namespace brenna
