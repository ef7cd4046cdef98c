#include "shared_libraries.h"

#include <dlfcn.h>

#include <cstring>
#include <type_traits>

namespace brenna {

bool load_functions(const char* soname, const char* const* names, void** into, std::size_t count,
                    std::string& why) {
    const auto refuse = [&](const char* reason) {
        why = std::string("cannot load ") + soname + ": " + (reason != nullptr ? reason : "unknown reason");
        return false;
    };
    dlerror();
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return refuse(dlerror());
    for (std::size_t i = 0; i < count; ++i) {
        dlerror();
        into[i] = dlsym(handle, names[i]);
        if (into[i] == nullptr) {
            const char* reason = dlerror();
            const std::string text = reason != nullptr ? reason : "no function " + std::string(names[i]);
            dlclose(handle);
            return refuse(text.c_str());
        }
    }
    // Kept open for the rest of the run.
    return true;
}

namespace {

// One loaded library: its table, filled once, and the answer of that load.
template <typename Table>
struct Loaded {
    Table table;
    bool ok = false;
    std::string why;
};

// Fills a table of function pointers from the names of its fields, which
// are the functions' own names. A pointer to a function and a void* have the
// same size and representation on every POSIX system (dlsym relies on it).
template <typename Table, std::size_t N>
Loaded<Table> load(const char* soname, const char* const (&names)[N]) {
    static_assert(sizeof(Table) == N * sizeof(void*), "one name for every field of the table");
    Loaded<Table> l;
    void* found[N] = {};
    l.ok = load_functions(soname, names, found, N, l.why);
    if (l.ok) std::memcpy(static_cast<void*>(&l.table), found, sizeof found);
    return l;
}

#define BRENNA_LIBRARY_NAME(name) #name,
constexpr const char* kTiffNames[] = {BRENNA_TIFF_FUNCTIONS(BRENNA_LIBRARY_NAME)};
constexpr const char* kPngNames[] = {BRENNA_PNG_FUNCTIONS(BRENNA_LIBRARY_NAME)};
#undef BRENNA_LIBRARY_NAME

static_assert(std::is_trivially_copyable_v<TiffLibrary> && std::is_trivially_copyable_v<PngLibrary>);

const Loaded<TiffLibrary>& tiff_loaded() {
    static const Loaded<TiffLibrary> loaded = load<TiffLibrary>(kTiffLibraryName, kTiffNames);
    return loaded;
}

const Loaded<PngLibrary>& png_loaded() {
    static const Loaded<PngLibrary> loaded = load<PngLibrary>(kPngLibraryName, kPngNames);
    return loaded;
}

}  // namespace

const TiffLibrary* load_tiff_library(std::string& why) {
    const auto& l = tiff_loaded();
    why = l.why;
    return l.ok ? &l.table : nullptr;
}

const PngLibrary* load_png_library(std::string& why) {
    const auto& l = png_loaded();
    why = l.why;
    return l.ok ? &l.table : nullptr;
}

const TiffLibrary& libtiff() { return tiff_loaded().table; }
const PngLibrary& libpng() { return png_loaded().table; }

}  // namespace brenna
