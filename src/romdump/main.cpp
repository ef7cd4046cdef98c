// romdump: no arguments. The font is named by ROMDUMP_FONT.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/console.h"
#include "font_source.h"
#include "romdump.h"

int main() {
    const std::string font = romdump::font_path(std::getenv(romdump::kFontVariable));
    // The font is read and checked before "kfont16" is touched.
    romdump::SourceLoad load = romdump::open_font_source(font);
    if (!load.source) {
        std::fprintf(stderr, "romdump: font %s: %s\n", font.c_str(), load.error.c_str());
        return 1;
    }

    romdump::Outcome outcome;
    {
        // A key pressed at a terminal is seen at once, without echo.
        common::RawConsole console;
        outcome = romdump::dump_font(*load.source, font, romdump::kOutputName, stdout, common::key_waiting);
    }
    if (outcome.failure == romdump::Failure::cannot_create) {
        std::fputs(romdump::kCannotOpenMessage, stderr);
        return 1;
    }
    if (outcome.failure != romdump::Failure::none) {
        std::fputs(romdump::failure_message(outcome, font, romdump::kOutputName).c_str(), stderr);
        return 1;
    }
    // The range lines are what ardith needs next: losing them is a failure too.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "romdump: cannot write the range lines: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
