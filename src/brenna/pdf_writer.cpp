#include "pdf_writer.h"

// qpdf 11: its smart pointers are std::shared_ptr.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <tiffio.h>

#include <cstdarg>
#include <cstring>
#include <exception>
#include <string>

#include "common/files.h"

namespace brenna {

const char kPdfWriteError[] = "Can't write the PDF file.\n";

// ---------------------------------------------------------------------------
// G4Encoder: a TIFF of one image in memory, whose one strip is the code.

struct G4Encoder::Memory {
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
    bool failed = false;
    TIFF* tiff = nullptr;
    std::uint32_t row = 0;
    std::vector<std::uint8_t> scratch;  // the row as libtiff's encoder takes it
};

namespace {

using Memory = G4Encoder::Memory;

tmsize_t memory_read(thandle_t handle, void* into, tmsize_t count) {
    auto* m = static_cast<Memory*>(handle);
    const std::size_t n = std::min(static_cast<std::size_t>(count), m->bytes.size() - std::min(m->at, m->bytes.size()));
    if (n > 0) std::memcpy(into, m->bytes.data() + m->at, n);
    m->at += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t memory_write(thandle_t handle, void* from, tmsize_t count) {
    auto* m = static_cast<Memory*>(handle);
    const auto n = static_cast<std::size_t>(count);
    if (m->at + n > m->bytes.size()) m->bytes.resize(m->at + n);
    std::memcpy(m->bytes.data() + m->at, from, n);
    m->at += n;
    return count;
}

toff_t memory_seek(thandle_t handle, toff_t offset, int whence) {
    auto* m = static_cast<Memory*>(handle);
    std::uint64_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->bytes.size() : 0;
    m->at = static_cast<std::size_t>(base + offset);
    return static_cast<toff_t>(m->at);
}

int memory_close(thandle_t) { return 0; }
toff_t memory_size(thandle_t handle) { return static_cast<Memory*>(handle)->bytes.size(); }
int memory_map(thandle_t, void**, toff_t*) { return 0; }
void memory_unmap(thandle_t, void*, toff_t) {}

int memory_error(TIFF*, void* handle, const char*, const char*, va_list) {
    static_cast<Memory*>(handle)->failed = true;
    return 1;
}
int memory_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

void close_memory_tiff(Memory& m) {
    if (m.tiff != nullptr) TIFFCleanup(m.tiff);
    m.tiff = nullptr;
}

}  // namespace

G4Encoder::G4Encoder() : memory_(std::make_unique<Memory>()) {}
G4Encoder::~G4Encoder() { close_memory_tiff(*memory_); }

bool G4Encoder::begin(int width) {
    Memory& m = *memory_;
    close_memory_tiff(m);
    m.bytes.clear();
    m.at = 0;
    m.failed = false;
    m.row = 0;
    m.scratch.resize(static_cast<std::size_t>(width + 7) / 8);
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
    if (!options) return false;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), memory_error, &m);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), memory_warning, &m);
    m.tiff = TIFFClientOpenExt("page", "w", &m, memory_read, memory_write, memory_seek, memory_close, memory_size,
                               memory_map, memory_unmap, options.get());
    if (m.tiff == nullptr) return false;
    TIFFSetField(m.tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
    TIFFSetField(m.tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(m.tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(m.tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(m.tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(m.tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(m.tiff, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(-1));
    return !m.failed;
}

bool G4Encoder::put_row(const std::uint8_t* row) {
    Memory& m = *memory_;
    if (m.tiff == nullptr || m.failed) return false;
    std::memcpy(m.scratch.data(), row, m.scratch.size());
    return TIFFWriteScanline(m.tiff, m.scratch.data(), m.row++, 0) >= 0 && !m.failed;
}

bool G4Encoder::finish(const std::uint8_t*& data, std::size_t& size) {
    Memory& m = *memory_;
    data = nullptr;
    size = 0;
    if (m.tiff == nullptr || m.failed) return false;
    if (m.row == 0) {
        // No rows, no code: an empty strip.
        close_memory_tiff(m);
        return true;
    }
    TIFFSetField(m.tiff, TIFFTAG_IMAGELENGTH, m.row);
    if (!TIFFFlushData(m.tiff) || m.failed) return false;
    std::uint64_t* offsets = nullptr;
    std::uint64_t* counts = nullptr;
    if (!TIFFGetField(m.tiff, TIFFTAG_STRIPOFFSETS, &offsets) ||
        !TIFFGetField(m.tiff, TIFFTAG_STRIPBYTECOUNTS, &counts) || offsets == nullptr || counts == nullptr)
        return false;
    const std::uint64_t offset = offsets[0];
    const std::uint64_t count = counts[0];
    close_memory_tiff(m);
    if (offset > m.bytes.size() || count > m.bytes.size() - offset) return false;
    data = m.bytes.data() + offset;
    size = static_cast<std::size_t>(count);
    return true;
}

// ---------------------------------------------------------------------------
// PdfWriter

namespace {

// Where a page's image code stands in the spill file.
struct Span {
    std::uint64_t offset;
    std::uint64_t size;
};

// Hands qpdf one image's code from the spill file when it writes the image.
class SpillProvider final : public QPDFObjectHandle::StreamDataProvider {
public:
    SpillProvider(std::FILE* spill, Span span) : spill_(spill), span_(span) {}
    void provideStreamData(QPDFObjGen const&, Pipeline* pipeline) override {
        unsigned char buffer[64 * 1024];
        if (fseeko(spill_, static_cast<off_t>(span_.offset), SEEK_SET) != 0)
            throw std::runtime_error("spill file: cannot seek");
        std::uint64_t left = span_.size;
        while (left > 0) {
            const std::size_t want = left < sizeof buffer ? static_cast<std::size_t>(left) : sizeof buffer;
            if (std::fread(buffer, 1, want, spill_) != want) throw std::runtime_error("spill file: cannot read");
            pipeline->write(buffer, want);
            left -= want;
        }
        pipeline->finish();
    }

private:
    std::FILE* spill_;
    Span span_;
};

// A number of PDF's user space units (1/72 inch), to four places.
QPDFObjectHandle points(double value) { return QPDFObjectHandle::newReal(value, 4, true); }

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

}  // namespace

struct PdfWriter::Document {
    QPDF pdf;
    common::File spill;
    std::uint64_t spilled = 0;
    Resolution resolution;  // the current page's
};

PdfWriter::PdfWriter() = default;
PdfWriter::~PdfWriter() = default;

bool PdfWriter::begin_file(std::FILE* file) {
    file_ = file;
    failed_ = false;
    try {
        document_ = std::make_unique<Document>();
        document_->pdf.emptyPDF();
    } catch (const std::exception&) {
        return false;
    }
    document_->spill = common::File(std::tmpfile());
    return document_->spill != nullptr;
}

bool PdfWriter::begin_page(std::FILE* file, const PageInfo& page) {
    if (failed_ || (document_ == nullptr && !begin_file(file))) {
        failed_ = true;
        return false;
    }
    document_->resolution = page.resolution;
    if (!encoder_.begin(page.width)) failed_ = true;
    return !failed_;
}

bool PdfWriter::put_row(const std::uint8_t* row, std::size_t) {
    if (failed_ || !encoder_.put_row(row)) failed_ = true;
    return !failed_;
}

bool PdfWriter::end_page(const PageSummary& page) {
    const int width = page.width;
    const int rows = page.rows;
    if (document_ == nullptr || failed_) return false;
    Document& d = *document_;
    const std::uint8_t* code = nullptr;
    std::size_t size = 0;
    if (!encoder_.finish(code, size) || (size > 0 && std::fwrite(code, 1, size, d.spill.get()) != size)) {
        failed_ = true;
        return false;
    }
    const Span span{d.spilled, size};
    d.spilled += size;
    const double page_width = width * 72.0 / d.resolution.x;
    const double page_height = rows * 72.0 / d.resolution.y;
    try {
        QPDF& pdf = d.pdf;
        QPDFObjectHandle image = pdf.newStream();
        QPDFObjectHandle dict = image.getDict();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
        dict.replaceKey("/Height", QPDFObjectHandle::newInteger(rows));
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
        dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(1));
        // The decoded image has 0 for black: DeviceGray's black.
        QPDFObjectHandle parms = QPDFObjectHandle::newDictionary();
        parms.replaceKey("/K", QPDFObjectHandle::newInteger(-1));
        parms.replaceKey("/Columns", QPDFObjectHandle::newInteger(width));
        parms.replaceKey("/Rows", QPDFObjectHandle::newInteger(rows));
        image.replaceStreamData(std::make_shared<SpillProvider>(d.spill.get(), span),
                                QPDFObjectHandle::newName("/CCITTFaxDecode"), parms);
        QPDFObjectHandle content = pdf.newStream(
            "q " + number(page_width) + " 0 0 " + number(page_height) + " 0 0 cm /Im0 Do Q\n");
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Im0", image);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/MediaBox", QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(0),
                                                                 QPDFObjectHandle::newInteger(0), points(page_width),
                                                                 points(page_height)}));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", content);
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    } catch (const std::exception&) {
        failed_ = true;
        return false;
    }
    return true;
}

bool PdfWriter::end_file() {
    if (document_ == nullptr || failed_) return false;
    Document& d = *document_;
    if (std::fflush(d.spill.get()) != 0) return false;
    try {
        QPDFWriter writer(d.pdf);
        writer.setOutputFile("the PDF file", file_, false);
        // The same pages give the same bytes.
        writer.setDeterministicID(true);
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.write();
    } catch (const std::exception&) {
        document_.reset();
        return false;
    }
    document_.reset();
    return std::fflush(file_) == 0 && !std::ferror(file_);
}

}  // namespace brenna
