#include "pdf_writer.h"

// qpdf 11: its smart pointers are std::shared_ptr.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "common/files.h"

namespace brenna {

const char kPdfWriteError[] = "Can't write the PDF file.\n";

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

// The same number in a content stream: at most four places, no zeros after
// the last digit that counts.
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
    encoder_.begin(page.width);
    return true;
}

bool PdfWriter::put_row(const std::uint8_t* row, std::size_t) {
    if (failed_) return false;
    encoder_.put_row(row);
    return true;
}

bool PdfWriter::end_page(const PageSummary& page) {
    const int width = page.width;
    const int rows = page.rows;
    if (document_ == nullptr || failed_) return false;
    Document& d = *document_;
    // A page of no rows is no image: it is left out.
    if (rows == 0) return true;
    const std::vector<std::uint8_t>& code = encoder_.finish();
    const std::size_t size = code.size();
    if (size > 0 && std::fwrite(code.data(), 1, size, d.spill.get()) != size) {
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
