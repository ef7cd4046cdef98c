#include "ardith.h"

#include <cerrno>
#include <cinttypes>
#include <initializer_list>
#include <vector>

#include "common/dos_number.h"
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

std::optional<Options> parse_command_line(const std::vector<std::string>& args) {
    if (args.size() < 3) return std::nullopt;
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
    if (o.width == 0 && o.height == 0) return std::nullopt;
    // A negative dimension gives no glyph that could be copied (a size of 0 or
    // below, or one made of two negative factors): the arguments do not fit.
    if (o.width < 1 || o.height < 1) return std::nullopt;
    return o;
}

std::string failure_message(const Outcome& outcome) {
    switch (outcome.failure) {
        case Failure::none: return {};
        case Failure::too_large_font: return "Too large font";
        case Failure::cannot_open: return "Cannot open " + outcome.name;
        case Failure::cannot_create: return "Cannot open [" + outcome.name + "]";
        case Failure::no_disk_space: return "Probably not enough Disk space";
        case Failure::target_is_input:
            return "Cannot open [" + outcome.name + "]: it is the same file as " + outcome.other_name;
        case Failure::error_in: return "Error in " + outcome.name;
        case Failure::error_in_writing: return "Error in writing " + outcome.name;
    }
    return {};
}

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

// Reads the data file line by line. A line ends at a line feed; a carriage
// return just before it belongs to the line end. Text after the last line
// feed is no line and is not processed. Lines of any length are read whole.
class LineReader {
public:
    explicit LineReader(std::FILE* file) : file_(file) {}
    bool next(std::string& line) {
        line.clear();
        for (;;) {
            int c = std::getc(file_);
            if (c == EOF) return false;
            if (c == '\n') break;
            line.push_back(static_cast<char>(c));
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }

private:
    std::FILE* file_;
};

bool seek(std::FILE* file, std::int64_t offset) {
    if (offset < 0) return false;
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

Outcome fail(Failure f, const std::string& name) { return Outcome{f, name, {}}; }

}  // namespace

Outcome run(const Options& options, std::FILE* progress) {
    const fontfile::GlyphGeometry geometry{options.width, options.height};
    const std::int32_t g = geometry.size();
    if (g > kMaxGlyphSize) return fail(Failure::too_large_font, {});

    common::File source = common::open_file(options.source, "rb");
    if (!source) return fail(Failure::cannot_open, options.source);

    // The target is written into, so it must be none of the inputs: with -m it
    // would be truncated, without it overwritten while being read.
    for (const std::string* input : {&options.source, options.data_file ? &*options.data_file : nullptr}) {
        if (input != nullptr && common::same_file(options.target, *input))
            return Outcome{Failure::target_is_input, options.target, *input};
    }

    common::File target;
    if (options.make) {
        target = common::open_file(options.target, "wb");
        if (!target) return fail(Failure::cannot_create, options.target);
        if (!common::set_file_length(target.get(), std::int64_t{kNewFileGlyphs} * g))
            return fail(Failure::no_disk_space, {});
    } else {
        target = common::open_file(options.target, "r+b");
        if (!target) return fail(Failure::cannot_open, options.target);
    }

    auto finish = [&]() -> Outcome {
        if (!common::close_file(target)) return fail(Failure::error_in_writing, options.target);
        return {};
    };

    if (!options.data_file) return finish();

    common::File data = common::open_file(*options.data_file, "rb");
    if (!data) return fail(Failure::cannot_open, *options.data_file);

    std::vector<unsigned char> glyph(static_cast<std::size_t>(g));
    LineReader lines(data.get());
    std::string line;
    while (lines.next(line)) {
        const MappingLine m = parse_mapping_line(line);
        if (m.kind == LineKind::not_mapping) continue;
        if (m.kind == LineKind::bad_field) return fail(Failure::error_in, *options.data_file);

        // Source glyph n begins at n x g + shift, n unsigned 16-bit, in 32 bits.
        const std::int32_t source_offset = std::int32_t{m.glyph} * g + options.shift;
        const std::string text = progress_line(m.glyph, source_offset, m.first_code, m.last_code);
        std::fwrite(text.data(), 1, text.size(), progress);
        std::fflush(progress);
        if (options.test_run) continue;

        if (!seek(source.get(), source_offset)) return fail(Failure::error_in, options.source);
        const std::int32_t first = fontfile::grid_index(m.first_code);
        const std::int32_t last = fontfile::grid_index(m.last_code);
        if (!seek(target.get(), std::int64_t{first} * g)) return fail(Failure::error_in_writing, options.target);
        for (std::int32_t index = first; index <= last; ++index) {
            if (std::fread(glyph.data(), 1, glyph.size(), source.get()) != glyph.size())
                return fail(Failure::error_in, options.source);
            if (std::fwrite(glyph.data(), 1, glyph.size(), target.get()) != glyph.size())
                return fail(Failure::error_in_writing, options.target);
        }
    }
    // A data file that fails to read (a folder, an I/O error) is no empty one.
    if (std::ferror(data.get())) return fail(Failure::error_in, *options.data_file);
    return finish();
}

}  // namespace ardith
