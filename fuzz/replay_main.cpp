// Runs a fuzz target once on every file under the folders named on the
// command line (its corpus and the regression cases beside it), so that
// ordinary builds, the sanitizer build above all, replay what the fuzzer
// found. A crash or a sanitizer report ends the run; a clean run prints how
// many inputs it replayed and the slowest of them with its time (a figure to
// read, in a release build above all: nothing here fails on it).
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const fs::path root = argv[i];
        if (fs::is_regular_file(root)) {
            files.push_back(root);
            continue;
        }
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_regular_file()) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    double slowest = 0;
    const fs::path* slowest_file = &files.front();
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto start = std::chrono::steady_clock::now();
        LLVMFuzzerTestOneInput(data.data(), data.size());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (took.count() >= slowest) {
            slowest = took.count();
            slowest_file = &file;
        }
    }
    std::printf("replayed %zu inputs; slowest %.3f s: %s\n", files.size(), slowest, slowest_file->c_str());
    return 0;
}
