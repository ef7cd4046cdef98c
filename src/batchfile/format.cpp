/*
 * Builds the text lines of a batch block and takes the text back out of them. The builders return
 * a line without its end; BlockWriter::line adds CR LF and remembers whether the stream took it.
 * The echo, gs and empty-file builders pass their variable parts through double_percent, and
 * append_echo_text undoes that for echo lines, so both sides have to change together.
 */
#include "batchfile/format.h"

#include <cstring>

#include "common/files.h"

namespace batchfile {

std::string double_percent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

std::size_t doubled_length(std::string_view text) {
    std::size_t n = text.size();
    for (const char c : text)
        if (c == '%') ++n;
    return n;
}

std::string undouble_percent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
    }
    return out;
}

std::string page_line(std::string_view page) { return "REM Page: " + std::string(page); }

std::string inline_header_line() { return std::string("REM ") + kInlinePartName; }

// A count of 0 or less is left out, but the closing blank stays: "a.ps" with 3 gives "REM a.ps 3
// ", with 0 "REM a.ps ".
std::string file_header_line(std::string_view name, int count) {
    std::string line = "REM " + std::string(name);
    if (count > 0) line += " " + std::to_string(count);
    return line + " ";
}

std::string echo_line(std::string_view piece, bool first_of_file, std::string_view file) {
    std::string line = "echo ";
    line += double_percent(piece);
    line += first_of_file ? " > " : " >> ";
    line += double_percent(file);
    return line;
}

std::string empty_file_line(std::string_view file) { return kEmptyFilePrefix + double_percent(file); }

std::size_t echo_piece_room(std::string_view file) {
    // "echo " + piece + " >> " + file: the longer redirection, so that any
    // line of the file fits.
    const std::size_t frame = 5 + 4 + doubled_length(file);
    // The subtraction is unsigned and would wrap to a huge room without the test. For "tmp$$.ps"
    // the frame is 5 + 4 + 8 = 17, which leaves 110.
    return frame > kMaxBatchLine ? 0 : kMaxBatchLine - frame;
}

std::string gs_line(const std::vector<std::string>& args) {
    std::string line = "gs";
    for (const std::string& arg : args) {
        line += ' ';
        line += double_percent(arg);
    }
    return line;
}

bool run_line_name(std::string_view line, std::string& name) {
    constexpr std::string_view kRun = ") run";
    name.clear();
    // The size test keeps the substr after it in range. The shortest match, "() run", has six
    // characters and gives true with an empty name.
    if (line.size() < 1 + kRun.size() || line.front() != '(' || line.substr(line.size() - kRun.size()) != kRun)
        return false;
    const std::string_view inside = line.substr(1);
    name = std::string(inside.substr(0, inside.find(')')));
    return true;
}

std::string echo_text(std::string_view echo_line) {
    std::string text;
    append_echo_text(echo_line, text);
    return text;
}

void append_echo_text(std::string_view echo_line, std::string& out) {
    const std::size_t skip = echo_line.size() < 5 ? echo_line.size() : 5;
    const char* from = echo_line.data() + skip;
    const char* end = from + (echo_line.size() - skip);
    // The blank before ">" belongs to the text: "echo ab > f" gives "ab ". A ">" inside the piece
    // would end the text early.
    if (const void* redirection = std::memchr(from, '>', static_cast<std::size_t>(end - from)))
        end = static_cast<const char*>(redirection);
    // "%%" is one "%"; a lone "%" is kept.
    while (const void* found = std::memchr(from, '%', static_cast<std::size_t>(end - from))) {
        const char* percent = static_cast<const char*>(found);
        out.append(from, static_cast<std::size_t>(percent - from) + 1);
        from = percent + 1;
        if (from < end && *from == '%') ++from;
    }
    out.append(from, static_cast<std::size_t>(end - from));
}

void BlockWriter::line(std::string_view text) {
    // After one failed write the later lines are dropped, so the stream never gets a line that
    // follows a gap.
    if (!ok_) return;
    ok_ = common::write_all(sink_, text.data(), text.size()) && common::write_all(sink_, kLineEnd, 2);
}

}  // namespace batchfile
