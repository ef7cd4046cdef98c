#include "part_reader.h"

#include <array>

#include "batchfile/format.h"

namespace parcet {

namespace {

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

bool is_space(char c) { return batchfile::is_white_space(c); }

// Blanks that may stand inside a line.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Length of the line end at text[at] (CR LF counts as one), 0 when none.
std::size_t line_end_length(std::string_view text, std::size_t at) {
    if (text[at] == '\n') return 1;
    if (text[at] == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    return 0;
}

}  // namespace

bool is_refused_byte(unsigned char byte) {
    return byte <= 0x07 || (byte >= 0x0E && byte <= 0x1F);
}

PartFile::Next PartFile::next(char& c) {
    const int got = getc_unlocked(file_);
    if (got == EOF) return std::ferror(file_) ? Next::error : Next::end;
    // A line end is counted at the byte after it; CR LF is one line end.
    if (previous_ == '\n' || (previous_ == '\r' && got != '\n')) ++line_;
    previous_ = got;
    c = static_cast<char>(got);
    return is_refused_byte(static_cast<unsigned char>(got)) ? Next::refused : Next::byte;
}

void PieceCutter::end_piece(std::vector<std::string>& done) {
    done.push_back(std::move(piece_));
    piece_.clear();
    doubled_ = 0;
    open_ = false;
}

bool PieceCutter::feed(char c, std::vector<std::string>& done) {
    if (after_cr_) {
        after_cr_ = false;
        if (c == '\n') return true;  // CR LF is one line end
    }
    open_ = true;
    if (is_line_end(c)) {
        after_cr_ = c == '\r';
        end_piece(done);
        return true;
    }
    if (is_space(c) && piece_.size() >= kPieceLength) {
        end_piece(done);
        return true;
    }
    const std::size_t cost = c == '%' ? 2 : 1;
    if (doubled_ + cost > room_ && is_space(c)) {
        // The piece is full: this white space ends it.
        end_piece(done);
        return true;
    }
    if (doubled_ + cost > room_) {
        // Too long for its echo line: cut at the last white space, which a
        // line end then stands for (PostScript takes either as a separator).
        std::size_t cut = piece_.size();
        while (cut > 0 && !is_space(piece_[cut - 1])) --cut;
        if (cut == 0) return false;
        std::string rest = piece_.substr(cut);
        piece_.resize(cut - 1);
        end_piece(done);
        piece_ = std::move(rest);
        doubled_ = batchfile::doubled_length(piece_);
        open_ = true;
        if (doubled_ + cost > room_) return false;
    }
    piece_ += c;
    doubled_ += cost;
    return true;
}

void PieceCutter::finish(std::vector<std::string>& done) {
    if (open_) end_piece(done);
}

bool cut_pieces(std::string_view text, std::size_t room, std::vector<std::string>& pieces) {
    pieces.clear();
    PieceCutter cutter(room);
    for (const char c : text)
        if (!cutter.feed(c, pieces)) return false;
    cutter.finish(pieces);
    return true;
}

std::vector<std::string> cut_pieces(std::string_view text) {
    std::vector<std::string> pieces;
    cut_pieces(text, SIZE_MAX, pieces);
    return pieces;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t end = line_end_length(text, i);
        if (end == 0) {
            ++i;
            continue;
        }
        lines.push_back(text.substr(start, i - start));
        i += end;
        start = i;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

bool run_line_name(std::string_view line, std::string& name) { return batchfile::run_line_name(line, name); }

Carry check_piece(std::string_view piece) {
    if (piece.find_first_of("<>|") != std::string_view::npos) return Carry::redirection;
    std::size_t first = 0;
    while (first < piece.size() && is_blank(piece[first])) ++first;
    std::size_t last = piece.size();
    while (last > first && is_blank(piece[last - 1])) --last;
    const std::string_view word = piece.substr(first, last - first);
    if (word.empty()) return Carry::blank;
    if (equal_ignoring_case(word, "on") || equal_ignoring_case(word, "off") || word.substr(0, 2) == "/?")
        return Carry::echo_switch;
    return Carry::ok;
}

bool fits_batch_line(std::string_view text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '<' || c == '>' || c == '|' || u < 32 || u == 127) return false;
    }
    return true;
}

NameProblem check_part_file_name(std::string_view name) {
    if (name.find(':') != std::string_view::npos) return NameProblem::drive;
    const std::size_t slash = name.find_last_of("/\\");
    std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    // The 8.3 name DOS makes of it: blanks at the end do not count.
    while (!last.empty() && last.back() == ' ') last.remove_suffix(1);
    const std::size_t dot = last.find('.');
    std::string_view base = last.substr(0, dot);
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    if (base.size() > 8) base = base.substr(0, 8);
    static constexpr std::array<std::string_view, 5> kDevices = {"con", "prn", "aux", "nul", "clock$"};
    for (const std::string_view device : kDevices)
        if (equal_ignoring_case(base, device)) return NameProblem::device;
    if (base.size() == 4 && (equal_ignoring_case(base.substr(0, 3), "com") || equal_ignoring_case(base.substr(0, 3), "lpt")) &&
        base[3] >= '1' && base[3] <= '9')
        return NameProblem::device;
    if (dot == std::string_view::npos) return NameProblem::none;
    // Every part after a dot is looked at, cut to three characters as DOS
    // cuts an extension ("x.bath" is X.BAT).
    bool runs = false;
    std::string_view rest = last.substr(dot + 1);
    std::string_view first_extension;
    bool first = true;
    for (;;) {
        const std::size_t next = rest.find('.');
        std::string_view extension = rest.substr(0, next);
        if (extension.size() > 3) extension = extension.substr(0, 3);
        if (first) first_extension = extension;
        first = false;
        if (equal_ignoring_case(extension, "bat") || equal_ignoring_case(extension, "com") ||
            equal_ignoring_case(extension, "exe"))
            runs = true;
        if (next == std::string_view::npos) break;
        rest = rest.substr(next + 1);
    }
    if (equal_ignoring_case(base, "gs_exec") && equal_ignoring_case(first_extension, "bat"))
        return NameProblem::batch_file;
    return runs ? NameProblem::runs : NameProblem::none;
}

void BlockSearcher::feed(std::string_view line, bool whole) {
    if (same_) return;
    if (comparing_) {
        if (whole && line == stored_[matched_]) {
            if (++matched_ == stored_.size()) same_ = true;
            return;
        }
        // A differing block; the line that differed is not looked at again.
        ++differing_;
        comparing_ = false;
        return;
    }
    if (line.substr(0, header_.size()) != header_) return;
    if (line.size() > header_.size() && static_cast<unsigned char>(line[header_.size()]) > 32) return;
    comparing_ = true;
    matched_ = 0;
    if (stored_.empty()) same_ = true;
}

void BlockSearcher::finish() {
    if (comparing_ && !same_) ++differing_;
    comparing_ = false;
}

BlockSearch search_blocks(std::string_view batch, std::string_view name, const std::vector<std::string>& stored) {
    BlockSearcher searcher(name, stored);
    for (const std::string_view line : split_lines(batch)) searcher.feed(line);
    searcher.finish();
    return {searcher.same_block(), searcher.differing()};
}

}  // namespace parcet
