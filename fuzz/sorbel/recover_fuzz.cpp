// sorbel's recovery direction on any file: the header, the directory of
// either format and every packet kind (raw, unpadded bitmap, run-length,
// expanded), into a bitmap font file that is thrown away.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "sorbel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::FILE* sink = std::fopen("/dev/null", "wb");
    if (sink == nullptr || size == 0) return 0;
    std::FILE* in = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (in == nullptr) return 0;
    sorbel::Options options;
    options.input = "fuzz.kpk";
    options.output = "fuzz.fnt";
    options.recover = true;
    const sorbel::Outcome outcome = sorbel::recover_font_file(options, in, sink, sink);
    std::fclose(in);
    if (outcome.failure != sorbel::Failure::none && sorbel::failure_message(outcome).empty()) std::abort();
    return 0;
}
