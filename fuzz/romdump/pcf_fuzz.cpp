// romdump's PCF reader (any byte order, bit order, padding and scan unit),
// through the format test and the gzip inflation that real fonts need, then
// the check of the font as a source of 16 by 16 patterns.
#include "bdf_reader.h"
#include "font_check.h"
#include "pcf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const common::ByteView bytes{data, size};
    fuzz_romdump::check_load(romdump::parse_pcf(bytes), "PCF");
    // The gzip road and the format test; a gzip header makes the rest of the
    // input deflate data.
    fuzz_romdump::check_load(romdump::parse_font(bytes), nullptr);
    return 0;
}
