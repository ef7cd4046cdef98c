/*
 * Splits a batch file into blocks: a page line, a header line, then body lines up to a gs line.
 * begin() skips blank lines and takes the first two, after which next() hands out the body one
 * line at a time until it returns Line::gs. Both draw on read(), which cuts lines out of a
 * refilled buffer and counts them. A failure leaves its line number and cause in problem_, and
 * describe() turns such a record into text.
 */
#include "batchfile/block_reader.h"
#include "batchfile/format.h"

#include <algorithm>
#include <cstring>

#include "common/files.h"

namespace batchfile {

namespace {

bool is_space(char c) { return batchfile::is_white_space(c); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

void skip_space(std::string_view text, std::size_t& at) {
    while (at < text.size() && is_space(text[at])) ++at;
}

using batchfile::begins_with;

bool is_blank_line(std::string_view line) { return std::all_of(line.begin(), line.end(), is_space); }

}  // namespace

// Works like sscanf: returns how many conversions succeeded, and stops at the first mismatch with
// the items read so far kept. White space in the pattern matches any run of it, even none, so "REM
// Page: %d" also accepts "REM Page:12". Text left over after the pattern is ignored.
int scan(std::string_view text, std::string_view pattern, ScanItems& items) {
    items = {};
    int count = 0;
    std::size_t at = 0;
    for (std::size_t p = 0; p < pattern.size(); ++p) {
        const char c = pattern[p];
        if (is_space(c)) {
            skip_space(text, at);
        } else if (c == '%' && p + 1 < pattern.size() && pattern[p + 1] == 'd') {
            ++p;
            skip_space(text, at);
            std::size_t i = at;
            bool negative = false;
            if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
            if (i >= text.size() || !is_digit(text[i])) return count;
            std::uint16_t value = 0;  // 16 bits, wrapping like a 16-bit int
            while (i < text.size() && is_digit(text[i]))
                value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(text[i++] - '0'));
            // Negation is modulo 65536: "-5" gives 65531, which the cast below turns into -5,
            // while an unsigned "40000" comes out as -25536.
            if (negative) value = static_cast<std::uint16_t>(0u - value);
            items.numbers.push_back(static_cast<std::int16_t>(value));
            at = i;
            ++count;
        } else if (c == '%' && p + 1 < pattern.size() && pattern[p + 1] == 's') {
            ++p;
            skip_space(text, at);
            const std::size_t start = at;
            while (at < text.size() && !is_space(text[at])) ++at;
            if (at == start) return count;
            items.words.emplace_back(text.substr(start, at - start));
            ++count;
        } else {
            // A % that is not followed by d or s lands here too and must match itself.
            if (at >= text.size() || text[at] != c) return count;
            ++at;
        }
    }
    return count;
}

std::string describe(const Problem& problem) {
    std::string what;
    switch (problem.expected) {
        case Expected::nothing: return {};
        case Expected::page_line: what = "a page line `REM Page: <number>' was expected"; break;
        case Expected::header_line: what = "a header line `REM <name>' was expected"; break;
        case Expected::echo_or_gs: what = "an echo line `echo ...' or the gs line `gs ...' was expected"; break;
        case Expected::torn_block:
            what = "the file ends inside the block that begins here (a parcet run did not finish it; the next run cuts it off)";
            break;
        case Expected::shorter_line:
            what = "the line is longer than " + std::to_string(kMaxReadLine) + " characters";
            break;
        case Expected::read_error: what = "the file cannot be read"; break;
    }
    return "line " + std::to_string(problem.line) + ": " + what;
}

// The view handed out points into buffer_ or long_, so it holds only until the next call. A line
// lying whole in the buffer is not copied; one that crosses a refill is gathered in long_.
BlockReader::Read BlockReader::read(std::string_view& line) {
    // long_ may back the view of the previous call, so it is emptied only now; left as it was, the
    // old line would be put in front of the next one.
    if (long_given_) {
        long_.clear();
        long_given_ = false;
    }
    for (;;) {
        const char* const from = buffer_.get() + start_;
        const std::size_t available = end_ - start_;
        if (const void* found = std::memchr(from, '\n', available)) {
            const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(found) - from);
            // A carriage return before the line feed still counts towards the limit, as it is
            // dropped only further down.
            if (long_.size() + n > limit_) {
                ++line_number_;
                problem_ = {line_number_, Expected::shorter_line};
                return Read::failed;
            }
            if (long_.empty()) {
                line = std::string_view(from, n);
            } else {
                long_.append(from, n);
                line = long_;
                long_given_ = true;
            }
            start_ += n + 1;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // CR LF
            terminated_ = true;
            ++line_number_;
            return Read::line;
        }
        // Checked before appending, so long_ stays within limit_ even when no line feed ever
        // comes.
        if (long_.size() + available > limit_) {
            ++line_number_;
            problem_ = {line_number_, Expected::shorter_line};
            return Read::failed;
        }
        long_.append(from, available);
        start_ = end_ = 0;
        if (at_end_) {
            if (long_.empty()) return Read::end;
            // Text after the last line feed.
            line = long_;
            long_given_ = true;
            terminated_ = false;
            ++line_number_;
            return Read::line;
        }
        const std::size_t got = std::fread(buffer_.get(), 1, kBufferSize, in_);
        if (got == 0) {
            if (std::ferror(in_)) {
                // The line being read has not been counted yet, hence the + 1.
                problem_ = {line_number_ + 1, Expected::read_error};
                return Read::failed;
            }
            // No return yet: the next pass finds the buffer empty and tells by long_ whether an
            // unterminated line is left to give out.
            at_end_ = true;
        }
        end_ = got;
    }
}

BlockReader::Status BlockReader::fail(Expected expected) {
    problem_ = {expected == Expected::torn_block ? block_line_ : line_number_, expected};
    return Status::incorrect;
}

BlockReader::Status BlockReader::begin(BlockHead& head) {
    head = {};
    problem_ = {};
    std::string_view line;
    for (;;) {
        const Read r = read(line);
        if (r == Read::end) return Status::end;
        // read() has already filled problem_; calling fail() here would overwrite it.
        if (r == Read::failed) return Status::incorrect;
        if (!is_blank_line(line)) break;
    }
    ScanItems items;
    block_line_ = line_number_;
    if (scan(line, "REM Page: %d", items) != 1) return fail(Expected::page_line);
    head.page = items.numbers[0];
    const Read r = read(line);
    if (r == Read::failed) return Status::incorrect;
    // Once a page line has been read, the end of the file is no longer a normal end.
    if (r == Read::end) return fail(Expected::torn_block);
    // Copied, because the view does not outlive the next read(). The wording of the header is not
    // checked here.
    head.header = std::string(line);
    head.header_line = line_number_;
    return Status::block;
}

BlockReader::Line BlockReader::next(std::string& line) {
    std::string_view view;
    const Line kind = next(view);
    // After a failed read the view is still empty, so the caller's string is emptied as well.
    line.assign(view.data(), view.size());
    return kind;
}

// Nothing here records that the gs line was given out, so after Line::gs the caller has to go back
// to begin().
BlockReader::Line BlockReader::next(std::string_view& line) {
    const Read r = read(line);
    if (r == Read::failed) return Line::incorrect;
    if (r == Read::end) {
        fail(Expected::torn_block);
        return Line::incorrect;
    }
    if (begins_with(line, "gs ")) {
        if (terminated_) return Line::gs;
        // Cut short, perhaps in the middle of an argument.
        fail(Expected::torn_block);
        return Line::incorrect;
    }
    // An echo line without its line end passes; the following call then meets the end of the file
    // and reports the torn block.
    if (begins_with(line, "echo ")) return Line::echo;
    if (begins_with(line, kEmptyFilePrefix)) return Line::empty_file;
    fail(Expected::echo_or_gs);
    return Line::incorrect;
}

}  // namespace batchfile
