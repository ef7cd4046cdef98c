// What brenna's page-writing fuzz targets share: a folder of the target's
// own under /tmp for the pages, removed when the run ends; a console that
// discards what is said and answers no question; and the check that an
// outcome's status and failure agree.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "brenna.h"

namespace fuzz_pages {

// Made at the first call, as /tmp/<target>.XXXXXX.
inline const char* page_folder(const char* target) {
    static std::string name;
    static const char* folder = [target] {
        name = std::string("/tmp/") + target + ".XXXXXX";
        if (mkdtemp(name.data()) == nullptr) std::abort();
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

// A conversion ends with a status in range, non-zero exactly when it failed.
inline void check(const brenna::Result& outcome, int highest_status) {
    if (outcome.status < 0 || outcome.status > highest_status) std::abort();
    if ((outcome.failure != brenna::Failure::none) != (outcome.status != 0)) std::abort();
}

}  // namespace fuzz_pages
