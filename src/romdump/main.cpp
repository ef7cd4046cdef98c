// romdump: no arguments. The font is named by ROMDUMP_FONT; ROMDUMP_SIZE
// gives the cell size of an outline font, ROMDUMP_FACE the face of a
// collection.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>

#include "common/console.h"
#include "font_source.h"
#include "outline_source.h"
#include "romdump.h"

int main() {
    const std::string font = romdump::font_path(std::getenv(romdump::kFontVariable));
    romdump::SourceSettings settings;
    const char* size_text = std::getenv(romdump::kSizeVariable);
    const std::optional<long> size = romdump::parse_setting(size_text, romdump::kCellDots);
    if (!size || *size < romdump::kMinCellDots || *size > romdump::kMaxCellDots) {
        std::fprintf(stderr, "romdump: %s=%s: the cell size must be %d to %d dots\n", romdump::kSizeVariable,
                     size_text, romdump::kMinCellDots, romdump::kMaxCellDots);
        return 1;
    }
    settings.cell_dots = static_cast<int>(*size);
    const char* face_text = std::getenv(romdump::kFaceVariable);
    const std::optional<long> face = romdump::parse_setting(face_text, 0);
    if (!face) {
        std::fprintf(stderr, "romdump: %s=%s: the face must be a number from 0 on\n", romdump::kFaceVariable,
                     face_text);
        return 1;
    }
    settings.face = *face;
    const std::string output = romdump::output_name(settings.cell_dots);

    // The font is read and checked before the output is touched.
    romdump::SourceLoad load = romdump::open_font_source(font, settings);
    if (!load.source) {
        std::fprintf(stderr, "romdump: font %s: %s\n", font.c_str(), load.error.c_str());
        return 1;
    }

    // A key pressed at the terminal is seen at once, without echo. A run in
    // the background leaves the terminal alone (setting it would stop the
    // job), and what is typed there meanwhile belongs to the foreground.
    const bool terminal = isatty(STDIN_FILENO) != 0;
    auto in_foreground = [] { return tcgetpgrp(STDIN_FILENO) == getpgrp(); };
    const std::function<bool()> key_waiting = [&] {
        if (terminal && !in_foreground()) return false;
        return common::key_waiting();
    };
    romdump::Outcome outcome;
    {
        std::optional<common::RawConsole> console;
        if (terminal && in_foreground()) console.emplace();
        outcome = romdump::dump_font(*load.source, font, output, stdout, key_waiting);
    }
    if (outcome.failure == romdump::Failure::cannot_create) {
        std::fputs(romdump::kCannotOpenMessage, stderr);
        return 1;
    }
    if (outcome.failure != romdump::Failure::none) {
        std::fputs(romdump::failure_message(outcome, font, output).c_str(), stderr);
        return 1;
    }
    // The range lines are what ardith needs next: losing them is a failure too.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "romdump: cannot write the range lines: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
