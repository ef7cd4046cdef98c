// Reading "gs_exec.bat", the batch file of the part splitter, block by block.
// The reader works on the text in memory, so that any byte buffer can be
// handed to it (the file is untrusted); every line may be of any length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talmer {

// The patterns of the batch lines, matched from the start of the text as the
// C library's scanf matches them: a blank of the pattern matches any run of
// white space (also none), "%d" reads a decimal number after optional white
// space and an optional sign (kept in 16 bits), "%s" reads a run of
// characters that are not white space, after optional white space; any other
// character must be met as it is. The result is the count of items read
// before the first mismatch.
struct ScanItems {
    std::vector<std::int16_t> numbers;
    std::vector<std::string> words;
};
int scan(std::string_view text, std::string_view pattern, ScanItems& items);

// The text that an echo line carries to its part file: what follows "echo "
// up to the first ">" (or the end of the line), with every "%%" that the
// command interpreter turns into "%" turned back.
std::string echo_text(std::string_view echo_line);

// "%%" back to "%", as the command interpreter reads it; a lone "%" is kept.
std::string undouble_percent(std::string_view text);

struct Block {
    std::int16_t page = 0;     // from the page line "REM Page: %d"
    std::string header;        // the header line
    std::vector<std::string> echo_lines;
    std::string gs_line;
};

// Cuts the batch file's text into lines (CR LF or LF) and hands out its
// blocks one by one.
class BatchReader {
public:
    explicit BatchReader(std::string_view text);

    enum class Status { block, end, incorrect };
    // The next block. `incorrect` for a line that is not a page line where a
    // block must begin, a line inside a block that is neither an echo line
    // nor the gs line, and a file that ends before a block's gs line.
    Status next(Block& block);

private:
    bool read_line(std::string_view& line);
    std::string_view text_;
    std::size_t at_ = 0;
};

// What the merged files take from a block's gs line.
struct GsLine {
    std::vector<std::string> kept_words;  // "gs" and the options that go to the merged batch line
    std::string output_file;              // the value of -sOUTPUTFILE=, as it stands in the line
    std::int16_t width = 0;               // from -g<width>x<height>
    std::int16_t height = 0;
};

// Splits the gs line into words. The first word is kept, and so is every
// following option, up to the first word that is no option or begins with
// "--"; the output file option and -g are taken out. False for a -g whose
// value does not read as width "x" height, and for a line without either
// option. `output_file_spellings` are the prefixes that give the output file.
bool parse_gs_line(std::string_view line, const std::vector<std::string>& output_file_spellings, GsLine& gs);

// The files that Ghostscript opens for an output file name: a name without
// a format stands for itself ("%%" being one "%"); each format such as "%d"
// or "%03d" of a name for one file a page becomes "*".
std::string output_file_pattern(std::string_view output_file);

// The output file names given to SetDeviceForTavrel in a merged PostScript
// file's text, in order, each once.
std::vector<std::string> device_output_files(std::string_view merged_text);

}  // namespace talmer
