// The fax decoder, one coded line at a time, over a window of the fax data
// held in memory. Four codings:
// - ITU-T T.4 one-dimensional (modified Huffman): every line is a sequence of
//   runs, white first, each a terminating code, or make-up codes and a
//   terminating code of the same colour; a line ends with an EOL (eleven or
//   more 0 bits and a 1 bit; the 0 bits beyond eleven are fill bits), a page
//   with an RTC (six EOLs in a row, each with or without fill bits);
// - T.4 one-dimensional without EOLs: every line is the codes of exactly the
//   line width, the next line's codes following at the next bit (the strips
//   of some TIFF writers); an EOL found before a line is passed;
// - T.4 two-dimensional (modified READ): each EOL is followed by a tag bit, 1
//   when the next line is coded one-dimensionally, 0 when it is coded against
//   the line before; a page ends with six EOLs each tagged 1;
// - T.6 (modified modified READ): every line is coded against the line before
//   (the first against a white line), with no EOLs; a page ends with its EOFB
//   (two EOLs), and the next page begins at the next byte.
// (And TIFF's CCITT RLE: the one-dimensional codes without EOLs, every line
// beginning at a byte.)
//
// Bits are taken from each byte least significant first, or most significant
// first when the setup says so. Words are loaded byte by byte in data order,
// so the decoder reads the same on machines of either byte order.
//
// The decoder prints nothing: every problem is a result. All its state is
// one DecoderState, owned by the caller.
//
// The interface, as a page driver uses it:
//
//   DecoderState state;
//   decoder_open(state, source, {Coding::t4_one_d, msb_first});   // false: no memory
//   for (;;) {
//       const LineResult r = decode_line(state, row, width);
//       switch (r.status) {
//           case LineStatus::line:      // r.pixels pixels (0: an empty line,
//                                       // an EOL right after the one before)
//           case LineStatus::page_end:  // T.6: the EOFB
//           case LineStatus::end_of_data:
//           case LineStatus::out_of_window:
//           default:                    // a damaged line: r.damaged()
//       }
//   }
//
// Every result carries `pixels`: for a line, its pixel count; for a damaged
// line, the pixels decoded before the fault was seen (0 to width), which the
// row holds in its first `pixels` places, every place after them (up to the
// width) being white. That is what a repairing driver keeps of the line; the
// rest of the row it takes from the row above (repair_row below does both).
//
// Repair: after a damaged line, resync() moves to the line after it. It
// decodes the damaged line again from its start: when the line reached its
// width exactly and an EOL whose zeros have one bit flipped follows there,
// that was the line's end (the row then holds the whole line); otherwise the
// first EOL after the line's start ends it, so that an EOL which the damage
// made the decoder read past is found again (one-dimensional and T.4
// two-dimensional data; T.6 and CCITT RLE have no EOLs to find). In
// two-dimensional data the line after it may be coded against the line
// before: set_reference_row() makes the repaired row that reference (after
// resync(), which decodes against the old one).
// Without a resync, the next decode_line goes on from where the fault was
// seen, as the DOS program did.
//
// count_eols() counts the EOLs that follow directly, with or without fill
// bits; skip_page() finds an RTC of EOLs with or without fill bits.
//
// begins_with_eol() tells, from a TIFF strip's first bytes, whether its
// first line is preceded by an EOL; one-dimensional strips whose first line
// has none are read with Coding::t4_no_eol.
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

// Bytes already taken from a source that cannot go back (a pipe), then the
// source itself.
class PrefixedSource final : public ByteSource {
public:
    PrefixedSource(const std::uint8_t* prefix, std::size_t size, ByteSource& rest)
        : prefix_(prefix, size), rest_(rest) {}
    std::size_t read(std::uint8_t* into, std::size_t count) override;

private:
    BufferSource prefix_;
    ByteSource& rest_;
};

// The widest line the row buffer takes, in pixels.
inline constexpr int kMaxLineWidth = 16000;
// The row buffer: 2000 bytes for the widest row and room for the longest black
// run (2560 + 63 pixels) that can begin at the row limit before the length
// check stops the line. (Longer black chains are counted, not drawn, past it.)
inline constexpr std::size_t kRowBufferSize = 2336;

// The longest coded line of kMaxLineWidth pixels, in bytes, rounded up. The
// costliest pixels are single-pixel runs one-dimensionally (white 1 has 6
// bits, black 1 has 3: 9000 bytes a line) and two-dimensionally a vertical
// code of 7 bits for every pixel (14000 bytes a line); EOLs and tag bits add
// a few bytes.
inline constexpr std::size_t kLongestCodedLine = 14016;
// The input window: 32768 bytes of data, then the sentinel.
inline constexpr std::size_t kWindowData = 32768;
// The window is refilled at a line start at or past this mark, so at least
// kWindowData - kRefillMark bytes of data lie ahead of the start of every
// line while the data goes on: more than the longest coded line.
inline constexpr std::size_t kRefillMark = 16384;
static_assert(kWindowData - kRefillMark >= kLongestCodedLine, "a coded line must fit into the window");

// The changing elements a line can have: one a pixel, and the two of a
// horizontal code that starts with a run of 0.
inline constexpr int kMaxChanges = kMaxLineWidth + 4;

// t4_rle: the one-dimensional codes without EOLs, every line ending at the
// width and the next beginning at the next byte (TIFF's CCITT RLE).
// t4_no_eol: the same lines, the next beginning at the next bit.
enum class Coding : std::uint8_t { t4_one_d, t4_two_d, t6, t4_rle, t4_no_eol };

struct DecoderSetup {
    Coding coding = Coding::t4_one_d;
    bool msb_first = false;  // bits most significant first in every byte
};

// How a call of decode_line ended.
enum class LineStatus : std::uint8_t {
    line,              // a whole line (or an empty one: 0 pixels)
    end_of_data,       // the data ended (inside a line, or before one)
    zeros_no_eol,      // eight 0 bits that did not lead to an EOL
    make_up_in_a_row,  // a make-up code not followed by a terminating code of its colour
    too_long,          // the line grew past the row limit
    out_of_window,     // the line ran past the data in the window before the data ended
    page_end,          // T.6 only: the EOFB, the page is complete
    illegal_code,      // two-dimensional: no mode code, or one that leads outside the line
};

struct LineResult {
    LineStatus status;
    // line: the line's pixel count; otherwise the pixels decoded before the
    // fault (0 to the width), which the row holds.
    int pixels;

    bool is_line() const { return status == LineStatus::line; }
    // A fault inside the line: the data goes on after it.
    bool damaged() const {
        return status == LineStatus::zeros_no_eol || status == LineStatus::make_up_in_a_row ||
               status == LineStatus::too_long || status == LineStatus::illegal_code;
    }
    bool operator==(const LineResult& o) const { return status == o.status && pixels == o.pixels; }
};

struct DecoderState {
    ByteSource* source = nullptr;
    DecoderSetup setup;

    // The window: kGuard zero bytes, kWindowData bytes of data, the 4 sentinel
    // bytes and kSlack zero bytes, so that every look at the bits ahead (up to
    // 16 bytes from the read position's byte on) and every look back at the
    // bits before an EOL stays inside it.
    static constexpr std::size_t kGuard = 4;
    static constexpr std::size_t kSlack = 24;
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
    // No state of a one-dimensional line carries over to the next: the code
    // after a make-up code is read at once, whatever came before.

    // Where the line decoded last began, as an offset in the data and a bit,
    // for resync(); -1 before the first line.
    std::int64_t line_start = -1;
    unsigned line_start_bit = 0;

    // The two-dimensional codings: the changing elements of the line before
    // (the reference line) and of the line being decoded, and whether the
    // next line is coded two-dimensionally (the last EOL's tag bit was 0).
    std::unique_ptr<int[]> reference;
    std::unique_ptr<int[]> current;
    int reference_count = 0;
    // A row for decoding a damaged line again (resync).
    std::unique_ptr<std::uint8_t[]> scratch;
    bool next_two_d = false;

    // The first bytes of the data as they were read, for a second look at
    // data that gave a fault (in another bit order or coding).
    static constexpr std::size_t kSampleSize = 16384;
    std::unique_ptr<std::uint8_t[]> sample;
    std::size_t sample_size = 0;
};

// Binds the decoder to the source (at its current position), for the coding
// and bit order of the setup. Allocates the window the first time; false
// when that fails.
bool decoder_open(DecoderState& state, ByteSource& source, DecoderSetup setup = {});

// Decodes the next coded line into `row` (kRowBufferSize bytes; pixels 8 to a
// byte, the first in the most significant bit, 1 black) against the line
// width `width` (1 to kMaxLineWidth). A two-dimensional line ends when it
// reaches the width; one that runs past it is too_long. A one-dimensional
// line ends at its EOL and may have another pixel count than the width (its
// last black run may even pass it).
LineResult decode_line(DecoderState& state, std::uint8_t* row, int width);

// Moves past the next RTC (T.6: EOFB), to the start of the next page.
// 0: found one; 1: the data ended first.
int skip_page(DecoderState& state);

// Counts the EOLs, with or without fill bits, that follow at the read
// position directly and moves past them (two-dimensional: EOLs tagged 1).
int count_eols(DecoderState& state);

// After a damaged line of `width` (the width it was decoded against): moves
// to just after its end (T.4 two-dimensional: and the tag bit), so that the
// next decode_line decodes the line after it. Its end is the damaged EOL
// right after the line's codes where they make exactly the width (the row
// decode_line left then holds the whole line), or else the first EOL after
// the line's start. false: the data ends first (the next decode_line says
// so), or the coding has no EOLs (T.6, CCITT RLE, without EOLs), and nothing
// moved.
bool resync(DecoderState& state, int width);

// Makes `row` (width pixels, packed as decode_line packs them) the reference
// line of the next two-dimensional line: the repaired row after a damaged one.
void set_reference_row(DecoderState& state, const std::uint8_t* row, int width);

// A damaged line repaired: its first `pixels` places stay, the rest up to
// `width` are taken from `above` (the row before; white when null). The bits
// after the width in the last byte are cleared.
void repair_row(std::uint8_t* row, const std::uint8_t* above, int pixels, int width);

// Whether fax data (a TIFF strip) begins with an EOL: its first 8 bits are 0,
// which no line's first code is, in either bit order.
bool begins_with_eol(const std::uint8_t* data, std::size_t size);

}  // namespace brenna
