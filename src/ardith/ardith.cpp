#include "ardith.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <initializer_list>
#include <sys/stat.h>
#include <vector>

#include "common/dos_number.h"
#include "common/failure.h"
#include "common/files.h"
#include "fontfile/glyph.h"
#include "fontfile/jis.h"
#include "mapping_line.h"

namespace ardith {

const char kUsageText[] =
    "\t<<< ardith: Make kanji font for tavrel, ornalu v2.06.1- >>>\n"
    "\t\t\t\tver 1.0,  June 1990, for POSIX systems\n"
    "\n"
    "Usage: ardith original_file font_file width [height]\n"
    "       [-m][-fdata_file][-sshift][-t]\n";

namespace {

const char kHelpText[] =
    "Usage: ardith original_file font_file width [height] [-m] [-fdata_file] [-sshift] [-t]\n"
    "Puts runs of glyphs of a headerless font file at the JIS grid positions that\n"
    "the data file's mapping lines name, building a kanji bitmap font file.\n"
    "\n"
    "  original_file  the glyphs, one after the other, no header\n"
    "  font_file      the kanji bitmap font file written into (grid order)\n"
    "  width, height  the glyph size in dots (the height defaults to the width);\n"
    "                 a glyph has at most 20000 bytes (400 by 400 dots)\n"
    "  -m             make font_file anew: 7801 blank glyphs, then the copies;\n"
    "                 an existing file of that name is replaced only when the\n"
    "                 run succeeds\n"
    "  -fdata_file    the mapping lines: glyph number, first code, last code\n"
    "  -sshift        bytes added to every offset in original_file\n"
    "  -t             print the progress lines, copy nothing\n"
    "  --help         this text\n"
    "  --version      the version\n";

common::Outcome usage() { return {1, kUsageText, common::Stream::out}; }

}  // namespace

const common::ProgramInfo kProgram{"ardith", "ardith 1.0 (June 1990), for POSIX systems\n", kHelpText, nullptr, {}};

common::Parsed<Options> parse_command_line(const common::CommandLine& command_line) {
    using Parsed = common::Parsed<Options>;
    const std::vector<std::string>& args = command_line.args;
    if (args.size() < 3) return Parsed::end_with(usage());
    Options o;
    o.source = args[0];
    o.target = args[1];
    // The third argument is always the width, even when it begins with "-".
    o.width = common::read_dos_number(args[2]);
    for (std::size_t i = 3; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.empty() || a[0] != '-') {
            o.height = common::read_dos_number(a);
            continue;
        }
        // Options are told apart by their second character alone ("-make" is -m).
        const char key = a.size() > 1 ? a[1] : '\0';
        const std::string rest = a.size() > 2 ? a.substr(2) : std::string();
        switch (key) {
            case 'f': o.data_file = rest; break;
            case 'm': o.make = true; break;
            case 's': o.shift = common::read_dos_number(rest); break;
            case 't': o.test_run = true; break;
            default: break;  // any other option is ignored
        }
    }
    if (o.height == 0) o.height = o.width;
    // A negative dimension gives no glyph that could be copied (a size of 0 or
    // below, or one made of two negative factors): the arguments do not fit.
    if (o.width < 1 || o.height < 1) return Parsed::end_with(usage());
    return Parsed::run_with(o);
}

namespace {

// Every failure of a run: the Part's messages on standard output without a
// line end, the program's own on standard error. %1 is the file named, %2
// the input that the target would overwrite.
constexpr common::FailureTable<Failure, 8> kFailures{{{
    {Failure::none, {0, common::Stream::out, ""}},
    {Failure::too_large_font, {1, common::Stream::out, "Too large font"}},
    {Failure::cannot_open, {1, common::Stream::out, "Cannot open %1"}},
    {Failure::cannot_create, {1, common::Stream::out, "Cannot open [%1]"}},
    {Failure::no_disk_space, {1, common::Stream::out, "Probably not enough Disk space"}},
    {Failure::target_is_input, {1, common::Stream::err, "ardith: cannot write %1: it is the same file as %2\n"}},
    {Failure::error_in, {1, common::Stream::out, "Error in %1"}},
    {Failure::error_in_writing, {1, common::Stream::out, "Error in writing %1"}},
}}};

}  // namespace

common::Outcome failure_outcome(const Result& outcome) {
    return common::outcome_of(kFailures[outcome.failure], {outcome.name, outcome.other_name});
}

std::string failure_message(const Result& outcome) { return failure_outcome(outcome).message; }

std::string progress_line(std::uint16_t glyph, std::int32_t source_offset, std::uint16_t first_code,
                          std::uint16_t last_code) {
    const std::uint16_t s_first = fontfile::jis_to_sjis(first_code);
    const std::uint16_t s_last = fontfile::jis_to_sjis(last_code);
    char line[96];
    int n = std::snprintf(line, sizeof line, "%4u(%7" PRId32 "), %04x(%c%c) -> %04x(%c%c)\n", unsigned{glyph},
                          source_offset, unsigned{first_code}, s_first >> 8, s_first & 0xFF, unsigned{last_code},
                          s_last >> 8, s_last & 0xFF);
    return std::string(line, n > 0 ? static_cast<std::size_t>(n) : 0);
}

namespace {

Result fail(Failure f, const std::string& name) { return Result{f, name, {}}; }

// The end of the source that the mapping lines of a data file reach at
// glyph size g: the byte after the last glyph the lines copy (0 when they
// copy none). The lines are read as the run reads them, up to the first
// faulty one; the data file is left at its start again.
std::int64_t bytes_needed(std::FILE* data, std::int32_t g, std::int16_t shift) {
    std::int64_t needed = 0;
    std::string line;
    for (;;) {
        const common::LineStatus status = common::read_line(data, line, kMaxDataLine);
        if (status != common::LineStatus::line) break;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const MappingLine m = parse_mapping_line(line);
        if (m.kind == LineKind::bad_field) break;
        if (m.kind == LineKind::not_mapping) continue;
        const std::int32_t first = fontfile::grid_index(m.first_code);
        const std::int32_t last = fontfile::grid_index(m.last_code);
        const std::int32_t source_offset = std::int32_t{m.glyph} * g + shift;
        if (last < first || source_offset < 0) continue;
        needed = std::max(needed, std::int64_t{source_offset} + (std::int64_t{last} - first + 1) * g);
    }
    std::clearerr(data);
    return common::seek_to(data, 0) ? needed : -1;
}

// Warns, before the run, when the source is too short for the ranges at
// this glyph size (a 16-dot font read as 24 dots, say): the run would stop
// at the first glyph that lies past the source's end. Only a data file that
// can be read twice (a regular file) is looked at ahead.
void warn_when_short(std::FILE* source, std::FILE* data, const Options& options, std::int32_t g,
                     std::FILE* warnings) {
    if (warnings == nullptr) return;
    struct stat st {};
    if (fstat(fileno(data), &st) != 0 || !S_ISREG(st.st_mode)) return;
    const std::int64_t length = common::file_length(source);
    if (length < 0) return;
    const std::int64_t needed = bytes_needed(data, g, options.shift);
    if (needed <= length) return;
    const std::string what = options.source + " is too short for the ranges at " + std::to_string(options.width) +
                             " by " + std::to_string(options.height) + " dots";
    const std::string reason = "they need " + std::to_string(needed) + " bytes (glyphs of " + std::to_string(g) +
                               " bytes), it has " + std::to_string(length);
    common::write_all(warnings, common::project_message(kProgram.name, what, reason));
    std::fflush(warnings);
}

}  // namespace

Result build_font(const Options& options, std::FILE* progress, std::FILE* warnings) {
    const fontfile::GlyphGeometry geometry{options.width, options.height};
    const std::int32_t g = geometry.size();
    if (g > kMaxGlyphSize) return fail(Failure::too_large_font, {});

    common::File source = common::open_input(options.source);
    if (!source) return fail(Failure::cannot_open, options.source);

    // The target is written into, so it must be none of the inputs: with -m it
    // would be replaced, without it overwritten while being read.
    for (const std::string* input : {&options.source, options.data_file ? &*options.data_file : nullptr}) {
        if (input != nullptr && common::same_file(options.target, *input))
            return Result{Failure::target_is_input, options.target, *input};
    }

    // The data file is opened before the target is touched, so that a missing
    // one leaves an existing target as it was.
    common::File data;
    if (options.data_file) {
        data = common::open_input(*options.data_file);
        if (!data) return fail(Failure::cannot_open, *options.data_file);
        warn_when_short(source.get(), data.get(), options, g, warnings);
    }

    // -m makes the target beside its name and puts it in place only when the
    // whole run succeeded; without -m the glyphs are written into the existing
    // file, which is how one font is built from several runs.
    common::ReplacingOutput made;
    common::File opened;
    std::FILE* target = nullptr;
    if (options.make) {
        if (!made.open(options.target)) return fail(Failure::cannot_create, options.target);
        target = made.file();
        if (!common::set_file_length(target, std::int64_t{kNewFileGlyphs} * g))
            return fail(Failure::no_disk_space, {});
    } else {
        opened = common::open_file(options.target, "r+b");
        if (!opened) return fail(Failure::cannot_open, options.target);
        target = opened.get();
    }

    auto finish = [&]() -> Result {
        const bool written = options.make ? made.commit() : common::close_file(opened);
        if (!written) return fail(Failure::error_in_writing, options.target);
        return {};
    };

    if (!data) return finish();

    std::vector<unsigned char> glyph(static_cast<std::size_t>(g));
    std::string line;
    for (;;) {
        // A line ends at a line feed; a carriage return just before it belongs
        // to the line end. Text after the last line feed is no line.
        const common::LineStatus status = common::read_line(data.get(), line, kMaxDataLine);
        if (status == common::LineStatus::end || status == common::LineStatus::last) break;
        if (status != common::LineStatus::line) return fail(Failure::error_in, *options.data_file);
        if (!line.empty() && line.back() == '\r') line.pop_back();

        const MappingLine m = parse_mapping_line(line);
        if (m.kind == LineKind::not_mapping) continue;
        if (m.kind == LineKind::bad_field) return fail(Failure::error_in, *options.data_file);

        // Source glyph n begins at n x g + shift, n unsigned 16-bit, in 32 bits.
        const std::int32_t source_offset = std::int32_t{m.glyph} * g + options.shift;
        const std::string text = progress_line(m.glyph, source_offset, m.first_code, m.last_code);
        common::write_all(progress, text);
        std::fflush(progress);
        if (options.test_run) continue;

        if (!common::seek_to(source.get(), source_offset)) return fail(Failure::error_in, options.source);
        const std::int32_t first = fontfile::grid_index(m.first_code);
        const std::int32_t last = fontfile::grid_index(m.last_code);
        if (!common::seek_to(target, std::int64_t{first} * g)) return fail(Failure::error_in_writing, options.target);
        for (std::int32_t index = first; index <= last; ++index) {
            if (std::fread(glyph.data(), 1, glyph.size(), source.get()) != glyph.size())
                return fail(Failure::error_in, options.source);
            if (!common::write_all(target, glyph.data(), glyph.size()))
                return fail(Failure::error_in_writing, options.target);
        }
    }
    return finish();
}

common::Outcome run(const Options& options, const common::Console& console) {
    return failure_outcome(build_font(options, console.out, console.err));
}

}  // namespace ardith
