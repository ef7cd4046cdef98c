#include "parcet.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include <unistd.h>

#include "batchfile/block_tail.h"
#include "batchfile/whole_append.h"
#include "common/failure.h"
#include "common/files.h"
#include "part_reader.h"

namespace parcet {

const char kUsageText[] =
    "parcet :Used by ornalu/tavrel with -GS=5 option\n"
    "\t\t\t\tver 0.4, Mar 7 1993, for POSIX systems";

namespace {

const char kHelpText[] =
    "Usage: parcet gs_options... part_files... tmp$$.ps|tmp$.ps\n"
    "Stands in for gs: appends to gs_exec.bat in the current folder a block that\n"
    "re-creates the part files by echo commands, then runs gs with the same\n"
    "arguments. Started by the previewer and the printer driver (-GS=5).\n"
    "\n"
    "  gs_options   arguments beginning with \"-\", passed on to gs\n"
    "  part_files   the PostScript files of the part; the last is tmp$$.ps (an\n"
    "               inline part: its text cut into echo lines) or tmp$.ps (a\n"
    "               file part: one echo line a line, one line \"(name) run\")\n"
    "  --help       this text\n"
    "  --version    the version\n"
    "\n"
    "Environment: page, the page number every block gets (REM Page: n).\n"
    "Every line of gs_exec.bat fits the 127 characters of a DOS batch line.\n"
    "Refused, leaving gs_exec.bat as it was: part file names DOS would run or\n"
    "take as a device (*.bat, *.com, *.exe, con, prn, aux, nul, clock$,\n"
    "com1-com9, lpt1-lpt9 with any extension), gs_exec.bat itself, drive paths;\n"
    "part text with bytes 0x00-0x07, 0x0e-0x1f (escape included), \"<\", \">\" or \"|\".\n";

common::Outcome usage() { return {1, kUsageText, common::Stream::out}; }

std::string hex_byte(int byte) {
    static const char kDigits[] = "0123456789abcdef";
    return std::string("0x") + kDigits[(byte >> 4) & 15] + kDigits[byte & 15];
}

}  // namespace

const common::ProgramInfo kProgram{"parcet", "parcet 0.4 (Mar 7 1993), for POSIX systems\n", kHelpText, nullptr,
                                   {"page"}};

common::Parsed<Options> parse_command_line(const common::CommandLine& command_line) {
    using Parsed = common::Parsed<Options>;
    if (command_line.args.size() < 2) return Parsed::end_with(usage());
    return Parsed::run_with(Options{command_line.args, command_line.variable("page")});
}

namespace {

using common::Stream;

// Every failure of parcet: the exit status, the stream, the message. %1 is
// the name the result names, %2 its line, %3 its byte, %4 its reason. The
// first five are the DOS program's own messages; the others were added and
// read "parcet: what failed: why".
const common::FailureTable<Failure, 19> kFailures{{{
    {Failure::wrong_version, {1, Stream::err, "Use the correct versions of ornalu/tavrel & parcet\n"}},
    {Failure::cannot_open, {1, Stream::err, "Cannot open %1\n"}},
    {Failure::too_many_lines, {1, Stream::err, "Too many lines\n"}},
    {Failure::not_enough_memory, {1, Stream::err, "Not enough memory\n"}},
    {Failure::same_part_exists, {1, Stream::err, "Quit because the same part exists in gs_exec.bat\n"}},
    {Failure::text_redirection,
     {1, Stream::err, "parcet: %1 cannot go into gs_exec.bat: it holds \"<\", \">\" or \"|\", which echo cannot carry\n"}},
    {Failure::text_echo_switch,
     {1, Stream::err,
      "parcet: %1 cannot go into gs_exec.bat: a piece of it reads \"on\", \"off\" or \"/?\", which echo takes as a "
      "switch\n"}},
    {Failure::refused_byte,
     {1, Stream::err,
      "parcet: %1 line %2 cannot go into gs_exec.bat: it holds the byte %3, which the DOS command interpreter drops or "
      "acts on\n"}},
    {Failure::word_too_long,
     {1, Stream::err,
      "parcet: %1 line %2 cannot go into gs_exec.bat: it holds a word too long for an echo line of 127 characters\n"}},
    {Failure::line_too_long,
     {1, Stream::err, "parcet: %1 line %2 cannot go into gs_exec.bat: it is too long for an echo line of 127 characters\n"}},
    {Failure::gs_line_too_long,
     {1, Stream::err, "parcet: the gs line cannot go into gs_exec.bat: it would be longer than the 127 characters of a line\n"}},
    {Failure::bad_file_name, {1, Stream::err, "parcet: part file `%1' cannot be written by echo in gs_exec.bat: %4\n"}},
    {Failure::bad_part_name, {1, Stream::err, "parcet: part name `%1' cannot stand in gs_exec.bat: %4\n"}},
    {Failure::bad_argument, {1, Stream::err, "parcet: argument `%1' cannot stand in gs_exec.bat: %4\n"}},
    {Failure::bad_page, {1, Stream::err, "parcet: page value `%1' cannot stand in gs_exec.bat: %4\n"}},
    {Failure::cannot_write, {1, Stream::err, "parcet: cannot append the block to gs_exec.bat, which is as it was: %4\n"}},
    {Failure::interrupted,
     {1, Stream::err, "parcet: appending the block to gs_exec.bat was stopped, and it is as it was: %4\n"}},
    // talmer's refusal, and where the batch file goes wrong.
    {Failure::not_a_block,
     {1, Stream::err,
      "`gs_exec.bat' seems created by old or incorrect version of parcet.\n"
      "parcet: gs_exec.bat line %2 is no line of a block, so no block is appended after it: %4\n"}},
    {Failure::none, {0, Stream::err, ""}},
}}};

// Reasons of the messages.
constexpr char kHoldsBatchCharacters[] = "it holds \"%\", \"<\", \">\", \"|\" or a control character";
constexpr char kHoldsArgumentCharacters[] = "it holds a blank, \"<\", \">\", \"|\" or a control character";
constexpr char kLineTooLong[] = "its line would be longer than 127 characters";

std::string system_reason(int error) { return error != 0 ? std::strerror(error) : "the disk took fewer bytes"; }

}  // namespace

std::string failure_message(const Result& r) {
    return common::fill_message(kFailures[r.failure].text, {r.name, std::to_string(r.line), hex_byte(r.byte), r.why});
}

common::Outcome failure_outcome(const Result& r) {
    const common::FailureRow& row = kFailures[r.failure];
    return {row.status, failure_message(r), row.stream};
}

namespace {

bool is_part_file(const std::string& arg) { return arg.empty() || arg[0] != '-'; }

const char* name_problem_text(NameProblem problem) {
    switch (problem) {
        case NameProblem::none: break;
        case NameProblem::runs: return "DOS would run it as a program or batch file";
        case NameProblem::device: return "DOS takes it as a device";
        case NameProblem::batch_file: return "it is the batch file itself";
        case NameProblem::drive: return "it names a drive or a device";
    }
    return "";
}

// Checks one echo piece. Blank pieces get no line, so the next piece of the
// file may still be its first.
Failure check_echo(std::string_view piece, bool& wanted) {
    wanted = false;
    switch (check_piece(piece)) {
        case Carry::blank: return Failure::none;
        case Carry::redirection: return Failure::text_redirection;
        case Carry::echo_switch: return Failure::text_echo_switch;
        case Carry::ok: break;
    }
    wanted = true;
    return Failure::none;
}

Result cannot_write(int error) { return {Failure::cannot_write, kBatchName, 0, 0, system_reason(error)}; }

// gs_exec.bat must end where a block ends before a block is appended to it.
// Looked at under the lock: what a killed run left of its block (a torn
// tail) is cut off only when this run appends, and text that is no block
// is refused, leaving the file as it is.
struct BatchTail {
    batchfile::Tail tail;
    Result check(const batchfile::LockedFile& batch) {
        const std::int64_t length = batch.length();
        if (length <= 0) return {};  // empty, or a device written as it is
        tail = batchfile::check_tail(batch.fd(), length);
        if (tail.kind != batchfile::Tail::Kind::not_a_block) return {};
        const std::string where = batchfile::describe(tail.problem);
        return {Failure::not_a_block, kBatchName, tail.problem.line, 0, where.substr(where.find(": ") + 2)};
    }
    // Where the blocks a search may look at end.
    std::int64_t whole_end(const batchfile::LockedFile& batch) const {
        return tail.kind == batchfile::Tail::Kind::torn ? tail.whole_end : batch.length();
    }
    // Cuts a torn tail off, saying so, and gives what must come before the
    // new block: the empty line that closes the last block, where it is
    // missing.
    Result cut(batchfile::LockedFile& batch, std::FILE* messages, std::string& lead) const {
        if (tail.kind == batchfile::Tail::Kind::torn) {
            const std::int64_t removed = batch.length() - tail.whole_end;
            if (!batch.cut_to(tail.whole_end)) return cannot_write(errno);
            std::fprintf(messages,
                         "parcet: gs_exec.bat ended inside a block that a run did not finish: removed its last %lld "
                         "bytes\n",
                         static_cast<long long>(removed));
        }
        if (!tail.closed) lead = batchfile::kLineEnd;
        return {};
    }
};

// Appends the block whole: under the lock, and taken out again when the
// disk does not take all of it or a signal comes meanwhile.
Result append(batchfile::LockedFile& batch, std::string_view text, const batchfile::Spool* spool) {
    switch (batch.append(text, spool)) {
        case batchfile::AppendStatus::ok: return {};
        case batchfile::AppendStatus::failed: return cannot_write(errno);
        case batchfile::AppendStatus::interrupted:
            return {Failure::interrupted, kBatchName, 0, 0, strsignal(batchfile::stop_signal())};
    }
    return {};
}

// The next byte of part file `name` into `c`: false at its end, or when it
// cannot be read or holds a byte the DOS shell would drop or act on, which
// `failure` then tells.
bool next_part_byte(PartFile& part, const std::string& name, char& c, Result& failure) {
    switch (part.next(c)) {
        case PartFile::Next::byte: return true;
        case PartFile::Next::end: break;
        case PartFile::Next::error: failure = {Failure::cannot_open, name}; break;
        case PartFile::Next::refused:
            failure = {Failure::refused_byte, name, part.line(), static_cast<unsigned char>(c)};
            break;
    }
    return false;
}

// The failure of an inline part file's lines.
Result inline_failure(InlineLines::Status status, const InlineLines& lines, const std::string& name) {
    switch (status) {
        case InlineLines::Status::ok: break;
        case InlineLines::Status::refused_byte: return {Failure::refused_byte, name, lines.line(), lines.byte()};
        case InlineLines::Status::word_too_long: return {Failure::word_too_long, name, lines.line()};
        case InlineLines::Status::redirection: return {Failure::text_redirection, name};
        case InlineLines::Status::echo_switch: return {Failure::text_echo_switch, name};
    }
    return {};
}

// An inline part: the block is built in a spool while the part files are
// read, so that a part of any size takes a fixed amount of memory, and is
// appended only when every part file has been read and checked. The lines
// are gathered in one buffer, which goes to the spool whenever it holds a
// megabyte.
Result run_inline(const Options& options, std::FILE* messages) {
    constexpr std::size_t kFlushAt = 1 << 20;
    batchfile::Spool spool;
    if (!spool.open(".")) return cannot_write(errno);
    std::string out;
    out.reserve(kFlushAt + 4096);
    if (options.page) out += batchfile::page_line(*options.page) + batchfile::kLineEnd;
    out += batchfile::inline_header_line() + batchfile::kLineEnd;
    const auto flush = [&]() {
        const bool ok = common::write_all(spool.fd(), out.data(), out.size());
        out.clear();
        return ok;
    };
    constexpr std::size_t kReadSize = 1 << 18;
    const std::unique_ptr<char[]> buffer(new char[kReadSize]);  // not cleared: only the bytes read are touched
    for (const std::string& name : options.args) {
        if (!is_part_file(name)) continue;
        common::File file = common::open_input(name);
        if (!file) return {Failure::cannot_open, name};
        const int fd = fileno(file.get());
        InlineLines lines(name, batchfile::echo_piece_room(name));
        for (;;) {
            const ssize_t n = read(fd, buffer.get(), kReadSize);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return {Failure::cannot_open, name};
            if (n == 0) break;
            const InlineLines::Status status = lines.feed(buffer.get(), static_cast<std::size_t>(n), out);
            if (status != InlineLines::Status::ok) return inline_failure(status, lines, name);
            if (out.size() >= kFlushAt && !flush()) return cannot_write(errno);
        }
        const InlineLines::Status status = lines.finish(out);
        if (status != InlineLines::Status::ok) return inline_failure(status, lines, name);
        // Blanks only: the file is made empty, so that gs does not read one
        // an earlier block left.
        if (!lines.wrote()) out += batchfile::empty_file_line(name) + batchfile::kLineEnd;
    }
    out += batchfile::gs_line(options.args) + batchfile::kLineEnd + batchfile::kLineEnd;
    if (!flush() || !spool.flush()) return cannot_write(errno);

    batchfile::LockedFile batch;
    if (!batch.open(kBatchName)) return {Failure::cannot_open, kBatchName};
    BatchTail tail;
    Result r = tail.check(batch);
    std::string lead;
    if (r.failure == Failure::none) r = tail.cut(batch, messages, lead);
    if (r.failure != Failure::none) return r;
    return append(batch, lead, &spool);
}

// The lines of a part file of a file part, each checked as it is read.
struct StoredLines {
    std::vector<std::string> lines;
    std::size_t echo_lines = 0;  // the lines less those that make a part file empty
    std::string part_name;
    int run_lines = 0;
};

Result read_file_part(const std::string& name, std::FILE* file, StoredLines& stored) {
    PartFile part(file);
    const std::size_t room = batchfile::echo_piece_room(name);
    bool first = true;
    std::string line;
    std::size_t doubled = 0;
    bool after_cr = false;
    bool open = false;
    auto end_line = [&]() -> Result {
        bool wanted = false;
        if (check_piece(line) != Carry::blank && stored.echo_lines >= kMaxEchoLines) return {Failure::too_many_lines, {}};
        const Failure f = check_echo(line, wanted);
        if (f != Failure::none) return {f, name};
        if (wanted) {
            stored.lines.push_back(batchfile::echo_line(line, first, name));
            ++stored.echo_lines;
            first = false;
        }
        std::string found;
        if (run_line_name(line, found)) {
            stored.part_name = std::move(found);
            ++stored.run_lines;
        }
        line.clear();
        doubled = 0;
        open = false;
        return {};
    };
    Result failed;
    for (char c = 0; next_part_byte(part, name, c, failed);) {
        if (after_cr) {
            after_cr = false;
            if (c == '\n') continue;  // CR LF
        }
        if (c == '\n' || c == '\r') {
            after_cr = c == '\r';
            const long number = part.line();
            Result r = end_line();
            if (r.failure != Failure::none) {
                r.line = number;
                return r;
            }
            continue;
        }
        open = true;
        doubled += c == '%' ? 2 : 1;
        if (doubled > room) return {Failure::line_too_long, name, part.line()};
        line += c;
    }
    if (failed.failure != Failure::none) return failed;
    if (open) {
        const Result r = end_line();
        if (r.failure != Failure::none) return r;
    }
    // Blanks only: the file is made empty, so that gs does not read one an
    // earlier block left.
    if (first) stored.lines.push_back(batchfile::empty_file_line(name));
    return {};
}

// The lines of gs_exec.bat before `end`, each seen at most kMaxBatchLine +
// 1 characters long (a longer one can match no stored line), fed to the
// search.
BlockSearch search_batch(std::FILE* batch, std::int64_t end, const std::string& part_name,
                         const std::vector<std::string>& stored) {
    BlockSearcher searcher(part_name, stored);
    std::string line;
    for (std::int64_t at = 0; at < end;) {
        const common::LineStatus status = common::read_line(batch, line, batchfile::kMaxBatchLine + 1);
        if (status == common::LineStatus::end || status == common::LineStatus::error) break;
        at += static_cast<std::int64_t>(line.size()) + 1;
        bool whole = true;
        if (status == common::LineStatus::too_long) {
            whole = false;
            int c;
            while ((c = getc_unlocked(batch)) != EOF && c != '\n') ++at;
        }
        if (whole && !line.empty() && line.back() == '\r') line.pop_back();
        searcher.feed(line, whole);
        if (searcher.same_block() || status == common::LineStatus::last) break;
    }
    searcher.finish();
    return {searcher.same_block(), searcher.differing()};
}

Result run_file_part(const Options& options, const std::string& block_start, std::FILE* messages) {
    StoredLines stored;
    for (const std::string& name : options.args) {
        if (!is_part_file(name)) continue;
        common::File file = common::open_input(name);
        if (!file) {
            std::fprintf(messages, "Cannot open %s\n", name.c_str());
            continue;
        }
        const Result r = read_file_part(name, file.get(), stored);
        if (r.failure != Failure::none) return r;
    }
    if (stored.run_lines != 1) return {Failure::wrong_version, {}};
    const std::string& part_name = stored.part_name;
    // The name stands in the header line, a REM line, which the interpreter
    // still scans for redirections and variables.
    if (!fits_batch_line(part_name) || part_name.find('%') != std::string::npos)
        return {Failure::bad_part_name, part_name, 0, 0, kHoldsBatchCharacters};
    std::fprintf(messages, "\nWriting %s for %s to make PBM/GIF\n", kBatchName, part_name.c_str());
    stored.lines.push_back(batchfile::gs_line(options.args));

    // The search and the append under one lock, so that a run at the same
    // time cannot add the same part in between.
    batchfile::LockedFile batch;
    if (!batch.open(kBatchName)) return {Failure::cannot_open, kBatchName};
    BatchTail tail;
    const Result checked = tail.check(batch);
    if (checked.failure != Failure::none) return checked;
    int differing = 0;
    if (batch.length() > 0) {
        std::FILE* reader = batch.reader();
        if (reader != nullptr) {
            const BlockSearch search = search_batch(reader, tail.whole_end(batch), part_name, stored.lines);
            if (search.same_block) return {Failure::same_part_exists, kBatchName};
            differing = search.differing;
        }
    }
    const std::string header = batchfile::file_header_line(part_name, differing);
    if (header.size() > batchfile::kMaxBatchLine) return {Failure::bad_part_name, part_name, 0, 0, kLineTooLong};
    if (differing > 0) std::fputs("Warning: The same PS file is used in a different way\n", messages);

    std::string text;
    const Result cut = tail.cut(batch, messages, text);
    if (cut.failure != Failure::none) return cut;
    text += block_start;
    text += header;
    text += batchfile::kLineEnd;
    for (const std::string& line : stored.lines) {
        text += line;
        text += batchfile::kLineEnd;
    }
    text += batchfile::kLineEnd;  // the empty line closing the block
    return append(batch, text, nullptr);
}

}  // namespace

Result split_part(const Options& options, std::FILE* messages) {
    try {
        const std::string& last = options.args.back();
        const bool inline_part = last == kInlineName;
        if (!inline_part && last != kFileName) return {Failure::wrong_version, {}};
        if (inline_part) std::fprintf(messages, "\nTemporary PS file: %s\n", kInlineName);

        // Everything that goes onto a batch line unquoted must leave the
        // command as it is: no redirection, no pipe, no line end. A "%" of
        // an argument is doubled; the page value stands in a REM line and
        // carries none.
        std::string block_start;
        if (options.page) {
            const std::string line = batchfile::page_line(*options.page);
            if (!fits_batch_line(*options.page) || options.page->find('%') != std::string::npos)
                return {Failure::bad_page, *options.page, 0, 0, kHoldsBatchCharacters};
            if (line.size() > batchfile::kMaxBatchLine) return {Failure::bad_page, *options.page, 0, 0, kLineTooLong};
            block_start = line + batchfile::kLineEnd;
        }
        // A blank would cut an argument in two, and a part file's name in a
        // redirection.
        for (const std::string& arg : options.args)
            if (!fits_batch_line(arg) || arg.find(' ') != std::string::npos)
                return {Failure::bad_argument, arg, 0, 0, kHoldsArgumentCharacters};
        // A part file is written by "echo ... > name": a name that DOS runs
        // (it looks in the current folder first: gs.bat would run in place
        // of gs) or takes as a device must not be made.
        for (const std::string& arg : options.args) {
            if (!is_part_file(arg)) continue;
            const NameProblem problem = check_part_file_name(arg);
            if (problem != NameProblem::none) return {Failure::bad_file_name, arg, 0, 0, name_problem_text(problem)};
        }
        if (batchfile::gs_line(options.args).size() > batchfile::kMaxBatchLine) return {Failure::gs_line_too_long, {}};

        return inline_part ? run_inline(options, messages) : run_file_part(options, block_start, messages);
    } catch (const std::bad_alloc&) {
        return {Failure::not_enough_memory, {}};
    }
}

common::Outcome run(const Options& options, const common::Console& console) {
    const Result result = split_part(options, console.err);
    if (result.failure == Failure::none) return {};
    return failure_outcome(result);
}

}  // namespace parcet
