// Reading gs_exec.bat block by block, as a stream: a line at a time, each of
// a bounded length, so that a batch file of any size (or a device that never
// ends) is read in a fixed amount of memory. Where the file is not a batch
// file of blocks, the reader says at which line and what it expected there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace batchfile {

// Lines longer than this are not lines of a batch file (those parcet writes
// hold at most 127 characters; the rest is room for other makers).
constexpr std::size_t kMaxReadLine = 65536;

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

// What the reader expected at the line where a block goes wrong.
enum class Expected {
    nothing,
    page_line,     // a block begins with "REM Page: <number>"
    header_line,   // a page line is followed by "REM <name>"
    echo_or_gs,    // a line inside a block that is none of its lines
    torn_block,    // the file ends inside the block that begins at the line
    shorter_line,  // a line longer than kMaxReadLine
    read_error,
};
struct Problem {
    long line = 0;  // 1 for the first line of the file
    Expected expected = Expected::nothing;
};
// "line 6: a page line `REM Page: <number>' was expected", without a line end.
std::string describe(const Problem& problem);

struct BlockHead {
    std::int16_t page = 0;    // from the page line
    std::string header;       // the header line, as it stands
    long header_line = 0;     // its line number
};

class BlockReader {
public:
    explicit BlockReader(std::FILE* in, std::size_t line_limit = kMaxReadLine)
        : in_(in), limit_(line_limit), buffer_(new char[kBufferSize]) {}

    enum class Status { block, end, incorrect };
    // Passes over empty and blank lines, then reads a block's page line and
    // header line. `end` at the end of the file between blocks.
    Status begin(BlockHead& head);

    enum class Line { echo, empty_file, gs, incorrect };
    // The next line of the block begun: an echo line, a line that makes a
    // part file empty ("rem > name"), or its gs line, which ends the
    // block. A block the file ends in, its gs line without a line end
    // included, is torn: a run that appended it did not finish.
    Line next(std::string& line);
    // The same with a view of the line, valid up to the next read.
    Line next(std::string_view& line);

    // Where the last `incorrect` came from.
    const Problem& problem() const { return problem_; }
    // The number of the line read last.
    long line_number() const { return line_number_; }

private:
    enum class Read { line, end, failed };
    // The next line, its line end dropped, read from the buffer: a line
    // that crosses the buffer's end is gathered in long_.
    Read read(std::string_view& line);
    Status fail(Expected expected);

    static constexpr std::size_t kBufferSize = 1 << 18;
    std::FILE* in_;
    std::size_t limit_;
    std::unique_ptr<char[]> buffer_;  // not cleared: only the bytes read are touched
    std::size_t start_ = 0;  // the unread bytes of buffer_
    std::size_t end_ = 0;
    bool at_end_ = false;    // the stream has given its last byte
    std::string long_;
    bool long_given_ = false;  // long_ was the line given last
    long line_number_ = 0;
    long block_line_ = 0;     // the first line of the block begun
    bool terminated_ = true;  // the line read last had its line end
    Problem problem_;
};

}  // namespace batchfile
