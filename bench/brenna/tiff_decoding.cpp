// Converts a TIFF file to PBM pages twice over, the image codes decoded once
// by brenna's own decoder and once by libtiff, and prints the best time of
// each (the container is libtiff's both times).
// Usage: tiff_decoding <file.tif> <out_dir> [runs]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "brenna.h"
#include "pbm_writer.h"
#include "tiff_input.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
    brenna::Options options;
    options.ignore_illegal = true;
    options.fax_file = argv[1];
    options.output_dir = std::string(argv[2]) + "/";
    std::FILE* sink = std::fopen("/dev/null", "w");
    const common::Console console{sink, stderr, stdin};
    for (auto decoding : {brenna::TiffDecoding::own, brenna::TiffDecoding::libtiff}) {
        double best = 1e9;
        for (int r = 0; r < runs; ++r) {
            std::FILE* f = std::fopen(argv[1], "rb");
            if (f == nullptr) return 1;
            brenna::FileInput input(f);
            brenna::PbmWriter writer(options.fax_file);
            const auto t0 = std::chrono::steady_clock::now();
            const brenna::Result o =
                brenna::convert_tiff(options, input, console, writer, decoding);
            const auto t1 = std::chrono::steady_clock::now();
            std::fclose(f);
            if (o.status != 0) {
                std::fprintf(stderr, "%s", o.message.c_str());
                return 1;
            }
            best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
        }
        std::printf("%s %.3f\n", decoding == brenna::TiffDecoding::own ? "own" : "libtiff", best);
    }
    return 0;
}
