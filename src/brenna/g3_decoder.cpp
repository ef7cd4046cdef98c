#include "g3_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "decoder_core.h"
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

std::size_t PrefixedSource::read(std::uint8_t* into, std::size_t count) {
    const std::size_t n = prefix_.read(into, count);
    return n == count ? n : n + rest_.read(into + n, count - n);
}

namespace {

// Bytes that the sentinel writes after the data: read least significant bit
// first they are fifteen 0 bits and a 1 bit, twice, two EOLs, so that decoding
// that runs off the data always meets an EOL.
constexpr std::uint8_t kSentinel[4] = {0x00, 0x80, 0x00, 0x80};
// Bytes kept before the read position when the window moves, so that the
// bits before an EOL can still be looked at.
constexpr std::size_t kKeepBehind = 16;

// Every byte with its bits in the other order.
constexpr std::array<std::uint8_t, 256> kReversed = [] {
    std::array<std::uint8_t, 256> r{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned x = 0;
        for (unsigned b = 0; b < 8; ++b)
            if ((v >> b) & 1u) x |= 0x80u >> b;
        r[v] = static_cast<std::uint8_t>(x);
    }
    return r;
}();

}  // namespace

namespace core {

// Brings more data into the window, keeping 16 bytes before the read position
// where there are that many. Nothing happens once the data has ended.
void fill(DecoderState& s) {
    if (s.end_of_file) return;
    std::uint8_t* w = s.window.get();
    std::size_t held = 0;
    const bool first = s.data_end == 0;
    if (first) {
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
    std::uint8_t* into = w + s.start + held;
    const std::size_t got = s.source->read(into, wanted);
    if (first && s.sample) {
        s.sample_size = std::min(got, DecoderState::kSampleSize);
        std::memcpy(s.sample.get(), into, s.sample_size);
    }
    if (s.setup.msb_first)
        for (std::size_t i = 0; i < got; ++i) into[i] = kReversed[into[i]];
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

}  // namespace core

using namespace core;

namespace {

// A one-dimensional line. In the two-dimensional coding (kTwoD) the line's
// changing elements are kept, and the tag bit after its EOL is read.
template <bool kTwoD>
std::int16_t decode_one_d(DecoderState& s, std::uint8_t* row_bytes, int width) {
    Row row{row_bytes, 0, s.current.get(), 0};
    // The line is too long once a white run ends in a byte after the one of
    // the pixel at the width.
    const int limit = width / 8 * 8 + 7;
    Reader r = reader_of(s);
    RunEnd end;
    for (;;) {
        end = read_run<false>(r, row);
        if (kTwoD) note_change(row);
        if (end != RunEnd::done) break;
        if (row.pixel > limit) {
            store(s, r);
            return kLineTooLong;
        }
        end = read_run<true>(r, row);
        if (kTwoD) note_change(row);
        if (end != RunEnd::done) break;
    }
    store(s, r);
    if (s.position >= s.data_end) {
        // The file ends with this line and no EOL after it (a page cut off
        // before its RTC, or the raw page of an encoder that writes none):
        // the sentinel's EOL ended it, and a line of the whole width is kept.
        if (s.end_of_file && end == RunEnd::end_of_line && row.pixel == width) {
            if (kTwoD) keep_reference(s, row.change_count - 1);
            return static_cast<std::int16_t>(row.pixel);
        }
        return s.end_of_file ? kEndOfData : kOutOfWindow;
    }
    if (end == RunEnd::too_long) return kLineTooLong;
    if (end == RunEnd::error) return kMakeUpInARow;
    if (!pass_eol(s)) return kZerosNoEol;
    if (kTwoD) {
        s.next_two_d = (next8(s) & 1u) == 0;
        advance(s, 1);
        // The last change noted is the line's end, not a change.
        if (row.pixel > 0) keep_reference(s, row.change_count - 1);
    }
    return static_cast<std::int16_t>(row.pixel);
}

}  // namespace

bool decoder_open(DecoderState& s, ByteSource& source, DecoderSetup setup) {
    if (!s.window) {
        s.window.reset(new (std::nothrow) std::uint8_t[DecoderState::kSize]);
        s.reference.reset(new (std::nothrow) int[kMaxChanges + 8]);
        s.current.reset(new (std::nothrow) int[kMaxChanges + 8]);
        s.sample.reset(new (std::nothrow) std::uint8_t[DecoderState::kSampleSize]);
        if (!s.window || !s.reference || !s.current || !s.sample) return false;
    }
    s.setup = setup;
    s.reference_count = 0;
    s.next_two_d = false;
    s.sample_size = 0;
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
    switch (s.setup.coding) {
        case Coding::t4_one_d: return decode_one_d<false>(s, row_bytes, width);
        case Coding::t4_two_d:
            return s.next_two_d ? decode_two_d_line(s, row_bytes, width) : decode_one_d<true>(s, row_bytes, width);
        case Coding::t6: return decode_t6_line(s, row_bytes, width);
        case Coding::t4_rle: return decode_rle_line(s, row_bytes, width);
    }
    return kEndOfData;
}

int count_eols(DecoderState& s) {
    if (s.window == nullptr || s.data_end == 0 || s.position > s.data_end) return 0;
    int count = 0;
    // Eleven 0 bits and a 1 bit with no fill before them. The sentinel never
    // matches from a position within the data, so this ends there at the latest.
    if (s.setup.coding == Coding::t4_two_d) {
        // Each followed by the tag bit 1; an EOL tagged 0 is the EOL of the
        // two-dimensional line after it, and stays.
        while (eol_here(s) && bit_at(s, 12)) {
            advance(s, 13);
            s.next_two_d = false;
            ++count;
        }
        return count;
    }
    while (eol_here(s)) {
        advance(s, 12);
        ++count;
    }
    return count;
}

int skip_page(DecoderState& s) {
    if (s.window == nullptr || s.source == nullptr) return 1;
    if (s.setup.coding != Coding::t4_one_d) return skip_two_d_page(s);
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
