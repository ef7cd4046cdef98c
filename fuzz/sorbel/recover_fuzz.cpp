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
    // A real file, as the recovery reads one: it asks for the file's length.
    std::FILE* in = std::tmpfile();
    if (in == nullptr) return 0;
    if (std::fwrite(data, 1, size, in) != size || std::fflush(in) != 0 || std::fseek(in, 0, SEEK_SET) != 0) {
        std::fclose(in);
        return 0;
    }
    sorbel::Options options;
    options.input = "fuzz.kpk";
    options.output = "fuzz.fnt";
    options.recover = true;
    const sorbel::Result outcome = sorbel::recover_font_file(options, in, sink, sink);
    std::fclose(in);
    if (outcome.failure != sorbel::Failure::none && sorbel::failure_message(outcome).empty()) std::abort();
    return 0;
}
