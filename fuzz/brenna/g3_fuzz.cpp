// brenna's G3 decoder with the page driver on any fax data, in PBM, GIF,
// PNG, TIFF or PDF, named by -d or by -o=, stretched or not, every page or
// one, a fixed width or the width of the first line, either bit order,
// damaged lines asked about or repaired. The pages are written into a folder
// of the target's own under /tmp, removed at the end.
//
// Input: two option bytes, then the fax data (its header included).
#include <cstdint>
#include <cstdio>
#include <string>

#include "brenna.h"
#include "fuzz_pages.h"
#include "g3_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const common::Console* console = fuzz_pages::quiet_console();
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    if (console == nullptr || !fuzz_pages::take_option_bytes(data, size, {&a, &b})) return 0;

    brenna::Options options = fuzz_pages::page_options("fuzz_brenna_g3", "fuzz.g3");
    options.gif = (a & 1) != 0;
    options.ignore_illegal = (a & 2) != 0;  // otherwise the question is answered "n" at once
    options.width_from_file = (a & 4) != 0;
    options.standard_widths_only = (a & 8) != 0;
    options.header_size = (a & 16) != 0 ? 0 : 16;
    options.line_width = fuzz_pages::line_width(a >> 5);
    options.requested_page = static_cast<std::int16_t>(b & 3);
    options.repair = (b & 4) != 0;  // -r: damaged lines repaired, nothing asked
    fuzz_pages::choose_writer(options, b >> 3, options.gif, "fuzz_brenna_g3");
    options.msb_first = (b & 64) != 0;

    brenna::BufferSource source(data, size);
    fuzz_pages::check(brenna::convert(options, source, *console), 255);
    return 0;
}
