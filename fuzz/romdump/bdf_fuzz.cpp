// romdump's BDF reader on any text, then the check of the font as a source
// of 16 by 16 patterns and, when it passes, every pattern of the walk.
#include "bdf_reader.h"
#include "font_check.h"
#include "pcf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_romdump::check_load(romdump::parse_bdf(common::ByteView{data, size}), "BDF");
    return 0;
}
