#include "part_reader.h"

#include <array>
#include <cstring>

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

namespace {

// The classes of a byte in an inline part.
enum : unsigned char {
    kOrdinary = 0,
    kRefused = 1,   // is_refused_byte
    kLineEnd = 2,   // line feed, carriage return
    kBlank = 4,     // space, tab, vertical tab, form feed: white space inside a line
    kPercent = 8,   // "%": twice in the batch line
    kRedirect = 16,  // "<", ">", "|"
};

constexpr std::array<unsigned char, 256> make_classes() {
    std::array<unsigned char, 256> table{};
    for (int b = 0; b < 256; ++b) {
        unsigned char k = kOrdinary;
        if (b <= 0x07 || (b >= 0x0E && b <= 0x1F)) k = kRefused;
        if (b == '\n' || b == '\r') k = kLineEnd;
        if (b == ' ' || b == '\t' || b == '\v' || b == '\f') k = kBlank;
        if (b == '%') k = kPercent;
        if (b == '<' || b == '>' || b == '|') k = kRedirect;
        table[static_cast<std::size_t>(b)] = k;
    }
    return table;
}
constexpr std::array<unsigned char, 256> kClasses = make_classes();

// The length of a byte in the batch line where it continues a run of the
// piece, 0 where it does not: blanks continue a piece shorter than
// kPieceLength only.
constexpr std::array<unsigned char, 256> make_cost(bool short_piece) {
    std::array<unsigned char, 256> cost{};
    for (std::size_t b = 0; b < 256; ++b) {
        const unsigned char k = kClasses[b];
        cost[b] = k == kOrdinary ? 1 : k == kPercent ? 2 : k == kBlank && short_piece ? 1 : 0;
    }
    return cost;
}
constexpr std::array<unsigned char, 256> kShortCost = make_cost(true);
constexpr std::array<unsigned char, 256> kLongCost = make_cost(false);

unsigned classes_of(const char* text, std::size_t length) {
    unsigned classes = 0;
    for (std::size_t i = 0; i < length; ++i) classes |= kClasses[static_cast<unsigned char>(text[i])];
    return classes;
}

}  // namespace

InlineLines::InlineLines(std::string_view file, std::size_t room)
    : first_tail_(" > " + batchfile::double_percent(file) + batchfile::kLineEnd),
      next_tail_(" >> " + batchfile::double_percent(file) + batchfile::kLineEnd),
      room_(room < sizeof piece_ ? room : sizeof piece_ - 1) {}

InlineLines::Status InlineLines::emit(const char* text, std::size_t length, unsigned classes, std::string& out) {
    if (classes & kRedirect) return Status::redirection;
    // A piece of four or more characters with no blank at either end and
    // no "/?" at its start is no echo switch and not blank.
    const bool plain = length >= 4 && kClasses[static_cast<unsigned char>(text[0])] != kBlank &&
                       kClasses[static_cast<unsigned char>(text[length - 1])] != kBlank &&
                       !(text[0] == '/' && text[1] == '?');
    if (!plain) {
        switch (check_piece(std::string_view(text, length))) {
            case Carry::ok: break;
            case Carry::blank: return Status::ok;  // no line: echo would write "ECHO is off."
            case Carry::redirection: return Status::redirection;
            case Carry::echo_switch: return Status::echo_switch;
        }
    }
    out.append("echo ", 5);
    const char* from = text;
    const char* const end = text + length;
    if (classes & kPercent) {
        // Each "%" written twice: the text up to and with it, then one more.
        while (const void* found = std::memchr(from, '%', static_cast<std::size_t>(end - from))) {
            const char* percent = static_cast<const char*>(found);
            out.append(from, static_cast<std::size_t>(percent - from) + 1);
            out += '%';
            from = percent + 1;
        }
    }
    out.append(from, static_cast<std::size_t>(end - from));
    out += first_ ? first_tail_ : next_tail_;
    first_ = false;
    return Status::ok;
}

InlineLines::Status InlineLines::end_piece(std::string& out) {
    const Status status = emit(piece_, length_, classes_, out);
    length_ = 0;
    doubled_ = 0;
    classes_ = 0;
    open_ = false;
    return status;
}

// A character that would make the piece too long for its echo line: the
// piece is cut at its last white space, which is dropped (a line end stands
// for it); the rest begins the next piece.
InlineLines::Status InlineLines::overflow(unsigned char c, std::size_t cost, std::string& out) {
    std::size_t cut = length_;
    while (cut > 0 && kClasses[static_cast<unsigned char>(piece_[cut - 1])] != kBlank) --cut;
    if (cut == 0) return Status::word_too_long;
    const std::size_t rest = length_ - cut;
    const std::size_t rest_doubled = batchfile::doubled_length(std::string_view(piece_ + cut, rest));
    if (rest_doubled + cost > room_) return Status::word_too_long;
    const Status status = emit(piece_, cut - 1, classes_of(piece_, cut - 1), out);
    if (status != Status::ok) return status;
    std::memmove(piece_, piece_ + cut, rest);
    length_ = rest;
    doubled_ = rest_doubled;
    classes_ = classes_of(piece_, rest) | kClasses[c];
    piece_[length_++] = static_cast<char>(c);
    doubled_ += cost;
    return Status::ok;
}

// One byte that is not ordinary, or an ordinary one that does not fit.
InlineLines::Status InlineLines::take(unsigned char c, std::string& out) {
    const unsigned k = kClasses[c];
    if (k == kRefused) {
        byte_ = c;
        return Status::refused_byte;
    }
    if (after_cr_) {
        after_cr_ = false;
        if (c == '\n') return Status::ok;  // CR LF is one line end
    }
    open_ = true;
    if (k == kLineEnd) {
        after_cr_ = c == '\r';
        ++line_;
        return end_piece(out);
    }
    if (k == kBlank && length_ >= kPieceLength) return end_piece(out);
    const std::size_t cost = k == kPercent ? 2 : 1;
    if (doubled_ + cost > room_) {
        if (k == kBlank) return end_piece(out);  // the piece is full: this blank ends it
        return overflow(c, cost, out);
    }
    piece_[length_++] = static_cast<char>(c);
    doubled_ += cost;
    classes_ |= k;
    return Status::ok;
}

InlineLines::Status InlineLines::feed(const char* data, std::size_t size, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* const end = p + size;
    while (p < end) {
        // A run of ordinary bytes, "%" and blanks while the piece is shorter
        // than kPieceLength, that fits the piece: copied as it is. The cost
        // tables tell the length in the batch line, 0 where the run ends.
        if (doubled_ < room_) {
            const unsigned char* q = p;
            char* to = piece_ + length_;
            char* const short_end = piece_ + kPieceLength;
            std::size_t free = room_ - doubled_;
            unsigned seen = 0;
            const auto run = [&](const std::array<unsigned char, 256>& cost, char* stop) {
                while (q < end && to < stop) {
                    const unsigned c = cost[*q];
                    if (c - 1u >= free) break;  // 0: not in a run; 2 where one is left
                    free -= c;
                    seen |= c;
                    *to++ = static_cast<char>(*q++);
                }
            };
            if (to < short_end) run(kShortCost, short_end);
            if (to >= short_end) run(kLongCost, piece_ + sizeof piece_);
            if (q != p) {
                after_cr_ = false;
                open_ = true;
                if (seen & 2u) classes_ |= kPercent;
                classes_ |= kBlank;  // perhaps: only emit's slow checks care
                length_ = static_cast<std::size_t>(to - piece_);
                doubled_ = room_ - free;
                p = q;
                continue;
            }
        }
        const Status status = take(*p++, out);
        if (status != Status::ok) return status;
    }
    return Status::ok;
}

InlineLines::Status InlineLines::finish(std::string& out) { return open_ ? end_piece(out) : Status::ok; }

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
