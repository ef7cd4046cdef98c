// brenna's TIFF input on any file: libtiff reads the container and the
// codes, brenna writes every page (or one) in any of its output kinds,
// damaged lines asked about or repaired. The pages are
// written into a folder of the target's own under /tmp, removed at the end.
//
// Input: one option byte, then the TIFF file.
#include <cstdint>
#include <cstdio>
#include <string>

#include "brenna.h"
#include "fuzz_pages.h"
#include "tiff_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const common::Console* console = fuzz_pages::quiet_console();
    std::uint8_t a = 0;
    if (console == nullptr || !fuzz_pages::take_option_bytes(data, size, {&a})) return 0;

    brenna::Options options = fuzz_pages::page_options("fuzz_brenna_tiff", "fuzz.tif");
    options.gif = (a & 1) != 0;
    options.ignore_illegal = (a & 2) != 0;
    options.requested_page = static_cast<std::int16_t>((a >> 2) & 3);
    options.repair = (a & 16) != 0;  // -r: damaged lines repaired, nothing asked
    fuzz_pages::choose_writer(options, a >> 5, options.gif, "fuzz_brenna_tiff");

    brenna::MemoryInput input(data, size);
    fuzz_pages::check(brenna::convert_tiff(options, input, *console), 1);
    return 0;
}
