/*
 * Collects each page's rows in the G4 encoder and hands the finished code to libtiff, which writes
 * through stdio callbacks. The first begin_page opens the file, put_row touches no file, and
 * end_page writes strip and directory. The callbacks and the writer share client_: its file
 * pointer says whether I/O is still allowed, and its failed flag gathers errors. end_file must
 * come last, since it closes libtiff and then patches the page total into the finished bytes with
 * plain stdio.
 */
#include "tiff_writer.h"

#include "shared_libraries.h"

#include <cstdarg>
#include <cstring>

#include "common/files.h"

namespace brenna {

const char kTiffWriteError[] = "Can't write the TIFF file.\n";

namespace {

using Client = TiffWriter::Client;

// Once the writer is done with it (client->file null) the file may be gone:
// libtiff's last flush, when it is cleaned up, writes nothing.
tmsize_t client_read(thandle_t handle, void* into, tmsize_t count) {
    auto* client = static_cast<Client*>(handle);
    if (client->file == nullptr) return -1;
    return static_cast<tmsize_t>(std::fread(into, 1, static_cast<std::size_t>(count), client->file));
}

tmsize_t client_write(thandle_t handle, void* from, tmsize_t count) {
    auto* client = static_cast<Client*>(handle);
    if (client->file == nullptr) return -1;
    const std::size_t n = std::fwrite(from, 1, static_cast<std::size_t>(count), client->file);
    // The flag outlasts this call, so a short write counts even where libtiff's own result is not
    // checked, as with TIFFFlush in end_file.
    if (n != static_cast<std::size_t>(count)) client->failed = true;
    return static_cast<tmsize_t>(n);
}

toff_t client_seek(thandle_t handle, toff_t offset, int whence) {
    auto* client = static_cast<Client*>(handle);
    if (client->file == nullptr) return static_cast<toff_t>(-1);
    // toff_t is unsigned; the cast to off_t turns a wrapped backward offset into a negative one
    // again.
    if (fseeko(client->file, static_cast<off_t>(offset), whence) != 0) return static_cast<toff_t>(-1);
    return static_cast<toff_t>(ftello(client->file));
}

int client_close(thandle_t) { return 0; }

toff_t client_size(thandle_t handle) {
    auto* client = static_cast<Client*>(handle);
    if (client->file == nullptr) return 0;
    const off_t here = ftello(client->file);
    fseeko(client->file, 0, SEEK_END);
    const off_t end = ftello(client->file);
    // The position is put back because libtiff's next read or write may go on from where it was.
    fseeko(client->file, here, SEEK_SET);
    return static_cast<toff_t>(end);
}

// 0 means the file cannot be mapped, so libtiff uses the read and seek callbacks.
int client_map(thandle_t, void**, toff_t*) { return 0; }
void client_unmap(thandle_t, void*, toff_t) {}

// libtiff's messages are not shown: a failure is reported as the write error.
int quiet(TIFF*, void* handle, const char*, const char*, va_list) {
    static_cast<Client*>(handle)->failed = true;
    return 1;
}
int ignore(TIFF*, void*, const char*, const char*, va_list) { return 1; }

constexpr std::uint16_t kPageNumberTag = 297;

}  // namespace

// TIFFCleanup, unlike TIFFClose, does not call the close callback. The stream stays open, and
// end_file goes on using it.
void TiffWriter::Closer::operator()(TIFF* t) const { libtiff().TIFFCleanup(t); }

TiffWriter::TiffWriter() = default;
// A file given up (a failed write) is closed by the driver before the
// writer goes: libtiff is cleaned up without touching it.
TiffWriter::~TiffWriter() {
    // This must precede the reset: cleanup may call back through client_, and a null file is what
    // stops those calls.
    client_.file = nullptr;
    tiff_.reset();
}

bool TiffWriter::begin_file(std::FILE* file) {
    // libtiff goes back in the file it writes: a pipe (standard output) gets
    // the file from a temporary copy when it is complete.
    output_ = file;
    spill_.reset();
    // A seek by zero moves nothing but fails on a pipe, which makes it a test for seekability.
    if (fseeko(file, 0, SEEK_CUR) != 0) {
        spill_ = common::File(std::tmpfile());
        if (spill_ == nullptr) return false;
        file = spill_.get();
    }
    // Set before the open, which already does I/O through it. libtiff keeps this address as its
    // handle, so client_ has to stay in place while tiff_ lives.
    client_ = Client{file, false};
    pages_ = 0;
    failed_ = false;
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(libtiff().TIFFOpenOptionsAlloc(),
                                                                         libtiff().TIFFOpenOptionsFree);
    if (!options) return false;
    libtiff().TIFFOpenOptionsSetErrorHandlerExtR(options.get(), quiet, &client_);
    libtiff().TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignore, &client_);
    // Little-endian, whatever the machine, so that the PageNumber entries
    // can be completed at the end without libtiff.
    tiff_.reset(libtiff().TIFFClientOpenExt("output", "wl", &client_, client_read, client_write, client_seek,
                                            client_close, client_size, client_map, client_unmap, options.get()));
    return tiff_ != nullptr && !client_.failed;
}

const char* TiffWriter::write_error() const { return load_error_.empty() ? kTiffWriteError : load_error_.c_str(); }

bool TiffWriter::begin_page(std::FILE* file, const PageInfo& page) {
    if (tiff_ == nullptr && !failed_ && load_error_.empty()) {
        std::string why;
        if (load_tiff_library(why) == nullptr) load_error_ = "brenna: cannot write the TIFF file: " + why + "\n";
    }
    // The order of the tests matters: begin_file calls libtiff at once, so it runs only if the
    // library loaded and nothing failed before. With a file already open, the whole test is
    // skipped.
    if (tiff_ == nullptr && (failed_ || !load_error_.empty() || !begin_file(file))) {
        failed_ = true;
        return false;
    }
    width_ = page.width;
    resolution_ = page.resolution;
    encoder_.begin(page.width);
    return true;
}

bool TiffWriter::put_row(const std::uint8_t* row, std::size_t) {
    if (failed_ || tiff_ == nullptr) return false;
    encoder_.put_row(row);
    return true;
}

bool TiffWriter::end_page(const PageSummary& page) {
    TIFF* t = tiff_.get();
    if (t == nullptr || failed_) return false;
    // pages_ stays as it is, so numbering has no gap: pages of 3, 0 and 4 rows give PageNumber 0
    // and 1.
    if (page.rows == 0) return true;
    const std::vector<std::uint8_t>& code = encoder_.finish();
    libtiff().TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    libtiff().TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width_));
    libtiff().TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(page.rows));
    libtiff().TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    libtiff().TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    libtiff().TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    libtiff().TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    libtiff().TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    libtiff().TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // As many rows per strip as the image has makes strip 0 the whole page, matching the single
    // raw write below.
    libtiff().TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(page.rows));
    libtiff().TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(resolution_.x));
    libtiff().TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(resolution_.y));
    libtiff().TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // The page count is not known yet: 0 until end_file puts it in.
    libtiff().TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(pages_), 0);
    // Raw bytes bypass libtiff's codec, so the compression and fill order tags above must describe
    // the encoder's output exactly. The directory follows the strip because it records the strip's
    // offset and length.
    if (libtiff().TIFFWriteRawStrip(t, 0, const_cast<std::uint8_t*>(code.data()),
                                    static_cast<tmsize_t>(code.size())) < 0 ||
        !libtiff().TIFFWriteDirectory(t) || client_.failed) {
        failed_ = true;
        return false;
    }
    ++pages_;
    return true;
}

bool TiffWriter::end_file() {
    if (tiff_ == nullptr || failed_) return false;
    libtiff().TIFFFlush(tiff_.get());
    // Closed while client_.file is still set, so that the last writes reach the file; the failed
    // flag is tested after that.
    tiff_.reset();
    if (client_.failed) return false;
    // Each directory is found from the header's link and the one at the
    // end of each directory; its PageNumber entry gets the page count.
    std::FILE* f = client_.file;
    const auto count = static_cast<std::uint16_t>(pages_);
    // This reads back what was written, so the stream must be open for reading too. The seek also
    // meets stdio's rule for switching between writing and reading.
    auto read_at = [&](std::uint64_t offset, void* into, std::size_t n) {
        return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fread(into, 1, n, f) == n;
    };
    auto le16 = [](const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); };
    // Each byte is widened before its shift; p[3] << 24 as an int could run into the sign bit.
    auto le32 = [](const std::uint8_t* p) {
        return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    };
    std::uint8_t head[8];
    if (!read_at(0, head, sizeof head)) return false;
    std::uint64_t next = le32(head + 4);
    // The page count bounds the walk even if the links form a loop; a link of 0 ends it early.
    for (std::size_t page = 0; page < pages_ && next != 0; ++page) {
        std::uint8_t n[2];
        if (!read_at(next, n, 2)) return false;
        const std::uint16_t entries = le16(n);
        // An entry takes 12 bytes and the link to the next directory 4: 15 entries need 184 bytes.
        std::vector<std::uint8_t> dir(static_cast<std::size_t>(entries) * 12 + 4);
        if (!read_at(next + 2, dir.data(), dir.size())) return false;
        for (std::uint16_t e = 0; e < entries; ++e) {
            const std::uint8_t* entry = dir.data() + e * 12;
            if (le16(entry) != kPageNumberTag) continue;
            const std::uint8_t total[2] = {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8)};
            // After the 2-byte entry count, an entry holds tag, type, count and, from byte 8, its
            // value. PageNumber's two 16-bit values fit there, the total at byte 10. For a
            // directory at 8, entry 3 is patched at 8 + 2 + 36 + 10 = 56.
            if (fseeko(f, static_cast<off_t>(next + 2 + e * 12 + 10), SEEK_SET) != 0 ||
                std::fwrite(total, 1, 2, f) != 2)
                return false;
        }
        next = le32(dir.data() + static_cast<std::size_t>(entries) * 12);
    }
    // stdio buffers writes, so a full disk may show up only at this flush.
    if (std::fflush(f) != 0 || std::ferror(f)) return false;
    if (spill_ == nullptr) return true;
    if (fseeko(f, 0, SEEK_SET) != 0) return false;
    char buffer[64 * 1024];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        if (std::fwrite(buffer, 1, n, output_) != n) return false;
    // fread returns 0 at the end and on an error alike; ferror tells them apart.
    return !std::ferror(f) && std::fflush(output_) == 0;
}

}  // namespace brenna
