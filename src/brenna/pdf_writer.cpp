#include "pdf_writer.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "common/bytes.h"

namespace brenna {

const char kPdfWriteError[] = "Can't write the PDF file.\n";

namespace {

constexpr std::size_t kCatalog = 1;
constexpr std::size_t kPageTree = 2;
constexpr std::size_t kFirstPageObject = 3;
constexpr std::size_t kObjectsAPage = 3;  // the image, the content stream, the page

// The objects of page k (from 0).
constexpr std::size_t image_object(std::size_t k) { return kFirstPageObject + kObjectsAPage * k; }
constexpr std::size_t content_object(std::size_t k) { return image_object(k) + 1; }
constexpr std::size_t page_object(std::size_t k) { return image_object(k) + 2; }

// The cross-reference table gives an offset in ten digits.
constexpr std::uint64_t kOffsetLimit = 10'000'000'000u;

// A number of PDF's user space units (1/72 inch): at most four places, no
// zeros after the last digit that counts.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

// printf into a std::string.
__attribute__((format(printf, 1, 2))) std::string format(const char* form, ...) {
    std::va_list args;
    va_start(args, form);
    std::va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, form, args);
    va_end(args);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    std::vsnprintf(text.data(), text.size() + 1, form, again);
    va_end(again);
    return text;
}

// The trailer's /ID is a digest of the file, so that the same pages give the
// same bytes and other pages another identifier. Two 64-bit lanes of a
// multiply-and-fold hash over the bytes in little-endian words (the same on
// every host): an identifier, not a guard against anyone.
void hash_word(std::uint64_t id[2], std::uint64_t word) {
    id[0] = (id[0] ^ word) * 0x9E3779B97F4A7C15u;
    id[0] ^= id[0] >> 29;
    id[1] = (id[1] + word) * 0xC2B2AE3D27D4EB4Fu;
    id[1] ^= id[1] >> 31;
}

void hash_bytes(std::uint64_t id[2], const std::uint8_t* data, std::size_t size) {
    for (; size >= 8; data += 8, size -= 8)
        hash_word(id, common::get_le32(data) | static_cast<std::uint64_t>(common::get_le32(data + 4)) << 32);
    // The last bytes of a write, with their count in the top byte.
    std::uint64_t word = static_cast<std::uint64_t>(size) << 56;
    for (std::size_t i = 0; i < size; ++i) word |= static_cast<std::uint64_t>(data[i]) << (8 * i);
    hash_word(id, word);
}

}  // namespace

bool PdfWriter::put(const void* data, std::size_t size) {
    if (failed_) return false;
    if (std::fwrite(data, 1, size, file_) != size) {
        failed_ = true;
        return false;
    }
    hash_bytes(id_, static_cast<const std::uint8_t*>(data), size);
    written_ += size;
    return true;
}

bool PdfWriter::begin_object(std::size_t number) {
    if (offsets_.size() < number) offsets_.resize(number, 0);
    offsets_[number - 1] = written_;
    return put(format("%zu 0 obj\n", number));
}

bool PdfWriter::begin_page(std::FILE* file, const PageInfo& page) {
    if (!begun_) {
        file_ = file;
        begun_ = true;
        // The second line's bytes above 127 tell a reader that the file is binary.
        put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    }
    if (failed_) return false;
    resolution_ = page.resolution;
    encoder_.begin(page.width);
    return true;
}

bool PdfWriter::put_row(const std::uint8_t* row, std::size_t) {
    if (failed_) return false;
    encoder_.put_row(row);
    return true;
}

bool PdfWriter::end_page(const PageSummary& page) {
    if (!begun_ || failed_) return false;
    // A page of no rows is no image: it is left out.
    if (page.rows == 0) return true;
    const std::vector<std::uint8_t>& code = encoder_.finish();
    const std::size_t k = pages_;
    const std::string width = number(page.width * 72.0 / resolution_.x);
    const std::string height = number(page.rows * 72.0 / resolution_.y);

    // The image. /CCITTFaxDecode gives 0 for black (/BlackIs1 false), which
    // is DeviceGray's black; the code ends with its EOFB.
    begin_object(image_object(k));
    put(format("<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 1\n"
               "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns %d /Rows %d >> /Length %zu >>\nstream\n",
               page.width, page.rows, page.width, page.rows, code.size()));
    put(code.data(), code.size());
    put("\nendstream\nendobj\n");

    // The content stream: the image, a unit square, scaled to the page.
    const std::string content = "q " + width + " 0 0 " + height + " 0 0 cm /Im0 Do Q\n";
    begin_object(content_object(k));
    put(format("<< /Length %zu >>\nstream\n", content.size()) + content + "endstream\nendobj\n");

    begin_object(page_object(k));
    put(format("<< /Type /Page /Parent %zu 0 R /MediaBox [0 0 %s %s]\n"
               "/Resources << /XObject << /Im0 %zu 0 R >> >> /Contents %zu 0 R >>\nendobj\n",
               kPageTree, width.c_str(), height.c_str(), image_object(k), content_object(k)));
    if (failed_) return false;
    ++pages_;
    return true;
}

bool PdfWriter::end_file() {
    if (!begun_ || failed_) return false;
    // The page tree: one node of every page, which PDF allows for any count.
    begin_object(kPageTree);
    put("<< /Type /Pages /Kids [");
    for (std::size_t k = 0; k < pages_; ++k) put(format(k % 10 == 0 ? "\n%zu 0 R" : " %zu 0 R", page_object(k)));
    put(format("\n] /Count %zu >>\nendobj\n", pages_));
    begin_object(kCatalog);
    put(format("<< /Type /Catalog /Pages %zu 0 R >>\nendobj\n", kPageTree));
    if (failed_) return false;

    // The cross-reference table: one section, object 0 the head of the
    // (empty) list of free objects, then every object's offset, each entry
    // 20 bytes with its two-byte line end.
    const std::uint64_t table = written_;
    if (table >= kOffsetLimit) {
        failed_ = true;
        return false;
    }
    const std::size_t size = offsets_.size() + 1;
    put(format("xref\n0 %zu\n0000000000 65535 f \n", size));
    for (std::uint64_t offset : offsets_)
        put(format("%010llu 00000 n \n", static_cast<unsigned long long>(offset)));
    const std::string digest = format("%016llx%016llx", static_cast<unsigned long long>(id_[0]),
                                      static_cast<unsigned long long>(id_[1]));
    put(format("trailer\n<< /Size %zu /Root %zu 0 R /ID [<%s> <%s>] >>\nstartxref\n%llu\n%%%%EOF\n", size, kCatalog,
               digest.c_str(), digest.c_str(), static_cast<unsigned long long>(table)));
    return !failed_ && std::fflush(file_) == 0 && !std::ferror(file_);
}

}  // namespace brenna
