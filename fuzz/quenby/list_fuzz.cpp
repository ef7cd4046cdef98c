// quenby's lister on any file: it looks at nothing outside the data and
// stops at the first field or chunk that points beyond it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config_file.h"
#include "listing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const quenby::Listing listing = quenby::list_configuration(bytes);
    if (listing.data_size > quenby::kImageSize || listing.data_size > size) std::abort();
    return 0;
}
