#include "png_writer.h"

#include <cmath>
#include <csetjmp>

#include "shared_libraries.h"

namespace brenna {

const char kPngWriteError[] = "Can't write the PNG file.\n";

std::uint32_t pixels_per_metre(double dots_per_inch) {
    const double ppm = std::lround(dots_per_inch / 0.0254);
    return ppm < 1 ? 1u : ppm > 2147483647.0 ? 2147483647u : static_cast<std::uint32_t>(ppm);
}

namespace {

struct Sink {
    std::FILE* file;
    bool failed;
};

void sink_write(png_structp png, png_bytep data, std::size_t length) {
    auto* sink = static_cast<Sink*>(libpng().png_get_io_ptr(png));
    if (!sink->failed && std::fwrite(data, 1, length, sink->file) != length) sink->failed = true;
}
void sink_flush(png_structp) {}

// libpng's messages are not shown: a failure is reported as the write error.
void on_error(png_structp png, png_const_charp) { libpng().png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

}  // namespace

// Only plain values live in this frame: libpng leaves it by longjmp on an
// error.
bool write_png(std::FILE* file, const std::uint8_t* image, int width, int rows, std::size_t row_bytes,
               const Resolution& resolution) {
    if (width < 1 || rows < 1) return false;
    std::string why;
    const PngLibrary* lib = load_png_library(why);
    if (lib == nullptr) return false;
    Sink sink{file, false};
    png_structp png = lib->png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (png == nullptr) return false;
    png_infop info = lib->png_create_info_struct(png);
    // png_jmpbuf(png), through the loaded library.
    if (info == nullptr || setjmp(*lib->png_set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf)))) {
        lib->png_destroy_write_struct(&png, &info);
        return false;
    }
    lib->png_set_write_fn(png, &sink, sink_write, sink_flush);
    lib->png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(rows), 1,
                      PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    lib->png_set_pHYs(png, info, pixels_per_metre(resolution.x), pixels_per_metre(resolution.y),
                      PNG_RESOLUTION_METER);
    // Rows of one bit a pixel gain nothing from the filters.
    lib->png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    lib->png_write_info(png, info);
    for (int r = 0; r < rows; ++r) lib->png_write_row(png, image + static_cast<std::size_t>(r) * row_bytes);
    lib->png_write_end(png, info);
    lib->png_destroy_write_struct(&png, &info);
    return !sink.failed;
}

const char* PngWriter::write_error() const { return load_error_.empty() ? kPngWriteError : load_error_.c_str(); }

bool PngWriter::begin_page(std::FILE* file, const PageInfo& page) {
    std::string why;
    if (load_png_library(why) == nullptr) {
        load_error_ = "brenna: cannot write the PNG file: " + why + "\n";
        return false;
    }
    file_ = file;
    resolution_ = page.resolution;
    rows_ = 0;
    row_bytes_ = static_cast<std::size_t>(page.width + 7) / 8;
    image_.clear();
    return true;
}

bool PngWriter::put_row(const std::uint8_t* row, std::size_t byte_count) {
    // The width is settled by the first row at the latest.
    if (rows_ == 0) row_bytes_ = byte_count;
    if (byte_count != row_bytes_) return false;
    const std::size_t at = image_.size();
    image_.resize(at + byte_count);
    // brenna's rows have 1 for black, PNG's grey 0.
    std::uint8_t* into = image_.data() + at;
    for (std::size_t i = 0; i < byte_count; ++i) into[i] = static_cast<std::uint8_t>(~row[i]);
    ++rows_;
    return true;
}

bool PngWriter::end_page(const PageSummary& page) {
    const int width = page.width;
    const int rows = page.rows;
    if (rows != rows_ || (rows_ > 0 && static_cast<std::size_t>(width + 7) / 8 != row_bytes_)) return false;
    // A page of no rows is still a valid image: one white row.
    if (rows_ == 0) {
        image_.assign(static_cast<std::size_t>(width + 7) / 8, 0xff);
        return write_png(file_, image_.data(), width, 1, image_.size(), resolution_);
    }
    return write_png(file_, image_.data(), width, rows_, row_bytes_, resolution_);
}

}  // namespace brenna
