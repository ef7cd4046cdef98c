// The G3 decoder: ITU-T T.4 one-dimensional (modified Huffman) coding, one
// coded line at a time, over a window of the fax data held in memory.
//
// Bits are taken from each byte least significant first. Every line is a
// sequence of runs, white first, each a terminating code, or a make-up code
// and a terminating code of the same colour; a line ends with an EOL (eleven
// or more 0 bits and a 1 bit), a page with an RTC (six EOLs in a row).
//
// The decoder prints nothing: every problem is a result code. All its state
// is one DecoderState, owned by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace brenna {

// Where the fax data comes from: a file, or bytes in memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to `count` bytes; fewer only at the end of the data (or on a
    // read error, which ends the data as well).
    virtual std::size_t read(std::uint8_t* into, std::size_t count) = 0;
};

class FileSource final : public ByteSource {
public:
    explicit FileSource(std::FILE* file) : file_(file) {}
    std::size_t read(std::uint8_t* into, std::size_t count) override;

private:
    std::FILE* file_;
};

class BufferSource final : public ByteSource {
public:
    BufferSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t read(std::uint8_t* into, std::size_t count) override;

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

// The widest line the row buffer takes, in pixels.
inline constexpr int kMaxLineWidth = 16000;
// The row buffer: 2000 bytes for the widest row and room for the longest black
// run (2560 + 63 pixels) that can begin at the row limit before the length
// check stops the line.
inline constexpr std::size_t kRowBufferSize = 2336;

// The input window: 16384 bytes of data, then the sentinel.
inline constexpr std::size_t kWindowData = 16384;
// At least this much of the window lies ahead of the start of every line
// while the data goes on: a coded line must fit into it.
inline constexpr std::size_t kRefillMark = 14848;

// Results of decode_line below 0.
enum DecodeResult : std::int16_t {
    kEndOfData = -1,       // the data ended (inside a line, or before one)
    kZerosNoEol = -2,      // eight 0 bits that did not lead to an EOL
    kMakeUpInARow = -3,    // a make-up code not followed by a terminating code of its colour
    kLineTooLong = -4,     // the line grew past the row limit
    kOutOfWindow = -5,     // the line ran past the data in the window before the data ended
};

struct DecoderState {
    ByteSource* source = nullptr;

    // The window: kGuard zero bytes, kWindowData bytes of data, the 4 sentinel
    // bytes and kSlack zero bytes, so that every look at the next 8 bits (two
    // bytes) and every look back at the bits before an EOL stays inside it.
    static constexpr std::size_t kGuard = 4;
    static constexpr std::size_t kSlack = 4;
    static constexpr std::size_t kSize = kGuard + kWindowData + 4 + kSlack;
    std::unique_ptr<std::uint8_t[]> window;

    // Offsets into `window`: start of the data, end of the valid data (0 until
    // the first fill), the refill mark, and the read position (a byte and the
    // bit within it, 0 to 7).
    std::size_t start = kGuard;
    std::size_t data_end = 0;
    std::size_t refill_mark = kGuard;
    std::size_t position = kGuard;
    unsigned bit = 0;
    bool end_of_file = false;
    // The offset in the data of the byte at `start`, so that a position can be
    // told as an offset of the data itself (page search).
    std::int64_t start_offset = 0;
    // No state of a line carries over to the next: the code after a make-up
    // code is read at once, whatever came before.
};

// Binds the decoder to the source (at its current position). Allocates the
// window the first time; false when that fails.
bool decoder_open(DecoderState& state, ByteSource& source);

// Decodes the next coded line into `row` (kRowBufferSize bytes; pixels 8 to a
// byte, the first in the most significant bit, 1 black) against the line
// width `width` (1 to kMaxLineWidth). Returns the line's pixel count (above
// 0), 0 for an empty line (an EOL right after the one before), or a
// DecodeResult.
std::int16_t decode_line(DecoderState& state, std::uint8_t* row, int width);

// Moves past the next RTC, to the start of the next page. 0: found one;
// 1: the data ended first.
int skip_page(DecoderState& state);

// Counts the EOLs without fill bits that follow at the read position directly
// and moves past them.
int count_eols(DecoderState& state);

}  // namespace brenna
