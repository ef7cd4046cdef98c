#include "batchfile/block_tail.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "batchfile/format.h"

namespace batchfile {

namespace {

constexpr std::string_view kGs = "gs ";

// Reads [at, at + size) whole; false when the file gives fewer bytes.
bool read_at(int fd, std::int64_t at, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = pread(fd, data, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        at += n;
    }
    return true;
}

// The end (after its line feed) of the last gs line that has its line end,
// 0 when there is none; -1 when the file cannot be read. A gs line begins
// at the file's start or after a line feed; the line feed after it is the
// next one in the file. Windows of the file are read from its end back,
// each with the 3 bytes after it, so that "gs " is seen across their edges.
std::int64_t last_gs_line_end(int fd, std::int64_t length) {
    std::vector<char> window;
    std::int64_t next_feed = -1;  // the nearest line feed after the bytes looked at
    std::int64_t end = length;
    std::size_t size = 4096;
    while (end > 0) {
        const std::int64_t start = std::max<std::int64_t>(0, end - static_cast<std::int64_t>(size));
        const std::int64_t stop = std::min<std::int64_t>(length, end + 3);
        window.resize(static_cast<std::size_t>(stop - start));
        if (!read_at(fd, start, window.data(), window.size())) return -1;
        const auto begins_gs = [&](std::int64_t line) {
            return line + 3 <= stop && std::memcmp(window.data() + (line - start), kGs.data(), 3) == 0;
        };
        std::size_t look = static_cast<std::size_t>(end - start);
        while (look > 0) {
            const void* found = memrchr(window.data(), '\n', look);
            if (found == nullptr) break;
            const std::int64_t feed = start + (static_cast<const char*>(found) - window.data());
            if (next_feed >= 0 && begins_gs(feed + 1)) return next_feed + 1;
            next_feed = feed;
            look = static_cast<std::size_t>(feed - start);
        }
        if (start == 0 && next_feed >= 0 && begins_gs(0)) return next_feed + 1;
        end = start;
        size = std::min<std::size_t>(size * 2, 1 << 20);
    }
    return 0;
}

// The number of line feeds in the first `length` bytes; -1 when unreadable.
long count_lines(int fd, std::int64_t length) {
    std::vector<char> buffer(1 << 16);
    long lines = 0;
    for (std::int64_t at = 0; at < length;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(length - at, 1 << 16));
        if (!read_at(fd, at, buffer.data(), want)) return -1;
        lines += static_cast<long>(std::count(buffer.data(), buffer.data() + want, '\n'));
        at += static_cast<std::int64_t>(want);
    }
    return lines;
}

bool is_blank(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return is_white_space(c); });
}

// The header line of an inline part ("REM tmp$$.ps") or of a file part
// ("REM name " with a count perhaps, always a blank at its end).
bool is_header_line(std::string_view line) {
    return line == inline_header_line() || (begins_with(line, "REM ") && line.size() > 4 && line.back() == ' ');
}

bool is_body_line(std::string_view line) { return begins_with(line, "echo ") || begins_with(line, kEmptyFilePrefix); }

// A line cut short anywhere is a beginning of `form` or holds all of it.
bool may_begin(std::string_view fragment, std::string_view form) {
    return begins_with(fragment, form) || begins_with(form, fragment);
}

}  // namespace

Tail check_tail(int fd, std::int64_t length) {
    Tail tail;
    tail.whole_end = length;
    if (length <= 0) return tail;
    const std::int64_t gs_end = last_gs_line_end(fd, length);
    const auto unreadable = [&] {
        tail.kind = Tail::Kind::not_a_block;
        tail.problem = {1, Expected::read_error};
        return tail;
    };
    if (gs_end < 0) return unreadable();

    // The lines after the last gs line, read forward.
    // Blank lines after the gs line (the first closes its block), then a
    // page line, a header line and the lines of a block's body.
    enum class State { blank, header, body } state = State::blank;
    tail.closed = gs_end == 0;
    std::int64_t line_start = gs_end;
    std::int64_t whole_end = gs_end;
    long line_index = 0;  // lines after gs_end
    std::string line;
    std::vector<char> buffer(1 << 16);
    const auto refuse = [&](Expected expected) {
        tail.kind = Tail::Kind::not_a_block;
        const long before = count_lines(fd, gs_end);
        if (before < 0) return unreadable();
        tail.problem = {before + line_index + 1, expected};
        tail.whole_end = whole_end;
        return tail;
    };
    // Takes one whole line (its line feed dropped); false for one no block holds.
    Expected wrong = Expected::nothing;
    const auto take = [&](std::string_view text) {
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        switch (state) {
            case State::blank:
                if (is_blank(text)) {
                    tail.closed = true;
                    return true;
                }
                if (begins_with(text, "REM Page: ")) {
                    state = State::header;
                    return true;
                }
                if (is_header_line(text)) {
                    state = State::body;
                    return true;
                }
                wrong = Expected::page_line;
                return false;
            case State::header:
                if (is_header_line(text)) {
                    state = State::body;
                    return true;
                }
                wrong = Expected::header_line;
                return false;
            case State::body:
                if (is_body_line(text)) return true;
                wrong = Expected::echo_or_gs;
                return false;
        }
        return false;
    };
    for (std::int64_t at = gs_end; at < length;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(length - at, 1 << 16));
        if (!read_at(fd, at, buffer.data(), want)) return unreadable();
        std::string_view chunk(buffer.data(), want);
        while (!chunk.empty()) {
            const std::size_t feed = chunk.find('\n');
            const std::size_t piece = feed == std::string_view::npos ? chunk.size() : feed;
            if (line.size() + piece > kMaxReadLine) return refuse(Expected::shorter_line);
            line.append(chunk.data(), piece);
            if (feed == std::string_view::npos) break;
            chunk.remove_prefix(feed + 1);
            if (!take(line)) return refuse(wrong);
            line.clear();
            ++line_index;
            line_start = at + static_cast<std::int64_t>(want - chunk.size());
            if (state == State::blank) whole_end = line_start;
        }
        at += static_cast<std::int64_t>(want);
    }
    // The last line, without a line end: where the killed run stopped.
    std::string_view rest = line;
    bool fits = true;
    switch (state) {
        case State::blank:
            // Blanks without a line end: the closing empty line cut short.
            if (is_blank(rest)) break;
            [[fallthrough]];
        case State::header:
            fits = may_begin(rest, "REM ");
            wrong = state == State::header ? Expected::header_line : Expected::page_line;
            break;
        case State::body:
            fits = may_begin(rest, "echo ") || may_begin(rest, kEmptyFilePrefix) || may_begin(rest, kGs);
            wrong = Expected::echo_or_gs;
            break;
    }
    if (!fits) return refuse(wrong);
    if (state == State::blank && rest.empty()) {
        tail.whole_end = length;  // whole
        return tail;
    }
    tail.kind = Tail::Kind::torn;
    tail.whole_end = whole_end;
    return tail;
}

}  // namespace batchfile
