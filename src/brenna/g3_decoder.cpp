#include "g3_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "t4_codes.h"

namespace brenna {

std::size_t FileSource::read(std::uint8_t* into, std::size_t count) {
    return file_ == nullptr ? 0 : std::fread(into, 1, count, file_);
}

std::size_t BufferSource::read(std::uint8_t* into, std::size_t count) {
    const std::size_t n = std::min(count, size_ - offset_);
    if (n != 0) std::memcpy(into, data_ + offset_, n);
    offset_ += n;
    return n;
}

namespace {

// Bytes that the sentinel writes after the data: read least significant bit
// first they are fifteen 0 bits and a 1 bit, twice, two EOLs, so that decoding
// that runs off the data always meets an EOL.
constexpr std::uint8_t kSentinel[4] = {0x00, 0x80, 0x00, 0x80};
// Bytes kept before the read position when the window moves, so that the
// bits before an EOL can still be looked at.
constexpr std::size_t kKeepBehind = 16;

// The next 8 bits at the read position, the first in bit 0.
inline unsigned next8(const DecoderState& s) {
    const std::uint8_t* p = s.window.get() + s.position;
    return ((p[0] | (unsigned{p[1]} << 8)) >> s.bit) & 0xFFu;
}

// The 8 bits that begin 4 bits after the read position.
inline unsigned next8_after4(const DecoderState& s) {
    const std::uint8_t* p = s.window.get() + s.position;
    return ((p[0] | (unsigned{p[1]} << 8) | (unsigned{p[2]} << 16)) >> (s.bit + 4)) & 0xFFu;
}

inline void advance(DecoderState& s, unsigned bits) {
    s.bit += bits;
    s.position += s.bit >> 3;
    s.bit &= 7;
}

// Brings more data into the window, keeping 16 bytes before the read position
// where there are that many. Nothing happens once the data has ended.
void fill(DecoderState& s) {
    if (s.end_of_file) return;
    std::uint8_t* w = s.window.get();
    std::size_t held = 0;
    if (s.data_end == 0) {
        s.position = s.start;
    } else {
        // A line that ran into the sentinel stopped inside bytes that are not
        // data: the data goes on at the data end.
        if (s.position > s.data_end) {
            s.position = s.data_end;
            s.bit = 0;
        }
        const std::size_t keep = s.position - s.start >= kKeepBehind ? kKeepBehind : 0;
        const std::size_t from = s.position - keep;
        held = s.data_end - from;
        if (held != 0) std::memmove(w + s.start, w + from, held);
        s.start_offset += static_cast<std::int64_t>(from - s.start);
        s.position = s.start + keep;
    }
    const std::size_t wanted = kWindowData - held;
    const std::size_t got = s.source->read(w + s.start + held, wanted);
    if (got == wanted) {
        s.data_end = s.start + kWindowData;
        s.refill_mark = s.start + kRefillMark;
    } else {
        s.end_of_file = true;
        s.data_end = s.start + held + got;
        s.refill_mark = s.data_end;
    }
    std::memcpy(w + s.data_end, kSentinel, sizeof kSentinel);
    std::memset(w + s.data_end + sizeof kSentinel, 0, DecoderState::kSize - s.data_end - sizeof kSentinel);
}

// From a read position just after eight 0 bits: skips the 0 bytes that follow,
// moves to just after the first 1 bit, and tells whether the 11 bits before
// that 1 bit are all 0 (an EOL, with any number of fill bits before it).
bool pass_eol(DecoderState& s) {
    const std::uint8_t* w = s.window.get();
    // The sentinel ends the skip: its second byte is not 0.
    while (w[s.position] == 0) {
        ++s.position;
        if (s.position >= s.refill_mark && !s.end_of_file) {
            fill(s);
            w = s.window.get();
        }
    }
    // The bits before the read position in this byte are among the eight 0
    // bits, so its lowest 1 bit is the first 1 bit in data order.
    const unsigned byte = w[s.position];
    unsigned one = 0;
    while (((byte >> one) & 1u) == 0) ++one;
    // The 11 bits before it, read from the 24 bits that end with its byte.
    // (The window has zero bytes before the data, so this never reads outside.)
    const std::uint32_t before = (std::uint32_t{w[s.position - 2]}) | (std::uint32_t{w[s.position - 1]} << 8) |
                                 (std::uint32_t{byte} << 16);
    const unsigned at = 16 + one;
    const bool eol = ((before >> (at - 11)) & 0x7FFu) == 0;
    s.bit = one;
    advance(s, 1);
    return eol;
}

enum class RunEnd { done, end_of_line, error };

struct Row {
    std::uint8_t* bytes;
    int pixel;  // the next pixel's place in the row
};

// Sets `length` pixels black from the row position on: whole bytes become
// FF, a partly covered byte gets its places set from the most significant
// free one down, and the places after the run in its last byte are 0.
inline void put_black(Row& row, int length) {
    if (length <= 0) return;
    const int first = row.pixel;
    const int last = first + length - 1;
    std::uint8_t* b = row.bytes;
    const int first_byte = first >> 3;
    const int last_byte = last >> 3;
    const auto head = static_cast<std::uint8_t>(0xFFu >> (first & 7));
    const auto tail = static_cast<std::uint8_t>(0xFFu << (7 - (last & 7)));
    if (first_byte == last_byte) {
        b[first_byte] |= static_cast<std::uint8_t>(head & tail);
    } else {
        b[first_byte] |= head;
        for (int k = first_byte + 1; k < last_byte; ++k) b[k] = 0xFF;
        b[last_byte] = tail;
    }
    row.pixel = last + 1;
}

// Reads one code through the table and moves past it; returns its run, or
// kEolMark for eight 0 bits.
inline int read_code(DecoderState& s, const CodeEntry* table) {
    const CodeEntry e = table[next8(s)];
    if (e.length <= 8) {
        advance(s, static_cast<unsigned>(e.length));
        return e.value;
    }
    advance(s, 8);
    const unsigned k = static_cast<unsigned>(e.length) - 8;
    const CodeEntry x = table[e.value + static_cast<int>(next8(s) & ((1u << k) - 1))];
    advance(s, static_cast<unsigned>(x.length));
    return x.value;
}

// One run of a colour: a terminating code, or a make-up code and the
// terminating code of the same colour right after it (a second make-up code
// there is an error, so runs of 2624 pixels or more, which take two make-up
// codes, are refused).
template <bool kBlack>
inline RunEnd read_run(DecoderState& s, Row& row) {
    const CodeEntry* table = kBlack ? kBlackTable.entries.data() : kWhiteTable.entries.data();
    const int run = read_code(s, table);
    if (run < kFirstMakeUp) {
        if (kBlack)
            put_black(row, run);
        else
            row.pixel += run;  // the row was cleared: white only moves the position
        return RunEnd::done;
    }
    if (run == kEolMark) return RunEnd::end_of_line;
    const int rest = read_code(s, table);
    if (!kBlack) {
        // The make-up run counts even when an EOL follows it: the line ends there.
        row.pixel += run;
        if (rest == kEolMark) return RunEnd::end_of_line;
        if (rest >= kFirstMakeUp) return RunEnd::error;
        row.pixel += rest;
        return RunEnd::done;
    }
    // Black: a make-up code followed by EOL is an error as well.
    if (rest >= kFirstMakeUp) return RunEnd::error;
    put_black(row, rest + run);  // the terminating run and the make-up run after it, one black run
    return RunEnd::done;
}

// Finds the next EOL (for the page search). false: the data ended first.
bool find_eol(DecoderState& s) {
    for (;;) {
        // A step of 3 bits cannot jump over a run of 11 zeros.
        while (next8(s) != 0) advance(s, 3);
        advance(s, 8);
        if (!pass_eol(s)) continue;
        if (s.position < s.data_end) return true;
        // The EOL was the sentinel's.
        if (s.end_of_file) return false;
        s.position -= 2;
        fill(s);
    }
}

}  // namespace

bool decoder_open(DecoderState& s, ByteSource& source) {
    if (!s.window) {
        s.window.reset(new (std::nothrow) std::uint8_t[DecoderState::kSize]);
        if (!s.window) return false;
    }
    std::memset(s.window.get(), 0, DecoderState::kSize);
    s.source = &source;
    s.start = DecoderState::kGuard;
    s.position = s.start;
    s.refill_mark = s.start;
    s.data_end = 0;
    s.bit = 0;
    s.end_of_file = false;
    s.start_offset = 0;
    return true;
}

std::int16_t decode_line(DecoderState& s, std::uint8_t* row_bytes, int width) {
    if (s.window == nullptr || s.source == nullptr) return kEndOfData;
    if (s.position >= s.refill_mark) fill(s);
    // Once the data has ended and been passed, nothing more is looked at.
    if (s.end_of_file && s.position >= s.data_end) return kEndOfData;
    width = std::clamp(width, 1, kMaxLineWidth);
    std::memset(row_bytes, 0, static_cast<std::size_t>((width + 7) / 8));
    Row row{row_bytes, 0};
    const int limit_byte = width / 8;
    RunEnd end;
    for (;;) {
        end = read_run<false>(s, row);
        if (end != RunEnd::done) break;
        if ((row.pixel >> 3) > limit_byte) return kLineTooLong;
        end = read_run<true>(s, row);
        if (end != RunEnd::done) break;
    }
    if (s.position >= s.data_end) return s.end_of_file ? kEndOfData : kOutOfWindow;
    if (end == RunEnd::error) return kMakeUpInARow;
    if (!pass_eol(s)) return kZerosNoEol;
    return static_cast<std::int16_t>(row.pixel);
}

int count_eols(DecoderState& s) {
    if (s.window == nullptr || s.data_end == 0 || s.position > s.data_end) return 0;
    int count = 0;
    // Eleven 0 bits and a 1 bit with no fill before them. The sentinel never
    // matches from a position within the data, so this ends there at the latest.
    while (next8(s) == 0 && next8_after4(s) == 0x80) {
        advance(s, 12);
        ++count;
    }
    return count;
}

int skip_page(DecoderState& s) {
    if (s.window == nullptr || s.source == nullptr) return 1;
    s.bit = 0;
    if (s.data_end == 0) fill(s);
    if (s.position >= s.refill_mark) {
        if (s.end_of_file) return 1;
        fill(s);
    }
    const std::uint8_t* w = s.window.get();
    for (;;) {
        ++s.position;
        // Within an RTC every second EOL's zeros cover a whole byte, and such
        // bytes recur every 3 bytes.
        if (w[s.position] == 0 && w[s.position + 3] == 0) {
            // Offsets in the data itself, since the window may move meanwhile.
            std::int64_t resume = s.start_offset + static_cast<std::int64_t>(s.position - s.start);
            s.position = std::max(s.position - 2, s.start);
            if (!find_eol(s)) return 1;
            // The byte of the EOL's 1 bit.
            const std::int64_t one_byte =
                s.start_offset + static_cast<std::int64_t>(s.position - s.start) - (s.bit == 0 ? 1 : 0);
            if (count_eols(s) >= 4) return 0;  // five EOLs or more in a row
            // Every later candidate whose search starts before that byte
            // finds the same EOL and fails the same way: go on after it.
            resume = std::max({resume, one_byte + 1, s.start_offset});
            w = s.window.get();
            s.position = s.start + static_cast<std::size_t>(resume - s.start_offset);
            s.bit = 0;
            continue;
        }
        if (s.position >= s.refill_mark) {
            if (s.end_of_file) return 1;
            fill(s);
            w = s.window.get();
        }
    }
}

}  // namespace brenna
