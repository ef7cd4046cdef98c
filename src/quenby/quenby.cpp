/*
 * Turns a command line into one of two jobs, translating a description into a configuration file
 * or listing a configuration file, and carries it out. parse_command_line picks the mode and keeps
 * the name as given; run passes it to translate_file or list_file, which derive the real file
 * names and do the file work around translate() and list_configuration(). Both describe their end
 * as a Result that ended() fills from the table kFailures. run then writes the listing itself and
 * hands the messages back to its caller.
 */
#include "quenby.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "common/files.h"
#include "config_file.h"
#include "description.h"
#include "listing.h"

namespace quenby {

namespace {

// The exit statuses promised in this text are those of kFailures and run; a change there needs a
// change here.
const char kHelpText[] =
    "Usage: quenby file\n"
    "       quenby -r file\n"
    "Translates a printer description (file.src) into the printer configuration\n"
    "file (file.cfg) that the printer driver tavrel loads, or lists a\n"
    "configuration file in readable form.\n"
    "\n"
    "  file       translate file.src (file as it is, when it has an extension)\n"
    "             into file.cfg; a name ending in exactly .cfg is listed instead.\n"
    "             file.cfg is replaced only when the translation succeeds\n"
    "  -r file    list file.cfg (file as it is, when it has an extension) on\n"
    "             standard output\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "Run without arguments, quenby shows the key words and the escapes of the\n"
    "description language. Messages go to standard error. Exit status 0 after\n"
    "\"file.cfg is made!\" and after a complete listing, 1 otherwise.\n";

}  // namespace

// A const at namespace scope has internal linkage by default; the extern declaration in quenby.h,
// seen first, is what lets main.cpp link to this one.
const common::ProgramInfo kProgram{"quenby", "quenby 2.3 (1990-93), for POSIX systems\n", kHelpText, nullptr, {}};

common::Parsed<Options> parse_command_line(const common::CommandLine& command_line) {
    using Parsed = common::Parsed<Options>;
    const std::vector<std::string>& args = command_line.args;
    if (args.size() == 1) {
        Options o;
        o.mode = names_configuration(args[0]) ? Mode::list : Mode::translate;
        o.argument = args[0];
        return Parsed::run_with(o);
    }
    if (args.size() == 2 && args[0] == "-r") {
        Options o;
        o.mode = Mode::list;
        o.argument = args[1];
        return Parsed::run_with(o);
    }
    return Parsed::end_with({1, usage_text(), common::Stream::err});
}

std::string usage_text() {
    std::string s =
        "quenby  ver 2.3, file.src <-> file.cfg for tavrel.exe (TeX Device Driver)\n"
        "\t1990-91  the printer description translator for tavrel\n"
        "\t1992-93  the listing, and the POSIX edition\n"
        "\nUsage: quenby file\n\t\tTranslate file.src to file.cfg for tavrel.exe\n\n"
        "       quenby -r file\n\t\tRead file.cfg\n\n\t\t\t<<< key words >>>\n";
    // Each key word is padded to a cell of 16 columns, so one of 12 characters gets 4 spaces. A
    // word of 16 or more gets none and would touch the next. No line break is added between the
    // cells.
    for (std::string_view k : kKeyWords) {
        s += k;
        if (k.size() < 16) s.append(16 - k.size(), ' ');
    }
    s += "\n\nupper_position  ";
    // The order of kUpperPositionWords matters here: entries 0 to 3 are joined by slashes, and
    // entries 4 and 5 follow in parentheses, so the table must hold at least six.
    for (std::size_t i = 0; i < 4; ++i) {
        if (i > 0) s += " / ";
        s += kUpperPositionWords[i].word;
    }
    s += "\n\t\t(";
    s += kUpperPositionWords[4].word;
    s += ", ";
    s += kUpperPositionWords[5].word;
    s += ")\n";
    s += "code     \\123 (decimal), \\x12 (hexadecimal), \\012 (octal)\n"
         "special  \\ESC \\SP\n"
         "binary   \\b2 (low,high) \\B2 (high,low)\n"
         "decimal  \\d3 \\d4 \\d5 \\d?\n"
         "M T D DD DDD I followed by \\b2 ... \\d5, \\d?\n";
    return s;
}

namespace {

// Gives an offset into the name, not the text. For "dir/" it is 4, the length of the name, which
// find and substr accept as an empty last component.
std::size_t last_component(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// A dot anywhere in the last component counts, also as its first or last character: "name." has an
// extension and gets no suffix.
bool has_extension(std::string_view name) {
    return name.find('.', last_component(name)) != std::string_view::npos;
}

// Every way a translation or a listing ends, all on standard error: the
// Part's messages as the DOS program printed them, the program's own in the
// form "quenby: what failed: why". %1 is the file named, %2 a second name or
// the reason.
enum class Failure {
    made,
    // A complete listing: status 0 and no message.
    listed,
    no_file,       // "%s doesn't exist!"
    same_file,     // the output would be the description itself
    cannot_read,   // a read error
    translation,   // the description's faults, as the translation gives them
    cannot_open,   // "Cannot open %s!"
    cannot_write,  // "Cannot write data to %s!"
    old_version,   // "This is made by old version."
    not_config,    // "This is not the cfg file for tavrel."
    damaged,       // a configuration file whose data ends too early
};

// One row for each enumerator of Failure, in the same order; a new enumerator needs its row and a
// higher count.
constexpr common::FailureTable<Failure, 11> kFailures{{{
    {Failure::made, {0, common::Stream::err, "%1 is made!"}},
    {Failure::listed, {0, common::Stream::err, ""}},
    {Failure::no_file, {1, common::Stream::err, "%1 doesn't exist!\n"}},
    {Failure::same_file, {1, common::Stream::err, "quenby: cannot write %1: it is the same file as %2\n"}},
    {Failure::cannot_read, {1, common::Stream::err, "quenby: cannot read %1: %2\n"}},
    {Failure::translation, {1, common::Stream::err, "%1"}},
    {Failure::cannot_open, {1, common::Stream::err, "Cannot open %1!"}},
    {Failure::cannot_write, {1, common::Stream::err, "Cannot write data to %1!"}},
    {Failure::old_version, {1, common::Stream::err, "This is made by old version.\n"}},
    {Failure::not_config, {1, common::Stream::err, "This is not the cfg file for tavrel.\n"}},
    {Failure::damaged, {1, common::Stream::err, "quenby: cannot list %1: its data ends too early, at offset %2\n"}},
}}};

// The words are views, often of temporaries such as the result of reason(). They need to live only
// during the call, since the Result owns its strings.
Result ended(Failure failure, std::initializer_list<std::string_view> words = {}) {
    const common::Outcome outcome = common::outcome_of(kFailures[failure], words);
    Result r;
    r.status = outcome.status;
    r.messages = outcome.message;
    return r;
}

// Works together with the clearing of errno before reading: a value of 0 means that the failed
// read left no cause behind.
std::string reason(int error) { return error != 0 ? std::strerror(error) : "a read error"; }

}  // namespace

Result translate_file(const std::string& argument) {
    const std::string source = source_name(argument);
    const std::string output = output_name(source);
    common::File in = common::open_input(source);
    if (!in) return ended(Failure::no_file, {source});
    // The run never replaces its own description, whatever name reaches it.
    if (common::same_file(in.get(), output)) return ended(Failure::same_file, {output, source});

    // The whole description is translated before the output is touched: a
    // fault leaves an existing configuration file as it was.
    errno = 0;
    FileSource bytes(in.get());
    const Translation translation = translate(bytes);
    // Tested before the translation's own faults, so that a description cut short by a read error
    // is reported as such and not as a faulty one.
    if (bytes.failed()) return ended(Failure::cannot_read, {source, reason(errno)});
    if (!translation.ok) return ended(Failure::translation, {translation.messages});
    in.reset();

    common::ReplacingOutput out;
    if (!out.open(output)) return ended(Failure::cannot_open, {output});
    // commit() is reached only after a full write; a failure of either ends with the same message.
    if (!common::write_all(out.file(), translation.image.data(), translation.image.size()) || !out.commit())
        return ended(Failure::cannot_write, {output});
    return ended(Failure::made, {output});
}

Result list_file(const std::string& argument) {
    const std::string name = listing_name(argument);
    common::File in = common::open_input(name);
    if (!in) return ended(Failure::no_file, {name});
    std::string data(kImageSize, '\0');
    errno = 0;
    // A file shorter than the buffer is no error, just a smaller count; ferror tells the two
    // apart. Bytes beyond kImageSize are not read.
    const std::size_t size = std::fread(data.data(), 1, data.size(), in.get());
    if (std::ferror(in.get())) return ended(Failure::cannot_read, {name, reason(errno)});
    // Cuts off the unused zeros, so that the listing sees where the file's data really ends and
    // does not take the filler for content.
    data.resize(size);

    const Listing listing = list_configuration(data);
    Result r;
    switch (listing.failure) {
        case ListingFailure::none: r = ended(Failure::listed); break;
        case ListingFailure::old_version: r = ended(Failure::old_version); break;
        case ListingFailure::not_config: r = ended(Failure::not_config); break;
        case ListingFailure::damaged: r = ended(Failure::damaged, {name, std::to_string(listing.data_size)}); break;
    }
    // Set after the switch, because each case replaces the whole Result. The lines are kept for a
    // failure too, so what was listed before the stop is still shown.
    r.listing = listing.lines;
    return r;
}

bool names_configuration(std::string_view argument) {
    const std::string_view last = argument.substr(last_component(argument));
    for (std::size_t i = 0; i < last.size(); ++i) {
        // Where char is signed, a byte of 0x80 or above would be negative and the next comparison
        // would miss it.
        const unsigned char c = static_cast<unsigned char>(last[i]);
        if (c >= 0x80) return false;
        // The first dot decides: "a.cfg" is listed, but "a.b.cfg" compares ".b.cfg" and is not.
        // Case counts as well, so "a.CFG" does not match.
        if (c == '.') return last.substr(i) == ".cfg";
    }
    return false;
}

std::string source_name(std::string_view argument) {
    std::string name(argument);
    if (!has_extension(name)) name += ".src";
    return name;
}

// Only the last extension is replaced: "a.b.src" becomes "a.b.cfg". In "dir.d/name" the last dot,
// at 3, lies before the last component, at 6, so ".cfg" is appended instead.
std::string output_name(std::string_view source) {
    std::string name(source);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot < last_component(name)) return name + ".cfg";
    return name.substr(0, dot + 1) + "cfg";
}

std::string listing_name(std::string_view argument) {
    std::string name(argument);
    if (!has_extension(name)) name += ".cfg";
    return name;
}

common::Outcome run(const Options& options, const common::Console& console) {
    Result r = options.mode == Mode::list ? list_file(options.argument) : translate_file(options.argument);
    // What was listed must reach standard output before any message follows;
    // when it does not, the listing is no complete one.
    if (!r.listing.empty() && (!common::write_all(console.out, r.listing) || std::fflush(console.out) != 0)) {
        // Only the status changes; a listing that stopped early has status 1 already and keeps its
        // message.
        r.status = 1;
    }
    return {r.status, r.messages, common::Stream::err};
}

}  // namespace quenby
