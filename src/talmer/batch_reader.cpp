/*
 * Splits the gs line of a block into the words to keep, the output file and the size, and picks
 * file names out of merged PostScript text. Words are cut at white space alone, with no quoting.
 * MergedNames takes its text one line at a time and sorts each name into outputs or runs;
 * device_output_files cuts a whole text into such lines and returns just the outputs. The parsing
 * keeps no state between calls except the two lists in a MergedNames.
 */
#include "batch_reader.h"

#include <algorithm>

#include "batchfile/block_reader.h"
#include "batchfile/format.h"

namespace talmer {

namespace {

bool is_space(char c) { return batchfile::is_white_space(c); }

void skip_space(std::string_view text, std::size_t& at) {
    while (at < text.size() && is_space(text[at])) ++at;
}

using batchfile::begins_with;

}  // namespace

std::string describe(GsProblem problem) {
    switch (problem) {
        case GsProblem::none: return {};
        case GsProblem::no_output_file: return "the gs line has no -sOUTPUTFILE=<file> before its files";
        case GsProblem::output_needs_n:
            return "the gs line gives its output file by -sOutputFile=, which talmer reads with -n: use -n";
        case GsProblem::no_size: return "the gs line has no -g<width>x<height> before its files";
        case GsProblem::bad_size: return "the gs line's -g is not <width>x<height>";
    }
    return {};
}

// Clears gs first, so nothing from an earlier block remains, but a failed call can leave it partly
// filled: use it only after GsProblem::none. When an option is repeated, the last value wins.
GsProblem read_gs_line(std::string_view line, const std::vector<std::string>& output_file_spellings, GsLine& gs) {
    gs = {};
    bool have_output = false;
    bool have_size = false;
    bool other_spelling = false;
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
        // The word holds at least one character here, since skip_space stopped at a non-blank, so
        // word[0] is valid.
        if (word[0] != '-' || begins_with(word, "--")) break;
        const auto spelling = std::find_if(output_file_spellings.begin(), output_file_spellings.end(),
                                           [word](const std::string& s) { return begins_with(word, s); });
        if (spelling != output_file_spellings.end()) {
            gs.output_file = std::string(word.substr(spelling->size()));
            have_output = true;
        } else if (begins_with(word, "-g")) {
            batchfile::ScanItems items;
            // Both numbers must be read: "-g640x400" gives 640 and 400, while "-g640" ends the
            // whole parse.
            if (batchfile::scan(word.substr(2), "%dx%d", items) != 2) return GsProblem::bad_size;
            gs.width = items.numbers[0];
            gs.height = items.numbers[1];
            have_size = true;
        } else {
            // Reached only when the caller did not list this spelling; the word is kept like other
            // options, and the flag merely selects the problem reported below.
            if (begins_with(word, "-sOutputFile=")) other_spelling = true;
            gs.kept_words.emplace_back(word);
        }
    }
    if (!have_output) return other_spelling ? GsProblem::output_needs_n : GsProblem::no_output_file;
    if (!have_size) return GsProblem::no_size;
    return GsProblem::none;
}

bool parse_gs_line(std::string_view line, const std::vector<std::string>& output_file_spellings, GsLine& gs) {
    return read_gs_line(line, output_file_spellings, gs) == GsProblem::none;
}

// For example "p%03d.pcx" becomes "p*.pcx" and "50%%.pcx" becomes "50%.pcx".
std::string output_file_pattern(std::string_view output_file) {
    std::string pattern;
    for (std::size_t i = 0; i < output_file.size(); ++i) {
        if (output_file[i] != '%') {
            pattern += output_file[i];
        } else if (i + 1 < output_file.size() && output_file[i + 1] == '%') {
            pattern += '%';
            ++i;
        } else {
            // Skips flags, width, precision and length letters, so that "%03ld" shrinks to one
            // "*".
            while (i + 1 < output_file.size() &&
                   std::string_view("-+ #0123456789.lh").find(output_file[i + 1]) != std::string_view::npos)
                ++i;
            if (i + 1 < output_file.size()) ++i;  // the conversion
            pattern += '*';
        }
    }
    return pattern;
}

bool run_file_name(std::string_view text, std::string& name) {
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return batchfile::run_line_name(text, name) && !name.empty();
}

// A linear search that keeps the order of first appearance.
void MergedNames::add(std::vector<std::string>& names, const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

void MergedNames::feed(std::string_view line) {
    constexpr std::string_view kCall = " SetDeviceForTavrel";
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string run;
    if (run_file_name(line, run)) {
        add_run(run);
        return;
    }
    // The length test must precede the subtraction, which would wrap around for a line shorter
    // than kCall.
    if (line.empty() || line[0] != '[' || line.size() < kCall.size() ||
        line.substr(line.size() - kCall.size()) != kCall)
        return;
    // "[w h] (" name ")" with "\", "(" and ")" escaped by a backslash.
    const std::size_t open = line.find("] (");
    if (open == std::string_view::npos) return;
    std::string name;
    for (std::size_t i = open + 3; i < line.size(); ++i) {
        // Undoes the escaping of postscript_string, so an escaped ")" does not end the name:
        // "(a\)b)" gives "a)b".
        if (line[i] == '\\' && i + 1 < line.size()) {
            name += line[++i];
        } else if (line[i] == ')') {
            add_output(name);
            return;
        } else {
            name += line[i];
        }
    }
}

std::vector<std::string> device_output_files(std::string_view merged_text) {
    MergedNames names;
    std::size_t at = 0;
    while (at < merged_text.size()) {
        std::size_t end = merged_text.find('\n', at);
        if (end == std::string_view::npos) end = merged_text.size();
        names.feed(merged_text.substr(at, end - at));
        // Steps over the line feed; after a last line without one, this passes the end and stops
        // the loop.
        at = end + 1;
    }
    return names.outputs();
}

}  // namespace talmer
