// libtiff and libpng, loaded when a run first needs them (a TIFF file read
// or written, a PNG page written), not at every start: most runs read raw
// fax data and write PBM or GIF, and linking libtiff alone (with libjpeg,
// libwebp, libzstd, liblzma, libLerc and the C++ library behind it) made
// every start several times slower.
//
// Each library is one table of the functions brenna calls, filled by dlsym.
// The fields take their types from the library's own header (decltype of
// the declared function), so that the calls are checked against the real
// prototypes and none is written out again here.
#pragma once

#include <png.h>
#include <tiffio.h>

#include <string>

namespace brenna {

// The names the libraries are loaded by: their sonames, the ABI the headers
// describe.
inline constexpr char kTiffLibraryName[] = "libtiff.so.6";
inline constexpr char kPngLibraryName[] = "libpng16.so.16";

#define BRENNA_TIFF_FUNCTIONS(X)                                                                       \
    X(TIFFClientOpenExt) X(TIFFCleanup) X(TIFFClose) X(TIFFFlush) X(TIFFGetField) X(TIFFGetFieldDefaulted) \
    X(TIFFIsTiled) X(TIFFNumberOfDirectories) X(TIFFNumberOfStrips) X(TIFFOpenOptionsAlloc)            \
    X(TIFFOpenOptionsFree) X(TIFFOpenOptionsSetErrorHandlerExtR) X(TIFFOpenOptionsSetMaxSingleMemAlloc) \
    X(TIFFOpenOptionsSetWarningHandlerExtR) X(TIFFReadDirectory) X(TIFFReadScanline) X(TIFFScanlineSize) \
    X(TIFFSetDirectory) X(TIFFSetField) X(TIFFWriteDirectory) X(TIFFWriteRawStrip)

// png_jmpbuf() is a macro over png_set_longjmp_fn.
#define BRENNA_PNG_FUNCTIONS(X)                                                                         \
    X(png_create_info_struct) X(png_create_write_struct) X(png_destroy_write_struct) X(png_get_io_ptr)  \
    X(png_longjmp) X(png_set_IHDR) X(png_set_filter) X(png_set_longjmp_fn) X(png_set_pHYs)              \
    X(png_set_write_fn) X(png_write_end) X(png_write_info) X(png_write_row)

#define BRENNA_LIBRARY_FIELD(name) decltype(&::name) name = nullptr;
struct TiffLibrary {
    BRENNA_TIFF_FUNCTIONS(BRENNA_LIBRARY_FIELD)
};
struct PngLibrary {
    BRENNA_PNG_FUNCTIONS(BRENNA_LIBRARY_FIELD)
};
#undef BRENNA_LIBRARY_FIELD

// Loads the library the first time (later calls give the same answer) and
// returns its table, or nullptr with `why` set to "cannot load <soname>:
// <the loader's reason>" when the library or one of its functions is missing.
const TiffLibrary* load_tiff_library(std::string& why);
const PngLibrary* load_png_library(std::string& why);

// The table of a library that load_*_library has loaded: for the code that
// runs only after a successful load (the TIFF reader and writer, the PNG
// writer check it before their first call).
const TiffLibrary& libtiff();
const PngLibrary& libpng();

// The loader itself, for any library: opens `soname` and looks up `count`
// symbols by name into `into` (in the same order). false, with `why` as
// above, when the library or a symbol is missing; nothing is kept open then.
bool load_functions(const char* soname, const char* const* names, void** into, std::size_t count,
                    std::string& why);

}  // namespace brenna
