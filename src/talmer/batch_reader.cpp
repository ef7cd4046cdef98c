#include "batch_reader.h"

#include <algorithm>

namespace talmer {

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

void skip_space(std::string_view text, std::size_t& at) {
    while (at < text.size() && is_space(text[at])) ++at;
}

bool begins_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool is_blank_line(std::string_view line) { return std::all_of(line.begin(), line.end(), is_space); }

}  // namespace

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
            if (at >= text.size() || text[at] != c) return count;
            ++at;
        }
    }
    return count;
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

std::string echo_text(std::string_view echo_line) {
    std::string_view text = echo_line.substr(std::min<std::size_t>(5, echo_line.size()));
    return undouble_percent(text.substr(0, text.find('>')));
}

BatchReader::BatchReader(std::string_view text) : text_(text) {}

bool BatchReader::read_line(std::string_view& line) {
    if (at_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', at_);
    const std::size_t next = end == std::string_view::npos ? text_.size() : end + 1;
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(at_, end - at_);
    if (!line.empty() && line.back() == '\r' && end < text_.size()) line.remove_suffix(1);  // CR LF
    at_ = next;
    return true;
}

BatchReader::Status BatchReader::next(Block& block) {
    block = {};
    std::string_view line;
    do {
        if (!read_line(line)) return Status::end;
    } while (is_blank_line(line));

    ScanItems items;
    if (scan(line, "REM Page: %d", items) != 1) return Status::incorrect;
    block.page = items.numbers[0];
    if (!read_line(line)) return Status::incorrect;
    block.header = std::string(line);
    while (read_line(line)) {
        if (begins_with(line, "gs ")) {
            block.gs_line = std::string(line);
            return Status::block;
        }
        if (!begins_with(line, "echo ")) return Status::incorrect;
        block.echo_lines.emplace_back(line);
    }
    return Status::incorrect;  // the file ends before the gs line
}

bool parse_gs_line(std::string_view line, const std::vector<std::string>& output_file_spellings, GsLine& gs) {
    gs = {};
    bool have_output = false;
    bool have_size = false;
    std::size_t at = 0;
    bool first = true;
    while (true) {
        skip_space(line, at);
        if (at >= line.size()) break;
        const std::size_t start = at;
        while (at < line.size() && !is_space(line[at])) ++at;
        const std::string_view word = line.substr(start, at - start);
        if (first) {
            gs.kept_words.emplace_back(word);
            first = false;
            continue;
        }
        if (word[0] != '-' || begins_with(word, "--")) break;
        const auto spelling = std::find_if(output_file_spellings.begin(), output_file_spellings.end(),
                                           [word](const std::string& s) { return begins_with(word, s); });
        if (spelling != output_file_spellings.end()) {
            gs.output_file = std::string(word.substr(spelling->size()));
            have_output = true;
        } else if (begins_with(word, "-g")) {
            ScanItems items;
            if (scan(word.substr(2), "%dx%d", items) != 2) return false;
            gs.width = items.numbers[0];
            gs.height = items.numbers[1];
            have_size = true;
        } else {
            gs.kept_words.emplace_back(word);
        }
    }
    return have_output && have_size;
}

std::string output_file_pattern(std::string_view output_file) {
    std::string pattern;
    for (std::size_t i = 0; i < output_file.size(); ++i) {
        if (output_file[i] != '%') {
            pattern += output_file[i];
        } else if (i + 1 < output_file.size() && output_file[i + 1] == '%') {
            pattern += '%';
            ++i;
        } else {
            while (i + 1 < output_file.size() &&
                   std::string_view("-+ #0123456789.lh").find(output_file[i + 1]) != std::string_view::npos)
                ++i;
            if (i + 1 < output_file.size()) ++i;  // the conversion
            pattern += '*';
        }
    }
    return pattern;
}

std::vector<std::string> device_output_files(std::string_view merged_text) {
    constexpr std::string_view kCall = " SetDeviceForTavrel";
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < merged_text.size()) {
        std::size_t end = merged_text.find('\n', at);
        if (end == std::string_view::npos) end = merged_text.size();
        std::string_view line = merged_text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] != '[' || line.size() < kCall.size() ||
            line.substr(line.size() - kCall.size()) != kCall)
            continue;
        // "[w h] (" name ")" with "\", "(" and ")" escaped by a backslash.
        const std::size_t open = line.find("] (");
        if (open == std::string_view::npos) continue;
        std::string name;
        bool closed = false;
        for (std::size_t i = open + 3; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                name += line[++i];
            } else if (line[i] == ')') {
                closed = true;
                break;
            } else {
                name += line[i];
            }
        }
        if (closed && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    return names;
}

}  // namespace talmer
