#include "part_reader.h"

namespace parcet {

namespace {

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// White space of the C library: space, tab, line feed, vertical tab, form feed, carriage return.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Blanks that may stand inside a line.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Length of the line end at text[at] (CR LF counts as one), 0 when none.
std::size_t line_end_length(std::string_view text, std::size_t at) {
    if (text[at] == '\n') return 1;
    if (text[at] == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    return 0;
}

}  // namespace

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

std::vector<std::string> cut_pieces(std::string_view text) {
    std::vector<std::string> pieces;
    bool open = false;
    std::string piece;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        open = true;
        if (is_line_end(c)) {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;  // CR LF is one line end
        } else if (!(is_space(c) && piece.size() >= kPieceLength)) {
            piece += c;
            continue;
        }
        pieces.push_back(std::move(piece));
        piece.clear();
        open = false;
    }
    if (open) pieces.push_back(std::move(piece));
    return pieces;
}

bool run_line_name(std::string_view line, std::string& name) {
    constexpr std::string_view kRun = ") run";
    name.clear();
    if (line.size() < 1 + kRun.size() || line.front() != '(' ||
        line.substr(line.size() - kRun.size()) != kRun)
        return false;
    const std::string_view inside = line.substr(1);
    name = std::string(inside.substr(0, inside.find(')')));
    return true;
}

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

std::string batch_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

std::string echo_line(std::string_view piece, bool first_of_file, std::string_view file) {
    std::string line = "echo ";
    line += batch_text(piece);
    line += first_of_file ? " > " : " >> ";
    line += batch_text(file);
    return line;
}

BlockSearch search_blocks(std::string_view batch, std::string_view name, const std::vector<std::string>& stored) {
    BlockSearch result;
    const std::vector<std::string_view> lines = split_lines(batch);
    const std::string header = "REM " + std::string(name);
    std::size_t i = 0;
    while (i < lines.size()) {
        const std::string_view line = lines[i++];
        if (line.substr(0, header.size()) != header) continue;
        if (line.size() > header.size() && static_cast<unsigned char>(line[header.size()]) > 32) continue;
        // Compare the lines after the header with the stored ones; the search
        // goes on after the first line that differs.
        std::size_t matched = 0;
        while (matched < stored.size() && i < lines.size() && lines[i] == stored[matched]) {
            ++matched;
            ++i;
        }
        if (matched == stored.size()) {
            result.same_block = true;
            return result;
        }
        ++result.differing;
        if (i < lines.size()) ++i;
    }
    return result;
}

}  // namespace parcet
