#include "wendal.h"

#include <cstring>
#include <vector>

#include "common/dos_path.h"
#include "common/failure.h"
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

// Every way a run ends: the Part's messages on standard output, the
// project's own on standard error. %1 is the argument, %2 the ".pkd" name,
// %3 the recorded name, %4 a code, %5 an offset, %6 the packet count, %7 and
// %8 the first and the last code.
constexpr common::FailureTable<Failure, 12> kFailures{{{
    {Failure::none, {0, common::Stream::out, "\nCreate %2 (%6 characters: %7 - %8) for %3\n"}},
    {Failure::cannot_open, {1, common::Stream::out, "Error: Cannot open PK file %1\n"}},
    {Failure::not_pk, {1, common::Stream::out, "Error: %1 is not PK format font file.\n"}},
    {Failure::pkd_is_pk_file, {1, common::Stream::err, "wendal: cannot create %2: it is the PK file %1 itself\n"}},
    {Failure::cannot_create, {1, common::Stream::out, "Error: Cannot create %2\n"}},
    {Failure::reading, {1, common::Stream::out, "Error: Reading PK file\n"}},
    {Failure::no_post, {1, common::Stream::err, "wendal: cannot read %1: it ends before its postamble\n"}},
    {Failure::large_code, {1, common::Stream::out, "\nError: Large character code %4!\n"}},
    {Failure::negative_code, {1, common::Stream::err, "wendal: cannot index %1: negative character code %4\n"}},
    {Failure::offset_too_large,
     {1, common::Stream::err,
      "wendal: cannot index %1: character %4 begins at offset %5, beyond the 16777215 bytes that %2 can record\n"}},
    {Failure::no_character, {1, common::Stream::out, "\nEroor: No character in %3"}},
    {Failure::error_creating, {1, common::Stream::out, "\nError int creating %2\n"}},
}}};

}  // namespace

common::Outcome final_outcome(const Result& o) {
    common::Outcome outcome =
        common::outcome_of(kFailures[o.failure],
                           {o.argument, o.names.pkd, o.names.recorded, std::to_string(o.code), std::to_string(o.offset),
                            std::to_string(o.packets), std::to_string(o.first_code), std::to_string(o.last_code)});
    if (o.codes_not_written) outcome.message = "\nError: Cannot write in " + o.names.pkd + outcome.message;
    return outcome;
}

std::string failure_message(const Result& o) { return final_outcome(o).message; }

namespace {

// Prints every code as it is met, and the bytes that are no command.
class ConsoleListener : public ScanListener {
public:
    explicit ConsoleListener(std::FILE* console) : console_(console) {}
    void character(int code, std::uint64_t) override {
        std::fprintf(console_, "%8d", code);
        printed_ = true;
    }
    void unexpected_code(int byte) override {
        std::fprintf(console_, "Error: Unexpected code %d!", byte);
        printed_ = true;
    }
    bool printed() const { return printed_; }

private:
    std::FILE* console_;
    bool printed_ = false;
};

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
    // It is written beside its name and put in place only when whole, so
    // that a failed run leaves an existing index as it was, and a cut or
    // stale index never begins with the mark the drivers trust.
    if (common::same_file(pk_file.get(), outcome.names.pkd)) return fail(Failure::pkd_is_pk_file);
    common::ReplacingOutput output;
    if (!output.open(outcome.names.pkd)) return fail(Failure::cannot_create);
    std::FILE* const pkd = output.file();

    if (!skip_pk_comment(in)) return fail(Failure::reading);

    // A PK preamble whose comment holds the two codes (filled in at the end)
    // and the recorded name with its zero byte.
    const std::string& recorded = outcome.names.recorded;
    std::vector<std::uint8_t> header = {pk::kPre, 63, static_cast<std::uint8_t>(recorded.size() + 5), 0, 0, 0, 0};
    header.insert(header.end(), recorded.begin(), recorded.end());
    header.push_back(0);
    common::write_all(pkd, header.data(), header.size());

    PreambleValues values{};
    if (!read_preamble_values(in, values)) return fail(Failure::reading);
    common::write_all(pkd, values.data(), values.size());

    CharacterTable table;
    ConsoleListener listener(progress);
    const ScanEnd end = scan_pk_commands(in, table, &listener);
    outcome.scanned = listener.printed();
    if (end.status != ScanStatus::post) {
        outcome.code = end.code;
        outcome.offset = end.offset;
        return fail(scan_failure(end.status));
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

    bool written = common::write_all(pkd, entries.data(), entries.size()) && std::fflush(pkd) == 0;
    if (written) {
        // The codes go into the comment: offset 3 keeps its 0.
        const std::uint8_t codes[3] = {static_cast<std::uint8_t>(first), 0, static_cast<std::uint8_t>(last)};
        if (!common::seek_to(pkd, 4) || !common::write_all(pkd, codes, 3))
            outcome.codes_not_written = true;
        // The stamp goes on after the last byte has reached the file.
        written = std::fflush(pkd) == 0;
        if (written) common::copy_file_stamp(pk_file.get(), pkd);
    }
    if (!written || !output.commit()) return fail(Failure::error_creating);
    return outcome;
}

common::Outcome run(const Options& options, const common::Console& console) {
    const Result result = make_index(options, console.out);
    const common::Outcome outcome = final_outcome(result);
    // The codes printed so far end their line before a message on the other stream.
    if (outcome.stream == common::Stream::err && result.scanned) std::fputc('\n', console.out);
    return outcome;
}

}  // namespace wendal
