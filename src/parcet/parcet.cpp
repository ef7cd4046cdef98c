#include "parcet.h"

#include <new>
#include <string_view>
#include <unistd.h>

#include "common/files.h"
#include "part_reader.h"

namespace parcet {

const char kUsageText[] =
    "parcet :Used by ornalu/tavrel with -GS=5 option\n"
    "\t\t\t\tver 0.4, Mar 7 1993, for POSIX systems";

std::optional<Options> parse_command_line(const std::vector<std::string>& args, std::optional<std::string> page) {
    if (args.size() < 2) return std::nullopt;
    return Options{args, std::move(page)};
}

std::string failure_message(const Outcome& outcome) {
    const std::string& n = outcome.name;
    const std::string batch = kBatchName;
    switch (outcome.failure) {
        case Failure::none: return {};
        case Failure::wrong_version: return "Use the correct versions of ornalu/tavrel & parcet\n";
        case Failure::cannot_open: return "Cannot open " + n + "\n";
        case Failure::too_many_lines: return "Too many lines\n";
        case Failure::not_enough_memory: return "Not enough memory\n";
        case Failure::same_part_exists: return "Quit because the same part exists in " + batch + "\n";
        case Failure::text_redirection:
            return n + " holds \"<\", \">\" or \"|\", which echo in " + batch + " cannot carry\n";
        case Failure::text_echo_switch:
            return n + " holds a piece that echo in " + batch + " takes as \"on\", \"off\" or \"/?\"\n";
        case Failure::bad_part_name: return "Part name `" + n + "' cannot stand in " + batch + "\n";
        case Failure::bad_argument: return "Argument `" + n + "' cannot stand in " + batch + "\n";
        case Failure::bad_page: return "Page value `" + n + "' cannot stand in " + batch + "\n";
        case Failure::cannot_write: return "Cannot write " + batch + "\n";
    }
    return {};
}

namespace {

constexpr char kLineEnd[] = "\r\n";  // DOS text

bool is_part_file(const std::string& arg) { return arg.empty() || arg[0] != '-'; }

// The whole of a file, or false when it cannot be opened or read.
bool read_file(const std::string& name, std::string& text) {
    common::File file = common::open_file(name, "rb");
    if (!file) return false;
    text.clear();
    char buffer[8192];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, n);
    return !std::ferror(file.get());
}

std::string gs_line(const std::vector<std::string>& args) {
    std::string line = "gs";
    for (const std::string& arg : args) {
        line += ' ';
        line += batch_text(arg);
    }
    return line;
}

// Checks one echo piece and adds its line. Blank pieces get no line, so the
// next piece of the file may still be its first.
Failure add_echo_line(std::string_view piece, const std::string& file, bool& first, std::vector<std::string>& lines) {
    switch (check_piece(piece)) {
        case Carry::blank: return Failure::none;
        case Carry::redirection: return Failure::text_redirection;
        case Carry::echo_switch: return Failure::text_echo_switch;
        case Carry::ok: break;
    }
    lines.push_back(echo_line(piece, first, file));
    first = false;
    return Failure::none;
}

// Appends the block to gs_exec.bat. A block that does not go in whole is
// taken out again, so the batch file never ends in half a block.
Outcome append_block(const std::vector<std::string>& block) {
    std::string text;
    for (const std::string& line : block) {
        text += line;
        text += kLineEnd;
    }
    common::File file = common::open_file(kBatchName, "ab");
    if (!file) return {Failure::cannot_open, kBatchName};
    std::fseek(file.get(), 0, SEEK_END);
    const long before = std::ftell(file.get());
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    if (common::close_file(file) && written) return {};
    if (before >= 0 && truncate(kBatchName, before) != 0) {
        // Nothing more can be done; the message tells of the failure all the same.
    }
    return {Failure::cannot_write, kBatchName};
}

Outcome run_inline(const Options& options, const std::vector<std::string>& block_start) {
    std::vector<std::string> block = block_start;
    block.push_back(std::string("REM ") + kInlineName);
    std::string text;
    for (const std::string& name : options.args) {
        if (!is_part_file(name)) continue;
        if (!read_file(name, text)) return {Failure::cannot_open, name};
        bool first = true;
        for (const std::string& piece : cut_pieces(text)) {
            const Failure f = add_echo_line(piece, name, first, block);
            if (f != Failure::none) return {f, name};
        }
    }
    block.push_back(gs_line(options.args));
    block.emplace_back();
    return append_block(block);
}

Outcome run_file_part(const Options& options, const std::vector<std::string>& block_start, std::FILE* messages) {
    std::vector<std::string> stored;
    std::string part_name;
    int run_lines = 0;
    std::string text;
    for (const std::string& name : options.args) {
        if (!is_part_file(name)) continue;
        if (!read_file(name, text)) {
            std::fprintf(messages, "Cannot open %s\n", name.c_str());
            continue;
        }
        bool first = true;
        for (const std::string_view line : split_lines(text)) {
            if (check_piece(line) != Carry::blank && stored.size() >= kMaxEchoLines)
                return {Failure::too_many_lines, {}};
            const Failure f = add_echo_line(line, name, first, stored);
            if (f != Failure::none) return {f, name};
            std::string found;
            if (run_line_name(line, found)) {
                part_name = std::move(found);
                ++run_lines;
            }
        }
    }
    if (run_lines != 1) return {Failure::wrong_version, {}};
    // The name stands in the header line, a REM line, which the interpreter
    // still scans for redirections and variables.
    if (!fits_batch_line(part_name) || part_name.find('%') != std::string::npos)
        return {Failure::bad_part_name, part_name};
    std::fprintf(messages, "\nWriting %s for %s to make PBM/GIF\n", kBatchName, part_name.c_str());
    stored.push_back(gs_line(options.args));

    int differing = 0;
    if (read_file(kBatchName, text)) {
        const BlockSearch search = search_blocks(text, part_name, stored);
        if (search.same_block) return {Failure::same_part_exists, kBatchName};
        differing = search.differing;
    }
    if (differing > 0) std::fputs("Warning: The same PS file is used in a different way\n", messages);

    std::vector<std::string> block = block_start;
    std::string header = "REM " + part_name;
    if (differing > 0) header += " " + std::to_string(differing);
    header += " ";
    block.push_back(std::move(header));
    block.insert(block.end(), stored.begin(), stored.end());
    block.emplace_back();
    return append_block(block);
}

Outcome run_checked(const Options& options, std::FILE* messages) {
    const std::string& last = options.args.back();
    const bool inline_part = last == kInlineName;
    if (!inline_part && last != kFileName) return {Failure::wrong_version, {}};
    if (inline_part) std::fprintf(messages, "\nTemporary PS file: %s\n", kInlineName);

    // Everything that goes onto a batch line unquoted must leave the command
    // as it is: no redirection, no pipe, no line end. A "%" of an argument is
    // doubled; the page value stands in a REM line and carries none.
    std::vector<std::string> block_start;
    if (options.page) {
        if (!fits_batch_line(*options.page) || options.page->find('%') != std::string::npos)
            return {Failure::bad_page, *options.page};
        block_start.push_back("REM Page: " + *options.page);
    }
    // A blank would cut an argument in two, and a part file's name in a
    // redirection.
    for (const std::string& arg : options.args)
        if (!fits_batch_line(arg) || arg.find(' ') != std::string::npos) return {Failure::bad_argument, arg};

    return inline_part ? run_inline(options, block_start) : run_file_part(options, block_start, messages);
}

}  // namespace

Outcome run(const Options& options, std::FILE* messages) {
    try {
        return run_checked(options, messages);
    } catch (const std::bad_alloc&) {
        return {Failure::not_enough_memory, {}};
    }
}

}  // namespace parcet
