// What brenna's page-writing fuzz targets share: the option bytes taken off
// the input; a folder of the target's own under /tmp for the pages, removed
// when the run ends; a console that discards what is said and answers no
// question; the widths and the writers the option bits choose; and the
// check that an outcome's status and failure agree.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "brenna.h"

namespace fuzz_pages {

// The input's first bytes, one for each of `options`, taken off its front;
// false (and nothing taken) when the input is shorter.
inline bool take_option_bytes(const std::uint8_t*& data, std::size_t& size,
                              std::initializer_list<std::uint8_t*> options) {
    if (size < options.size()) return false;
    for (std::uint8_t* option : options) *option = *data++;
    size -= options.size();
    return true;
}

// Made at the first call, as /tmp/<target>.XXXXXX, and given with a "/"
// after it: -d puts no "/" after a folder name that ends in a digit, so
// without it the pages would land beside the folder, in /tmp itself.
inline const char* page_folder(const char* target) {
    static std::string name;
    static const char* folder = [target] {
        name = std::string("/tmp/") + target + ".XXXXXX";
        if (mkdtemp(name.data()) == nullptr) std::abort();
        name += '/';
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(name, ignored);
        });
        return name.c_str();
    }();
    return folder;
}

// Null when /dev/null cannot be opened.
inline const common::Console* quiet_console() {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    static std::FILE* no_answers = std::fopen("/dev/null", "r");
    static const common::Console console{sink, sink, no_answers};
    return sink != nullptr && no_answers != nullptr ? &console : nullptr;
}

// The options of a run on `fax_file` that writes its pages into the
// target's own folder.
inline brenna::Options page_options(const char* target, const char* fax_file) {
    brenna::Options options;
    options.output_dir = page_folder(target);
    options.fax_file = fax_file;
    return options;
}

// Three option bits choose a line width: the five standard ones, two narrow
// ones and the widest.
inline std::int16_t line_width(unsigned bits) {
    static const std::int16_t widths[] = {1728, 2048, 2432, 1216, 864, 8, 1, 16000};
    return widths[bits & 7];
}

// Three option bits choose what the pages are written as: 0 PBM (GIF when
// gif is set), 1 PNG, 2 TIFF, 3 PDF, 4 PBM or GIF named by -o=, 5 PNG named
// by -o=, 6 TIFF in the one file -o= names, 7 PBM or GIF with -S on data of
// 98 lines an inch. The folder is the target's own.
inline void choose_writer(brenna::Options& options, unsigned bits, bool gif, const char* target) {
    static const brenna::OutputKind kinds[] = {brenna::OutputKind::pbm, brenna::OutputKind::png,
                                               brenna::OutputKind::tiff, brenna::OutputKind::pdf,
                                               brenna::OutputKind::pbm, brenna::OutputKind::png,
                                               brenna::OutputKind::tiff, brenna::OutputKind::pbm};
    bits &= 7;
    options.kind = kinds[bits];
    if (options.kind == brenna::OutputKind::pbm && gif) options.kind = brenna::OutputKind::gif;
    options.gif = options.kind == brenna::OutputKind::gif;
    const std::string folder = page_folder(target);
    if (bits == 4 || bits == 5) {
        options.output_dir.clear();
        options.output_template = folder + "page%03d";
    } else if (bits == 6) {
        options.output_dir.clear();
        options.output_template = folder + "all.tif";
    } else if (bits == 7) {
        options.stretch = true;
        options.raw_lines_per_inch = 98;
    }
}

// A conversion ends with a status in range, non-zero exactly when it failed.
inline void check(const brenna::Result& outcome, int highest_status) {
    if (outcome.status < 0 || outcome.status > highest_status) std::abort();
    if ((outcome.failure != brenna::Failure::none) != (outcome.status != 0)) std::abort();
}

}  // namespace fuzz_pages
