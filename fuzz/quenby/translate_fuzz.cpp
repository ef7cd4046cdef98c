// quenby's translator on any description. A description it accepts gives a
// configuration file of at most 7000 bytes that the lister reads through
// without a fault. (The listing is no exact inverse: a printable "\" or a
// blank of a sequence is listed as it is, and reads back otherwise.)
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config_file.h"
#include "description.h"
#include "listing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const quenby::Translation t = quenby::translate(text);
    if (!t.ok) {
        if (t.messages.empty()) std::abort();
        return 0;
    }
    if (t.image.size() < quenby::kHeaderSize || t.image.size() > quenby::kImageSize) std::abort();
    const std::string_view image(reinterpret_cast<const char*>(t.image.data()), t.image.size());
    const quenby::Listing listing = quenby::list_configuration(image);
    if (listing.failure != quenby::ListingFailure::none) std::abort();
    return 0;
}
