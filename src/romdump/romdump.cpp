#include "romdump.h"

#include <cerrno>
#include <cstring>

#include "common/files.h"

namespace romdump {

const char kOutputName[] = "kfont16";
const char kDefaultFont[] = "/usr/share/fonts/X11/misc/j78-16.pcf.gz";
const char kFontVariable[] = "ROMDUMP_FONT";
const char kSizeVariable[] = "ROMDUMP_SIZE";
const char kFaceVariable[] = "ROMDUMP_FACE";
const char kCannotOpenMessage[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82"
    "\xF1\x81\x44\n";

std::string font_path(const char* variable_value) {
    if (variable_value == nullptr || *variable_value == '\0') return kDefaultFont;
    return variable_value;
}

std::string output_name(int cell_dots) {
    return cell_dots == kCellDots ? std::string(kOutputName) : "kfont" + std::to_string(cell_dots);
}

std::optional<long> parse_setting(const char* variable_value, long fallback) {
    if (variable_value == nullptr || *variable_value == '\0') return fallback;
    long value = 0;
    int digits = 0;
    for (const char* p = variable_value; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || ++digits > 9) return std::nullopt;
        value = value * 10 + (*p - '0');
    }
    return value;
}

bool dump_range(Walk& walk, const fontfile::JisRange& range) {
    std::fprintf(walk.progress, "%u %u %u \n", unsigned{walk.glyph_counter}, unsigned{range.start},
                 unsigned{range.end});
    for (std::uint16_t code = range.start; code <= range.end; code = fontfile::next_jis_code(code)) {
        walk.source.read_record(code, walk.record.data());
        std::fwrite(walk.record.data(), 1, walk.record.size(), walk.file);
        ++walk.glyph_counter;
        // A key waiting ends the walk here; it stays unread.
        if (walk.key_waiting()) return false;
    }
    return true;
}

Outcome dump_font(GlyphSource& source, const std::string& font, const std::string& output, std::FILE* progress,
                  const std::function<bool()>& key_waiting) {
    Outcome outcome;
    // The font has been read whole, but replacing it would lose it.
    if (common::same_file(font, output)) {
        outcome.failure = Failure::font_is_output;
        return outcome;
    }
    common::File file = common::open_file(output, "wb");
    if (!file) {
        outcome.failure = Failure::cannot_create;
        return outcome;
    }
    // Records of large cells go out in large writes.
    std::setvbuf(file.get(), nullptr, _IOFBF, 1u << 16);
    Walk walk{source, file.get(), progress, key_waiting, 0, std::vector<std::uint8_t>(source.record_bytes())};
    for (const fontfile::JisRange& range : fontfile::kAssignedRanges) {
        if (!dump_range(walk, range)) {
            outcome.stopped_by_key = true;
            break;
        }
    }
    outcome.records = walk.glyph_counter;
    errno = 0;
    if (!common::close_file(file)) {
        outcome.failure = Failure::write_failed;
        outcome.error_number = errno;
    }
    return outcome;
}

std::string failure_message(const Outcome& outcome, const std::string& font, const std::string& output) {
    switch (outcome.failure) {
        case Failure::none:
        case Failure::cannot_create: return {};
        case Failure::font_is_output:
            return "romdump: the font " + font + " is the output file " + output + "; it is left as it is\n";
        case Failure::write_failed: {
            std::string message = "romdump: cannot write " + output;
            if (outcome.error_number != 0) message += std::string(": ") + std::strerror(outcome.error_number);
            return message + "\n";
        }
    }
    return {};
}

}  // namespace romdump
