// brenna's TIFF input on any file: libtiff reads the container and the
// codes, brenna writes every page (or one) in PBM or GIF. The pages are
// written into a folder of the target's own under /tmp, removed at the end.
//
// Input: one option byte, then the TIFF file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "brenna.h"
#include "tiff_input.h"

namespace {

char folder_name[] = "/tmp/fuzz_brenna_tiff.XXXXXX";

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
    if (sink == nullptr || no_answers == nullptr || size < 1) return 0;
    const std::uint8_t a = data[0];
    data += 1;
    size -= 1;

    brenna::Options options;
    options.output_dir = page_folder();
    options.fax_file = "fuzz.tif";
    options.gif = (a & 1) != 0;
    options.ignore_illegal = (a & 2) != 0;
    options.requested_page = static_cast<std::int16_t>((a >> 2) & 3);

    brenna::MemoryInput input(data, size);
    const common::Console console{sink, sink, no_answers};
    const brenna::Result outcome = brenna::convert_tiff(options, input, console);
    if (outcome.status < 0 || outcome.status > 1) std::abort();
    if ((outcome.failure != brenna::Failure::none) != (outcome.status != 0)) std::abort();
    return 0;
}
