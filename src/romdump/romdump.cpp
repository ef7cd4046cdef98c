#include "romdump.h"

#include <cerrno>
#include <cstring>

#include "common/files.h"
#include "font_source.h"
#include "key_stop.h"

namespace romdump {

const char kOutputName[] = "kfont16";
const char kDefaultFont[] = "/usr/share/fonts/X11/misc/j78-16.pcf.gz";
const char kFontVariable[] = "ROMDUMP_FONT";
const char kSizeVariable[] = "ROMDUMP_SIZE";
const char kFaceVariable[] = "ROMDUMP_FACE";
const char kCannotOpenMessage[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82"
    "\xF1\x81\x44\n";

namespace {

const char kHelpText[] =
    "Usage: romdump\n"
    "Writes the dot patterns of the 6802 characters of JIS C 6226-1978, taken\n"
    "from a font file, to kfont16 (kfontN for a cell of N dots) in the current\n"
    "folder, and prints for each of the twelve code ranges the line (glyph\n"
    "counter, first code, last code) that makes ardith place its glyphs.\n"
    "A key pressed while it runs stops it; the records made so far are kept.\n"
    "\n"
    "Environment:\n"
    "  ROMDUMP_FONT  the font file: BDF or PCF (gzip-compressed or not), or\n"
    "                TrueType/OpenType (and collections); unset or empty:\n"
    "                /usr/share/fonts/X11/misc/j78-16.pcf.gz\n"
    "  ROMDUMP_SIZE  the cell size N in dots, 1 to 400; unset or empty: 16.\n"
    "                A bitmap font's glyphs must fit the N by N cell\n"
    "  ROMDUMP_FACE  the face of a font collection, from 0; unset or empty: 0\n"
    "\n"
    "  --help        this text\n"
    "  --version     the version\n";

// A whole number from an environment variable: unset or empty gives
// `fallback`; anything but decimal digits (at most 9 of them) gives nothing.
std::optional<long> parse_setting(const std::optional<std::string>& value, long fallback) {
    if (!value || value->empty()) return fallback;
    long number = 0;
    int digits = 0;
    for (char c : *value) {
        if (c < '0' || c > '9' || ++digits > 9) return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

common::Outcome refuse(std::string message) { return {1, std::move(message), common::Stream::err}; }

}  // namespace

const common::ProgramInfo kProgram{"romdump",
                                   "romdump 1.0, for POSIX systems\n",
                                   kHelpText,
                                   nullptr,
                                   {kFontVariable, kSizeVariable, kFaceVariable}};

common::Parsed<Options> parse_command_line(const common::CommandLine& command_line) {
    using Parsed = common::Parsed<Options>;
    Options o;
    const std::optional<std::string> font = command_line.variable(kFontVariable);
    if (font && !font->empty()) o.font = *font;
    const std::optional<std::string> size_text = command_line.variable(kSizeVariable);
    const std::optional<long> size = parse_setting(size_text, kCellDots);
    if (!size || *size < kMinCellDots || *size > kMaxCellDots)
        return Parsed::end_with(refuse(std::string("romdump: ") + kSizeVariable + "=" + size_text.value_or("") +
                                       ": the cell size must be " + std::to_string(kMinCellDots) + " to " +
                                       std::to_string(kMaxCellDots) + " dots\n"));
    o.cell_dots = static_cast<int>(*size);
    const std::optional<std::string> face_text = command_line.variable(kFaceVariable);
    const std::optional<long> face = parse_setting(face_text, 0);
    if (!face)
        return Parsed::end_with(refuse(std::string("romdump: ") + kFaceVariable + "=" + face_text.value_or("") +
                                       ": the face must be a number from 0 on\n"));
    o.face = *face;
    return Parsed::run_with(o);
}

std::string output_name(int cell_dots) {
    return cell_dots == kCellDots ? std::string(kOutputName) : "kfont" + std::to_string(cell_dots);
}

bool dump_range(Walk& walk, const fontfile::JisRange& range) {
    std::fprintf(walk.progress, "%u %u %u \n", unsigned{walk.glyph_counter}, unsigned{range.start},
                 unsigned{range.end});
    for (std::uint16_t code = range.start; code <= range.end; code = fontfile::next_jis_code(code)) {
        walk.source.read_record(code, walk.record.data());
        // The walk goes on past a failed write, as it always did; the
        // failure is reported when the file is closed, with its reason.
        errno = 0;
        if (std::fwrite(walk.record.data(), 1, walk.record.size(), walk.file) != walk.record.size() &&
            walk.write_error == 0)
            walk.write_error = errno;
        ++walk.glyph_counter;
        // A key waiting ends the walk here; it stays unread.
        if (walk.key_waiting()) return false;
    }
    return true;
}

Result dump_font(GlyphSource& source, const std::string& font, const std::string& output, std::FILE* progress,
                 const std::function<bool()>& key_waiting) {
    Result result;
    // The font has been read whole, but replacing it would lose it.
    if (common::same_file(font, output)) {
        result.failure = Failure::font_is_output;
        return result;
    }
    common::ReplacingOutput file;
    if (!file.open(output)) {
        result.failure = Failure::cannot_create;
        return result;
    }
    // Records of large cells go out in large writes.
    std::setvbuf(file.file(), nullptr, _IOFBF, 1u << 16);
    Walk walk{source, file.file(), progress, key_waiting, 0, std::vector<std::uint8_t>(source.record_bytes())};
    for (const fontfile::JisRange& range : fontfile::kAssignedRanges) {
        if (!dump_range(walk, range)) {
            result.stopped_by_key = true;
            break;
        }
    }
    result.records = walk.glyph_counter;
    // A key stop keeps the records made so far: they go in place too.
    errno = 0;
    if (!file.commit()) {
        result.failure = Failure::write_failed;
        result.error_number = walk.write_error != 0 ? walk.write_error : errno;
    }
    return result;
}

std::string failure_message(const Result& result, const std::string& font, const std::string& output) {
    switch (result.failure) {
        case Failure::none: return {};
        case Failure::cannot_create: return kCannotOpenMessage;
        case Failure::font_is_output:
            return "romdump: the font " + font + " is the output file " + output + "; it is left as it is\n";
        case Failure::write_failed: {
            std::string message = "romdump: cannot write " + output;
            if (result.error_number != 0) message += std::string(": ") + std::strerror(result.error_number);
            return message + "\n";
        }
    }
    return {};
}

common::Outcome run(const Options& options, const common::Console& console) {
    // The font is read and checked before the output is touched.
    SourceSettings settings;
    settings.cell_dots = options.cell_dots;
    settings.face = options.face;
    SourceLoad load = open_font_source(options.font, settings);
    if (!load.source) return refuse("romdump: font " + options.font + ": " + load.error + "\n");

    const std::string output = output_name(options.cell_dots);
    Result result;
    {
        const KeyStop keys(console);
        const std::function<bool()> key_waiting = [&keys] { return keys.key_waiting(); };
        result = dump_font(*load.source, options.font, output, console.out, key_waiting);
    }
    if (result.failure != Failure::none) return refuse(failure_message(result, options.font, output));

    // What a whole run leaves out is said once, after the range lines.
    std::string report;
    if (!result.stopped_by_key) {
        const int total = fontfile::kAssignedGlyphCount;
        if (const int missing = load.source->missing_codes(); missing > 0)
            report += "romdump: the font has no glyph for " + std::to_string(missing) + " of the " +
                      std::to_string(total) + " codes; their records are blank\n";
        if (const int cut = load.source->cut_glyphs(); cut > 0)
            report += "romdump: " + std::to_string(cut) + " of the " + std::to_string(total) +
                      " glyphs lose dots at the edges of the " + std::to_string(options.cell_dots) + "-dot cell\n";
    }
    return {0, report, common::Stream::err};
}

}  // namespace romdump
