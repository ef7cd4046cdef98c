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

bool pass_eol_here(DecoderState& s) {
    if (s.position >= s.data_end || next8(s) != 0) return false;
    const std::uint8_t* w = s.window.get();
    // The first 1 bit from the read position on, within the data: the
    // sentinel's 1 bits stand past the data end.
    std::size_t byte = s.position;
    unsigned bits = w[byte] & (0xFFu << s.bit);
    while (bits == 0) {
        if (++byte >= s.data_end) return false;
        bits = w[byte];
    }
    unsigned one = 0;
    while (((bits >> one) & 1u) == 0) ++one;
    const std::size_t from = s.position * 8 + s.bit;
    const std::size_t at = byte * 8 + one;
    if (at - from < 11) return false;
    s.position = (at + 1) >> 3;
    s.bit = static_cast<unsigned>((at + 1) & 7);
    return true;
}

bool pass_damaged_eol(DecoderState& s) {
    if (pass_eol_here(s)) return true;
    // a 0 bits, a 1, b 0 bits, and the EOL's 1: eleven 0 bits (or more,
    // with fill) of which one was flipped.
    unsigned a = 0;
    while (a < 11 && !bit_at(s, a)) ++a;
    if (a >= 11) return false;
    unsigned b = 0;
    while (b < 12 && !bit_at(s, a + 1 + b)) ++b;
    if (b >= 12 || a + b < 10) return false;
    const std::size_t end = s.position * 8 + s.bit + a + b + 2;
    if (end > s.data_end * 8) return false;
    advance(s, a + b + 2);
    return true;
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

// The part of kRuns for the run after those of entry `e` that begin in the
// part `part`.
inline const std::uint32_t* next_part(const std::uint32_t* part, std::uint32_t e) {
    return reinterpret_cast<const std::uint32_t*>(reinterpret_cast<std::uintptr_t>(part) ^ (e & kRunOdd));
}

// Lays the runs of the entry at the read position in `part` (the part of
// kRuns of the next run's colour) and moves past them, if there are any and
// they end within the limit; false if not. The 4 row bytes it rewrites from
// the position's byte on lie in the row buffer for every width.
static_assert((kMaxLineWidth / 8 * 8 + 7) / 8 + 4 <= static_cast<int>(kRowBufferSize), "the row buffer ends too soon");
inline bool lay_runs(Reader& r, Row& row, const std::uint32_t*& part, int limit) {
    const std::uint32_t e = part[next_bits(r, kRunBits)];
    if (e == 0 || row.pixel + run_pixels(e) > limit) return false;
    skip(r, run_bits_taken(e));
    or_pixels(row.bytes + (row.pixel >> 3), (e & kRunPatternMask) >> (row.pixel & 7));
    row.pixel += run_pixels(e);
    part = next_part(part, e);
    return true;
}

// Lays the runs of kRuns entries from the read position on, four lookups to
// a refill, while the byte of the row position is at most `last` before the
// four: false when it meets an entry it cannot lay (the read position is
// left at it), true once past `last`. The row is drawn in a register, 64
// pixels from the position's byte on, and written 4 bytes at a time without
// being read again: the 8 row bytes from the position's byte are read first,
// and those after them are taken as 0. The four lookups lay at most
// 4 * kRunPixels pixels from a position at most 31 pixels past the first of
// byte `last`, and the register's 8 bytes go on from the byte they end in:
// so 5 * kRunPixels pixels past that first pixel must be within the limit,
// and the bytes up to 26 past `last` among the row's cleared bytes.
inline bool lay_short_runs(Reader& r, Row& row, const std::uint32_t*& part, int last) {
    std::uint8_t* at = row.bytes + (row.pixel >> 3);  // the register's first byte
    unsigned offset = static_cast<unsigned>(row.pixel & 7);  // the position in it, below 32
    std::uint64_t word = load_pixels(at);
    const std::uint8_t* const stop = row.bytes + last;
    bool past = true;
    while (at <= stop) {
        refill56(r);
        for (int k = 0; k < 4; ++k) {
            const std::uint32_t e = part[next_bits(r, kRunBits)];
            if (e == 0) {
                past = false;
                goto done;
            }
            skip(r, run_bits_taken(e));
            part = next_part(part, e);
            word |= (std::uint64_t{e & kRunPatternMask} << 32) >> offset;
            offset += static_cast<unsigned>(run_pixels(e));
            store_pixels32(at, static_cast<std::uint32_t>(word >> 32));
            // Once the first 32 pixels are written and passed, the register
            // moves on by 4 bytes.
            const unsigned passed = offset & 32;
            word <<= passed;
            offset -= passed;
            at += passed >> 3;
        }
    }
done:
    store_pixels(at, word);
    row.pixel = static_cast<int>(at - row.bytes) * 8 + static_cast<int>(offset);
    return past;
}

// A one-dimensional line. In the two-dimensional coding (kTwoD) the line's
// changing elements are kept, and the tag bit after its EOL is read.
template <bool kTwoD>
LineResult decode_one_d(DecoderState& s, std::uint8_t* row_bytes, int width) {
    Row row{row_bytes, 0, s.current.get(), 0};
    // The line is too long once a white run ends in a byte after the one of
    // the pixel at the width.
    const int limit = width / 8 * 8 + 7;
    Reader r = reader_of(s);
    RunEnd end;
    // The part of kRuns of the next run's colour, and where lay_short_runs
    // ends.
    const std::uint32_t* part = kRuns.data();
    const int short_room = limit - 5 * kRunPixels;
    const int short_last = short_room < 0 ? -1 : std::min(short_room / 8, (width + 7) / 8 - 27);
    for (;;) {
        if constexpr (!kTwoD) {
            // Short runs that end within the limit, several at a lookup and
            // four lookups to a refill: as many as lay_short_runs takes, then
            // near the end of the row one lookup at a time. What they leave
            // (make-up codes, the EOL, long codes and runs, runs past the
            // limit) is read run by run as below, a black run alone if the
            // next run is black.
            if ((row.pixel >> 3) > short_last || lay_short_runs(r, row, part, short_last)) {
                refill56(r);
                if (lay_runs(r, row, part, limit) && lay_runs(r, row, part, limit) &&
                    lay_runs(r, row, part, limit) && lay_runs(r, row, part, limit))
                    continue;
            }
            refill(r);
            if (part != kRuns.data()) {
                end = read_run<true, false>(r, row);
                if (end != RunEnd::done) break;
                part = kRuns.data();
                continue;
            }
        } else {
            refill(r);
        }
        // At least 32 bits held: the two runs' terminating codes need no
        // refill between them.
        // Both codes terminating and within the next 12 bits, and the white
        // run not past the limit: the two runs at once.
        const PairEntry pair = kPairs[next_bits(r, kPairBits)];
        if (pair.length != 0 && row.pixel + pair.white <= limit) {
            skip(r, pair.length);
            row.pixel += pair.white;
            if (kTwoD) note_change(row);
            put_black(row, pair.black);
            if (kTwoD) note_change(row);
            continue;
        }
        end = read_run<false, false>(r, row);
        if (kTwoD) note_change(row);
        if (end != RunEnd::done) break;
        if (row.pixel > limit) {
            store(s, r);
            return fault(LineStatus::too_long, row.pixel, width);
        }
        end = read_run<true, false>(r, row);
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
            return line_of(row.pixel);
        }
        return fault(s.end_of_file ? LineStatus::end_of_data : LineStatus::out_of_window, row.pixel, width);
    }
    if (end == RunEnd::too_long) return fault(LineStatus::too_long, row.pixel, width);
    if (end == RunEnd::error) return fault(LineStatus::make_up_in_a_row, row.pixel, width);
    if (!pass_eol(s)) return fault(LineStatus::zeros_no_eol, row.pixel, width);
    if (kTwoD) {
        s.next_two_d = (next8(s) & 1u) == 0;
        advance(s, 1);
        // The last change noted is the line's end, not a change.
        if (row.pixel > 0) keep_reference(s, row.change_count - 1);
    }
    return line_of(row.pixel);
}

}  // namespace

bool decoder_open(DecoderState& s, ByteSource& source, DecoderSetup setup) {
    if (!s.window) {
        s.window.reset(new (std::nothrow) std::uint8_t[DecoderState::kSize]);
        s.reference.reset(new (std::nothrow) int[kMaxChanges + 8]);
        s.current.reset(new (std::nothrow) int[kMaxChanges + 8]);
        s.sample.reset(new (std::nothrow) std::uint8_t[DecoderState::kSampleSize]);
        s.scratch.reset(new (std::nothrow) std::uint8_t[kRowBufferSize]);
        if (!s.window || !s.reference || !s.current || !s.sample || !s.scratch) return false;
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
    s.line_start = -1;
    s.line_start_bit = 0;
    return true;
}

LineResult decode_line(DecoderState& s, std::uint8_t* row_bytes, int width) {
    if (s.window == nullptr || s.source == nullptr) return {LineStatus::end_of_data, 0};
    if (s.position >= s.refill_mark) fill(s);
    // Once the data has ended and been passed, nothing more is looked at.
    if (s.end_of_file && s.position >= s.data_end) return {LineStatus::end_of_data, 0};
    width = std::clamp(width, 1, kMaxLineWidth);
    std::memset(row_bytes, 0, static_cast<std::size_t>((width + 7) / 8));
    s.line_start = s.start_offset + static_cast<std::int64_t>(s.position - s.start);
    s.line_start_bit = s.bit;
    switch (s.setup.coding) {
        case Coding::t4_one_d: return decode_one_d<false>(s, row_bytes, width);
        case Coding::t4_two_d:
            return s.next_two_d ? decode_two_d_line(s, row_bytes, width) : decode_one_d<true>(s, row_bytes, width);
        case Coding::t6: return decode_t6_line(s, row_bytes, width);
        case Coding::t4_rle: return decode_rle_line(s, row_bytes, width);
        case Coding::t4_no_eol: return decode_no_eol_line(s, row_bytes, width);
    }
    return {LineStatus::end_of_data, 0};
}

int count_eols(DecoderState& s) {
    if (s.window == nullptr || s.data_end == 0 || s.position >= s.data_end) return 0;
    int count = 0;
    // The sentinel's EOLs end past the data end, so pass_eol_here stops there
    // at the latest.
    if (s.setup.coding == Coding::t4_two_d) {
        // Each followed by the tag bit 1; an EOL tagged 0 is the EOL of the
        // two-dimensional line after it, and stays.
        for (;;) {
            const std::size_t position = s.position;
            const unsigned bit = s.bit;
            if (!pass_eol_here(s)) break;
            if (s.position >= s.data_end || !bit_at(s, 0)) {
                s.position = position;
                s.bit = bit;
                break;
            }
            advance(s, 1);
            s.next_two_d = false;
            ++count;
        }
        return count;
    }
    while (pass_eol_here(s)) ++count;
    return count;
}

bool resync(DecoderState& s, int width) {
    if (s.window == nullptr || s.source == nullptr || s.data_end == 0) return false;
    if (s.setup.coding != Coding::t4_one_d && s.setup.coding != Coding::t4_two_d) return false;
    width = std::clamp(width, 1, kMaxLineWidth);
    // Back to the start of the damaged line while it is in the window: the
    // damage may have made the decoder read past the line's own EOL.
    bool found = false;
    if (s.line_start >= s.start_offset) {
        const std::size_t at = s.start + static_cast<std::size_t>(s.line_start - s.start_offset);
        if (at < s.position || (at == s.position && s.line_start_bit <= s.bit)) {
            s.position = at;
            s.bit = s.line_start_bit;
            const bool two_d = s.setup.coding == Coding::t4_two_d && s.next_two_d;
            const std::size_t position = s.position;
            const unsigned bit = s.bit;
            found = reaches_width(s, width, two_d) && pass_damaged_eol(s);
            if (!found) {
                s.position = position;
                s.bit = bit;
            }
        }
    }
    if (s.position > s.data_end) {
        s.position = s.data_end;
        s.bit = 0;
    }
    if (!found && !find_eol(s)) return false;
    if (s.setup.coding == Coding::t4_two_d) {
        s.next_two_d = !bit_at(s, 0);
        advance(s, 1);
    }
    return true;
}

void set_reference_row(DecoderState& s, const std::uint8_t* row, int width) {
    if (!s.reference) return;
    width = std::clamp(width, 0, kMaxLineWidth);
    int* changes = s.reference.get();
    int count = 0;
    bool black = false;
    for (int x = 0; x < width;) {
        const unsigned byte = row[x >> 3];
        // A whole byte of the colour so far has no change in it.
        if ((x & 7) == 0 && x + 8 <= width && byte == (black ? 0xFFu : 0u)) {
            x += 8;
            continue;
        }
        const bool pixel = ((byte >> (7 - (x & 7))) & 1u) != 0;
        if (pixel != black) {
            changes[count++] = x;
            black = pixel;
        }
        ++x;
    }
    s.reference_count = count;
}

void repair_row(std::uint8_t* row, const std::uint8_t* above, int pixels, int width) {
    if (width <= 0) return;
    pixels = std::clamp(pixels, 0, width);
    const std::size_t bytes = static_cast<std::size_t>((width + 7) / 8);
    const std::size_t first = static_cast<std::size_t>(pixels / 8);
    if (first < bytes) {
        // The places from `pixels` on come from above: in the byte that holds
        // the first of them, only the places after the kept ones.
        const auto keep = static_cast<std::uint8_t>(0xFF00u >> (pixels & 7));
        const std::uint8_t from_above = above != nullptr ? above[first] : 0;
        row[first] = static_cast<std::uint8_t>((row[first] & keep) | (from_above & ~keep));
        if (above != nullptr)
            std::memcpy(row + first + 1, above + first + 1, bytes - first - 1);
        else
            std::memset(row + first + 1, 0, bytes - first - 1);
    }
    row[bytes - 1] &= static_cast<std::uint8_t>(0xFF00u >> (width - 8 * (static_cast<int>(bytes) - 1)));
}

bool begins_with_eol(const std::uint8_t* data, std::size_t size) { return size >= 2 && data[0] == 0; }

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
        // bytes recur every 3 bytes; EOLs with fill bits that end at byte
        // boundaries are two bytes each, their first byte 0.
        if (w[s.position] == 0 && (w[s.position + 3] == 0 || w[s.position + 2] == 0)) {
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
