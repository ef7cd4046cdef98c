/*
 * Turns a font into a file of fixed-size dot records, walking the codes of a JIS edition in range
 * order. parse_command_line boils the argument and environment down to Options; run opens the font
 * from them, then hands the source to dump_font, which calls dump_range for each range. A single
 * Walk goes through all ranges, so its glyph counter keeps rising and its RecordBlock may hold
 * records of several ranges at once. Output takes its final name only at commit, which must come
 * after the last partly filled block is written. Failures travel back as a Failure value and
 * become text through kFailures.
 */
#include "romdump.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "common/files.h"
#include "font_source.h"
#include "font_text.h"
#include "key_stop.h"

namespace romdump {

const char kOutputName[] = "kfont16";
const char kDefaultFont[] = "/usr/share/fonts/X11/misc/j78-16.pcf.gz";
const char kFontVariable[] = "ROMDUMP_FONT";
const char kSizeVariable[] = "ROMDUMP_SIZE";
const char kFaceVariable[] = "ROMDUMP_FACE";
const char kEditionVariable[] = "ROMDUMP_JIS";
const char kCannotOpenMessage[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82"
    "\xF1\x81\x44\n";

namespace {

// The size of the blocks of records written at once.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

// The default path, the size limits and the glyph counts stand here as plain text, so a change to
// kDefaultFont or to the cell limits has to be repeated by hand.
const char kHelpText[] =
    "Usage: romdump [font_file]\n"
    "Writes the dot patterns of the characters of a JIS kanji code edition,\n"
    "taken from a font file, to kfont16 (kfontN for a cell of N dots) in the\n"
    "current folder, and prints for each code range the line (glyph counter,\n"
    "first code, last code) that makes ardith place its glyphs.\n"
    "A key pressed while it runs stops it; the records made so far are kept.\n"
    "\n"
    "  font_file     the font file, in place of ROMDUMP_FONT\n"
    "\n"
    "Environment:\n"
    "  ROMDUMP_FONT  the font file: BDF or PCF (gzip-compressed or not), or\n"
    "                TrueType/OpenType (and collections); unset or empty:\n"
    "                /usr/share/fonts/X11/misc/j78-16.pcf.gz\n"
    "  ROMDUMP_SIZE  the cell size N in dots, 1 to 400; unset or empty: 16.\n"
    "                A bitmap font's glyphs must fit the N by N cell\n"
    "  ROMDUMP_FACE  the face of a font collection, from 0; unset or empty: 0\n"
    "  ROMDUMP_JIS   the edition: 1978 (JIS C 6226-1978, 6802 characters in\n"
    "                12 ranges), 1983 (JIS X 0208-1983, 6877 in 19 ranges) or\n"
    "                1990 (JIS X 0208-1990, 6879); unset or empty: 1978\n"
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
        // Signs, spaces and a tenth digit are refused, so the result is never negative and at most
        // 999999999, which fits a 32-bit long. Leading zeros count as digits but do no harm: "016"
        // gives 16.
        if (c < '0' || c > '9' || ++digits > 9) return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

// True when the path names something that is not a folder.
bool names_a_file(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a folder is refused as well; a path that cannot be examined
    // counts as no file.
    return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

// One row for each Failure except none. The order of %1 and %2 must match the words passed by
// parse_command_line, failure_outcome and run. The write_failed row has no separator before %2,
// because failure_outcome puts the colon into the reason.
const common::FailureTable<Failure, 8> kFailures{{{
    {Failure::usage, {1, common::Stream::err, kHelpText}},
    {Failure::bad_size, {1, common::Stream::err, "romdump: %1=%2: the cell size must be 1 to 400 dots\n"}},
    {Failure::bad_face, {1, common::Stream::err, "romdump: %1=%2: the face must be a number from 0 on\n"}},
    {Failure::bad_edition, {1, common::Stream::err, "romdump: %1=%2: the edition must be 1978, 1983 or 1990\n"}},
    {Failure::bad_font, {1, common::Stream::err, "romdump: font %1: %2\n"}},
    {Failure::cannot_create, {1, common::Stream::err, kCannotOpenMessage}},
    {Failure::font_is_output,
     {1, common::Stream::err, "romdump: the font %1 is the output file %2; it is left as it is\n"}},
    {Failure::write_failed, {1, common::Stream::err, "romdump: cannot write %1%2\n"}},
}}};

const common::ProgramInfo kProgram{"romdump",
                                   "romdump 1.0, for POSIX systems\n",
                                   kHelpText,
                                   nullptr,
                                   {kFontVariable, kSizeVariable, kFaceVariable, kEditionVariable}};

common::Parsed<Options> parse_command_line(const common::CommandLine& command_line) {
    using Parsed = common::Parsed<Options>;
    const auto fail = [](Failure f, std::initializer_list<std::string_view> words) {
        return Parsed::end_with(common::outcome_of(kFailures[f], words));
    };
    Options o;
    // One argument may name the font; anything else is no command line of
    // romdump's.
    if (command_line.args.size() > 1) return fail(Failure::usage, {});
    if (command_line.args.size() == 1) {
        const std::string& arg = command_line.args[0];
        // An empty argument gets past the first test, since arg[0] of an empty string is the null
        // character, and is then refused by names_a_file. A font whose name begins with a dash can
        // be given as "./-name".
        if (arg[0] == '-' || !names_a_file(arg)) return fail(Failure::usage, {});
        o.font = arg;
    } else if (const std::optional<std::string> font = command_line.variable(kFontVariable); font && !font->empty()) {
        // Reached only without an argument, so an argument wins over the variable. This path is
        // not tested here; open_font_source is the first to judge it.
        o.font = *font;
    }
    const std::optional<std::string> size_text = command_line.variable(kSizeVariable);
    const std::optional<long> size = parse_setting(size_text, kCellDots);
    // The empty optional must be tested first, as *size needs a value. "24x" fails in
    // parse_setting, while 401 parses and is stopped by the limit.
    if (!size || *size < kMinCellDots || *size > kMaxCellDots)
        return fail(Failure::bad_size, {kSizeVariable, size_text.value_or("")});
    o.cell_dots = static_cast<int>(*size);
    const std::optional<std::string> face_text = command_line.variable(kFaceVariable);
    const std::optional<long> face = parse_setting(face_text, 0);
    // No upper limit is applied, since the number of faces depends on the font, which is not open
    // yet.
    if (!face) return fail(Failure::bad_face, {kFaceVariable, face_text.value_or("")});
    o.face = *face;
    const std::optional<std::string> edition_text = command_line.variable(kEditionVariable);
    const std::string edition = edition_text.value_or("");
    // Compared as text, not as a number: "01978" is refused, though a size of "016" is accepted.
    if (edition.empty() || edition == "1978") {
        o.edition = fontfile::JisEdition::jis1978;
    } else if (edition == "1983") {
        o.edition = fontfile::JisEdition::jis1983;
    } else if (edition == "1990") {
        o.edition = fontfile::JisEdition::jis1990;
    } else {
        return fail(Failure::bad_edition, {kEditionVariable, edition});
    }
    return Parsed::run_with(o);
}

std::string output_name(int cell_dots) {
    return cell_dots == kCellDots ? std::string(kOutputName) : "kfont" + std::to_string(cell_dots);
}

// record_bytes must not be 0, as it divides. Records of 32 bytes give 1048576 / 32 = 32768 to a
// block; a record larger than the block size still gets room for one. bytes_ is sized from
// records_, so records_ must stay declared before it in the class.
RecordBlock::RecordBlock(std::FILE* file, std::size_t record_bytes)
    : file_(file), record_bytes_(record_bytes), records_(std::max<std::size_t>(1, kBlockBytes / record_bytes)),
      bytes_(records_ * record_bytes) {}

void RecordBlock::write() {
    const std::size_t size = filled_ * record_bytes_;
    // Reset before the write, so next() starts again at the front and a block that failed is not
    // sent twice.
    filled_ = 0;
    // dump_font makes a last call whatever is left; nothing is when the final record has just
    // filled a block.
    if (size == 0) return;
    // The walk goes on past a failed write, as it always did; the failure is
    // reported when the file is closed, with its reason.
    errno = 0;
    // Only the first error is kept, since later failures may merely follow from it.
    if (std::fwrite(bytes_.data(), 1, size, file_) != size && write_error_ == 0) write_error_ = errno;
}

RangeEnd dump_range(Walk& walk, const fontfile::JisRange& range) {
    // The counter is printed before the range adds to it: after a first range of 94 codes, the
    // second line starts with 94. Codes appear in decimal, 0x2121 as 8481.
    std::fprintf(walk.progress, "%u %u %u \n", unsigned{walk.glyph_counter}, unsigned{range.start},
                 unsigned{range.end});
    for (std::uint16_t code = range.start; code <= range.end; code = fontfile::next_jis_code(code)) {
        // The record is made in place in the block. On failure made() is not called, so neither
        // the block nor the counter includes the broken record. next() has to be asked anew each
        // time, because made() may have emptied the block.
        walk.problem = walk.source.read_record(code, walk.block.next());
        if (!walk.problem.empty()) return RangeEnd::failed;
        walk.block.made();
        ++walk.glyph_counter;
        // A key waiting ends the walk here; it stays unread.
        if (walk.key_waiting()) return RangeEnd::stopped_by_key;
    }
    return RangeEnd::done;
}

Result dump_font(GlyphSource& source, const std::string& font, const std::string& output, std::FILE* progress,
                 const std::function<bool()>& key_waiting, fontfile::JisEdition edition) {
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
    // The blocks are the buffer: each goes out in one write, not through a
    // stream buffer as well.
    std::setvbuf(file.file(), nullptr, _IONBF, 0);
    // Nothing may be written to the stream before the setvbuf call above, as C allows that call
    // only ahead of other operations on it.
    RecordBlock block(file.file(), source.record_bytes());
    // Walk holds references to the block and to the caller's objects, so it must not outlive this
    // call.
    Walk walk{source, block, progress, key_waiting, 0, {}};
    for (const fontfile::JisRange& range : fontfile::edition_ranges(edition)) {
        const RangeEnd end = dump_range(walk, range);
        if (end == RangeEnd::failed) {
            // The file made so far is dropped; an existing one stays.
            result.failure = Failure::bad_font;
            result.problem = walk.problem;
            result.records = walk.glyph_counter;
            return result;
        }
        // Later ranges get neither records nor a progress line, but control still reaches the
        // commit below.
        if (end == RangeEnd::stopped_by_key) {
            result.stopped_by_key = true;
            break;
        }
    }
    result.records = walk.glyph_counter;
    // A key stop keeps the records made so far: they go in place too.
    block.write();
    // Cleared so that a stale value is not taken for the reason of a failed commit.
    errno = 0;
    if (!file.commit()) {
        result.failure = Failure::write_failed;
        // An earlier failed write is the likelier cause than what commit left in errno. If both
        // are 0, the message goes out without a reason.
        result.error_number = block.write_error() != 0 ? block.write_error() : errno;
    }
    return result;
}

common::Outcome failure_outcome(const Result& result, const std::string& font, const std::string& output) {
    const common::FailureRow& row = kFailures[result.failure];
    switch (result.failure) {
        case Failure::bad_font: return common::outcome_of(row, {font, result.problem});
        case Failure::font_is_output: return common::outcome_of(row, {font, output});
        case Failure::write_failed: {
            const std::string reason =
                result.error_number != 0 ? std::string(": ") + std::strerror(result.error_number) : std::string();
            return common::outcome_of(row, {output, reason});
        }
        // These rows are sent without words; cannot_create, the one dump_font can return, has no
        // placeholder to fill.
        default: return common::outcome_of(row);
    }
}

std::string first_codes(const std::vector<std::uint16_t>& codes) {
    constexpr std::size_t kNamed = 8;
    std::string text;
    for (std::size_t i = 0; i < codes.size() && i < kNamed; ++i) text += (i == 0 ? "" : " ") + hex4(codes[i]);
    // Ten codes give eight names and " and 2 more"; exactly eight give no tail, and an empty list
    // gives an empty text.
    if (codes.size() > kNamed) text += " and " + std::to_string(codes.size() - kNamed) + " more";
    return text;
}

common::Outcome run(const Options& options, const common::Console& console) {
    // The font is read and checked before the output is touched.
    SourceSettings settings;
    settings.cell_dots = options.cell_dots;
    settings.face = options.face;
    settings.edition = options.edition;
    SourceLoad load = open_font_source(options.font, settings);
    // Returning here leaves any existing output file alone, since dump_font has not been called.
    if (!load.source) return common::outcome_of(kFailures[Failure::bad_font], {options.font, load.error});

    const std::string output = output_name(options.cell_dots);
    Result result;
    {
        // The inner scope ends the KeyStop before any message is put together. The lambda refers
        // to keys, so it must not leave this scope.
        const KeyStop keys(console);
        const std::function<bool()> key_waiting = [&keys] { return keys.key_waiting(); };
        result = dump_font(*load.source, options.font, output, console.out, key_waiting, options.edition);
    }
    // A failure is reported alone: the font's warning is dropped with the rest of the report.
    if (result.failure != Failure::none) return failure_outcome(result, options.font, output);

    // What the run should know of the font, and what a whole run leaves
    // out, is said once, after the range lines.
    std::string report;
    if (!load.warning.empty()) report += "romdump: " + load.warning + "\n";
    // The counts are set against the edition's full total, which would mislead after a walk that
    // ended early.
    if (!result.stopped_by_key) {
        const std::string total = std::to_string(fontfile::edition_glyph_count(options.edition));
        if (const int missing = load.source->missing_codes(); missing > 0)
            report += "romdump: the font has no glyph for " + std::to_string(missing) + " of the " + total +
                      " codes: " + first_codes(load.source->missing_list()) + "; their records are blank\n";
        if (const int cut = load.source->cut_glyphs(); cut > 0)
            report += "romdump: " + std::to_string(cut) + " of the " + total + " glyphs lose dots at the edges of the " +
                      std::to_string(options.cell_dots) + "-dot cell: " + first_codes(load.source->cut_list()) + "\n";
    }
    // Blank or cut glyphs and a key stop still end with status 0; the report is empty when there
    // is nothing to say.
    return {0, report, common::Stream::err};
}

}  // namespace romdump
