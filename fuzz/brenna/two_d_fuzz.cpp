// brenna's two-dimensional decoders (T.4 modified READ and T.6) with the page
// driver on any data, in either bit order, one page or all, a fixed width or
// (T.4) the width of the first line, damaged lines asked about or repaired,
// written as any kind of page file; and the page search and the decoder's
// own results on the same data, which must stay among the known ones. The
// pages are written into a folder of the target's own under /tmp, removed at
// the end.
//
// Input: two option bytes, then the fax data (no header).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "brenna.h"
#include "fuzz_pages.h"
#include "g3_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const common::Console* console = fuzz_pages::quiet_console();
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    if (console == nullptr || !fuzz_pages::take_option_bytes(data, size, {&a, &b})) return 0;

    brenna::Options options = fuzz_pages::page_options("fuzz_brenna_two_d", "fuzz.g4");
    options.header_size = 0;
    options.coding = (a & 1) != 0 ? brenna::Coding::t6 : brenna::Coding::t4_two_d;
    options.msb_first = (a & 2) != 0;
    options.ignore_illegal = (a & 4) != 0;  // otherwise the question is answered "n" at once
    options.gif = (a & 8) != 0;
    options.width_from_file = (a & 16) != 0;
    options.line_width = fuzz_pages::line_width(a >> 5);
    options.requested_page = static_cast<std::int16_t>(b & 3);
    options.repair = (b & 4) != 0;  // -r: damaged lines repaired, nothing asked
    fuzz_pages::choose_writer(options, b >> 3, options.gif, "fuzz_brenna_two_d");

    brenna::BufferSource source(data, size);
    fuzz_pages::check(brenna::convert(options, source, *console), 255);

    // The decoder alone: every result is a known one, and the data is used up.
    brenna::BufferSource again(data, size);
    brenna::DecoderState state;
    if (!brenna::decoder_open(state, again, brenna::DecoderSetup{options.coding, options.msb_first})) std::abort();
    std::vector<std::uint8_t> row(brenna::kRowBufferSize);
    const std::size_t most_calls = size * 8 + 16;
    std::size_t calls = 0;
    for (;; ++calls) {
        if (calls > most_calls) std::abort();  // every call moves on by a bit at least
        const brenna::LineResult r = brenna::decode_line(state, row.data(), options.line_width);
        if (r.pixels < 0 || r.pixels > options.line_width + 2 * brenna::kMaxLineWidth) std::abort();
        if (!r.is_line() && r.pixels > options.line_width) std::abort();
        if (r.status == brenna::LineStatus::end_of_data || r.status == brenna::LineStatus::out_of_window) break;
    }
    brenna::BufferSource pages(data, size);
    if (!brenna::decoder_open(state, pages, brenna::DecoderSetup{options.coding, options.msb_first})) std::abort();
    for (std::size_t n = 0; brenna::skip_page(state) == 0; ++n)
        if (n > size) std::abort();
    return 0;
}
