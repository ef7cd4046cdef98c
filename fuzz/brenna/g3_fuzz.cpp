// brenna's G3 decoder with the page driver on any fax data, in PBM or GIF,
// every page or one, a fixed width or the width of the first line. The
// pages are written into a folder of the target's own under /tmp, removed
// at the end.
//
// Input: two option bytes, then the fax data (its header included).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "brenna.h"
#include "g3_decoder.h"

namespace {

// Made at the first input; the pages go with it when the run ends.
char folder_name[] = "/tmp/fuzz_brenna_g3.XXXXXX";

const char* page_folder() {
    static const char* folder = [] {
        const char* made = mkdtemp(folder_name);
        if (made == nullptr) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder_name, ignored);
        });
        return made;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    static std::FILE* no_answers = std::fopen("/dev/null", "r");
    if (sink == nullptr || no_answers == nullptr || size < 2) return 0;
    const std::uint8_t a = data[0];
    const std::uint8_t b = data[1];
    data += 2;
    size -= 2;

    brenna::Options options;
    options.output_dir = page_folder();
    options.fax_file = "fuzz.g3";
    options.gif = (a & 1) != 0;
    options.ignore_illegal = (a & 2) != 0;  // otherwise the question is answered "n" at once
    options.width_from_file = (a & 4) != 0;
    options.standard_widths_only = (a & 8) != 0;
    options.header_size = (a & 16) != 0 ? 0 : 16;
    static const std::int16_t widths[] = {1728, 2048, 2432, 1216, 864, 8, 1, 16000};
    options.line_width = widths[(a >> 5) & 7];
    options.requested_page = static_cast<std::int16_t>(b & 3);

    brenna::BufferSource source(data, size);
    const common::Console console{sink, sink, no_answers};
    const brenna::Result outcome = brenna::convert(options, source, console);
    if (outcome.status < 0 || outcome.status > 255) std::abort();
    if ((outcome.failure != brenna::Failure::none) != (outcome.status != 0)) std::abort();
    return 0;
}
