#include "wendal.h"

#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "common/dos_path.h"
#include "common/file_stamp.h"
#include "common/files.h"
#include "pk_scan.h"

namespace wendal {

const char kUsageText[] =
    "\t<<< wendal: Utility for long PK files used by ornalu/tavrel >>>\n"
    "\t\t\t\t\tver 1.1, 1991, for POSIX systems\n"
    "Usage: wendal file_name\n";

namespace {

const char kHelpText[] =
    "Usage: wendal file_name\n"
    "Writes, for a PK font file of TeX, the .pkd index that gives the offset of\n"
    "every character's packet in it, for the long PK fonts of the previewer and\n"
    "the printer driver. The PK file is only read.\n"
    "\n"
    "  file_name  the PK font file; the index is made in the current folder,\n"
    "             named after its base name with the extension .pkd, and gets\n"
    "             the PK file's modification time\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "Every code is printed as its packet is met; all messages go to standard\n"
    "output. Exit status 0 when the index was made, 1 otherwise.\n";

}  // namespace

const common::ProgramInfo kProgram{"wendal", "wendal 1.1 (1991), for POSIX systems\n", kHelpText, nullptr, {}};

common::Parsed<Options> parse_command_line(const common::CommandLine& command_line) {
    using Parsed = common::Parsed<Options>;
    if (command_line.args.size() != 1) return Parsed::end_with({1, kUsageText, common::Stream::out});
    return Parsed::run_with(Options{command_line.args[0]});
}

PkdNames pkd_names(std::string_view argument) {
    common::DosPath path = common::limit_dos_path(common::split_dos_path(argument));
    path.drive.clear();
    PkdNames names;
    names.recorded = common::merge_dos_path(path);
    names.pkd = path.name + ".pkd";
    return names;
}

namespace {

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    char text[512];
    va_list args;
    va_start(args, pattern);
    const int n = std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof text) return std::string(text, static_cast<std::size_t>(n));
    std::string long_text(static_cast<std::size_t>(n) + 1, '\0');
    va_start(args, pattern);
    std::vsnprintf(long_text.data(), long_text.size(), pattern, args);
    va_end(args);
    long_text.pop_back();
    return long_text;
}

}  // namespace

namespace {
std::string final_message(const Result& o) {
    const char* pkd = o.names.pkd.c_str();
    switch (o.failure) {
        case Failure::none:
            return format("\nCreate %s (%" PRIu32 " characters: %d - %d) for %s\n", pkd, o.packets, o.first_code,
                          o.last_code, o.names.recorded.c_str());
        case Failure::cannot_open: return format("Error: Cannot open PK file %s\n", o.argument.c_str());
        case Failure::not_pk: return format("Error: %s is not PK format font file.\n", o.argument.c_str());
        case Failure::pkd_is_pk_file:
            return format("Error: Cannot create %s: it is the PK file %s itself\n", pkd, o.argument.c_str());
        case Failure::cannot_create: return format("Error: Cannot create %s\n", pkd);
        case Failure::reading: return "Error: Reading PK file\n";
        case Failure::no_post: return format("\nError: %s ends before its postamble\n", o.argument.c_str());
        case Failure::large_code: return format("\nError: Large character code %" PRId64 "!\n", o.code);
        case Failure::negative_code: return format("\nError: Negative character code %" PRId64 "!\n", o.code);
        case Failure::offset_too_large:
            return format("\nError: Character %" PRId64 " begins at offset %" PRIu64
                          ", beyond the 16777215 bytes that %s can record\n",
                          o.code, o.offset, pkd);
        case Failure::no_character: return format("\nEroor: No character in %s", o.names.recorded.c_str());
        case Failure::error_creating: return format("\nError int creating %s\n", pkd);
    }
    return {};
}
}  // namespace

std::string failure_message(const Result& o) {
    std::string text;
    if (o.codes_not_written) text = "\nError: Cannot write in " + o.names.pkd;
    return text + final_message(o);
}

namespace {

// Prints every code as it is met, and the bytes that are no command.
class ConsoleListener : public ScanListener {
public:
    explicit ConsoleListener(std::FILE* console) : console_(console) {}
    void character(int code, std::uint64_t) override { std::fprintf(console_, "%8d", code); }
    void unexpected_code(int byte) override { std::fprintf(console_, "Error: Unexpected code %d!", byte); }

private:
    std::FILE* console_;
};

// Makes a ".pkd" file that is no good unusable: its first two bytes no
// longer read as pre and the ".pkd" identification byte. The drivers take a
// file that begins otherwise for none, so this mark is what keeps a stale or
// cut index from being used.
void spoil(std::FILE* file) {
    static const std::uint8_t zeros[2] = {0, 0};
    std::clearerr(file);
    if (common::seek_to(file, 0) && common::write_all(file, zeros, 2)) std::fflush(file);
}

Failure scan_failure(ScanStatus status) {
    switch (status) {
        case ScanStatus::post: return Failure::none;
        case ScanStatus::truncated: return Failure::reading;
        case ScanStatus::no_post: return Failure::no_post;
        case ScanStatus::large_code: return Failure::large_code;
        case ScanStatus::negative_code: return Failure::negative_code;
        case ScanStatus::offset_too_large: return Failure::offset_too_large;
    }
    return Failure::reading;
}

}  // namespace

Result make_index(const Options& options, std::FILE* progress) {
    Result outcome;
    outcome.argument = options.pk_file;
    outcome.names = pkd_names(options.pk_file);
    auto fail = [&outcome](Failure failure) {
        outcome.failure = failure;
        return outcome;
    };

    common::File pk_file = common::open_input(options.pk_file);
    if (!pk_file) return fail(Failure::cannot_open);
    PkInput in(pk_file.get());
    if (!read_pk_mark(in)) return fail(Failure::not_pk);

    // The ".pkd" file is made anew: it must not be the PK file being read.
    if (common::same_file(pk_file.get(), outcome.names.pkd)) return fail(Failure::pkd_is_pk_file);
    common::File pkd = common::open_file(outcome.names.pkd, "wb");
    if (!pkd) return fail(Failure::cannot_create);

    if (!skip_pk_comment(in)) return fail(Failure::reading);

    // A PK preamble whose comment holds the two codes (filled in at the end)
    // and the recorded name with its zero byte.
    const std::string& recorded = outcome.names.recorded;
    std::vector<std::uint8_t> header = {pk::kPre, 63, static_cast<std::uint8_t>(recorded.size() + 5), 0, 0, 0, 0};
    header.insert(header.end(), recorded.begin(), recorded.end());
    header.push_back(0);
    common::write_all(pkd.get(), header.data(), header.size());

    PreambleValues values{};
    if (!read_preamble_values(in, values)) return fail(Failure::reading);
    common::write_all(pkd.get(), values.data(), values.size());

    CharacterTable table;
    ConsoleListener listener(progress);
    const ScanEnd end = scan_pk_commands(in, table, &listener);
    if (end.status != ScanStatus::post) {
        outcome.code = end.code;
        outcome.offset = end.offset;
        const Failure failure = scan_failure(end.status);
        // An offset that does not fit would be recorded wrongly: the file
        // made so far must not pass for a good one.
        if (failure == Failure::offset_too_large) spoil(pkd.get());
        return fail(failure);
    }

    const int first = table.first_code();
    const int last = table.last_code();
    if (first < 0) return fail(Failure::no_character);
    outcome.packets = table.packets;
    outcome.first_code = first;
    outcome.last_code = last;

    std::vector<std::uint8_t> entries;
    entries.reserve(3 * 256 + 1);
    for (int code = first; code <= last; ++code) {
        const std::uint32_t offset = table.offsets[static_cast<std::size_t>(code)];
        entries.push_back(static_cast<std::uint8_t>(offset >> 16));
        entries.push_back(static_cast<std::uint8_t>(offset >> 8));
        entries.push_back(static_cast<std::uint8_t>(offset));
    }
    entries.push_back(pk::kPost);

    bool written = common::write_all(pkd.get(), entries.data(), entries.size()) && std::fflush(pkd.get()) == 0;
    if (written) {
        // The codes go into the comment: offset 3 keeps its 0.
        const std::uint8_t codes[3] = {static_cast<std::uint8_t>(first), 0, static_cast<std::uint8_t>(last)};
        if (!common::seek_to(pkd.get(), 4) || !common::write_all(pkd.get(), codes, 3))
            outcome.codes_not_written = true;
        // The stamp goes on after the last byte has reached the file.
        written = std::fflush(pkd.get()) == 0;
        if (written) common::copy_file_stamp(pk_file.get(), pkd.get());
    }
    if (!written) {
        spoil(pkd.get());
        common::close_file(pkd);
        return fail(Failure::error_creating);
    }
    pk_file.reset();
    if (!common::close_file(pkd)) {
        // The last close failed after everything had been written: open the
        // file once more to make sure it cannot be taken for a good one.
        common::File again = common::open_file(outcome.names.pkd, "r+b");
        if (again) {
            spoil(again.get());
            common::close_file(again);
        }
        return fail(Failure::error_creating);
    }
    return outcome;
}

common::Outcome run(const Options& options, const common::Console& console) {
    const Result result = make_index(options, console.out);
    return {result.failure == Failure::none ? 0 : 1, failure_message(result), common::Stream::out};
}

}  // namespace wendal
