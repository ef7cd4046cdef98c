// The two-dimensional lines: T.4's modified READ lines (between EOLs, after
// a tag bit 0) and T.6's lines (one after another, no EOLs, the page ended by
// its EOFB). Both are coded against the line before, the reference line, as
// a list of changing elements: the places where the colour changes, the
// first from white to black.
#include <cstring>

#include "decoder_core.h"
#include "g3_decoder.h"
#include "t4_codes.h"

namespace brenna {

using namespace core;

namespace {

enum class LineEnd { complete, eol_at_start, early_eol, error, too_long };

// Draws the current colour from the row position up to `to`.
inline void colour_to(Row& row, bool black, int to) {
    if (black)
        put_black(row, to - row.pixel);
    else
        row.pixel = to;
}

// Decodes the mode codes of one line against the reference line into `row`,
// noting its changing elements, until the line reaches `width`. Every way out
// but `complete` and `eol_at_start` has moved past at least one bit, so that a
// caller that goes on after an error always gets further.
LineEnd decode_modes(const DecoderState& state, Reader& s, Row& row, int width) {
    int* ref = state.reference.get();
    const int n = state.reference_count;
    // The reference line as seen against this width (its elements never
    // decrease, so only the last ones can lie past it), then the elements at
    // the line's end that every search meets.
    for (int k = n - 1; k >= 0 && ref[k] > width; --k) ref[k] = width;
    for (int k = n; k < n + 4; ++k) ref[k] = width;

    int a0 = -1;  // before the first pixel
    bool black = false;
    // Into the reference: the elements of the colour opposite a0's lie at
    // every second place from here.
    const int* at = ref;
    for (;;) {
        // b1: the first changing element of the reference line right of a0
        // whose colour is opposite a0's.
        while (*at <= a0) at += 2;
        const int b1 = *at;
        const ModeEntry m = kModeTable.entries[next8(s)];
        // The vertical codes first: most changes are coded by them.
        if (m.mode == Mode::vertical) {
            advance(s, static_cast<unsigned>(m.length));
            const int a1 = b1 + m.offset;
            if (a1 < row.pixel || a1 > width) return LineEnd::error;
            colour_to(row, black, a1);
            note_change(row);
            a0 = a1;
            black = !black;
            // The elements of the other parity: the one before b1 may be right of a1.
            at = at != ref ? at - 1 : at + 1;
        } else if (m.mode == Mode::horizontal) {
            advance(s, 3);
            RunEnd e = black ? read_run<true>(s, row) : read_run<false>(s, row);
            if (e != RunEnd::done) return e == RunEnd::too_long ? LineEnd::too_long : LineEnd::error;
            note_change(row);
            e = black ? read_run<false>(s, row) : read_run<true>(s, row);
            if (e != RunEnd::done) return e == RunEnd::too_long ? LineEnd::too_long : LineEnd::error;
            note_change(row);
            a0 = row.pixel;
        } else if (m.mode == Mode::pass) {
            advance(s, 4);
            const int b2 = at[1];
            colour_to(row, black, b2);
            a0 = b2;
            at += 2;
        } else if (m.mode == Mode::eol) {
            if (a0 < 0) return LineEnd::eol_at_start;
            advance(s, 8);
            return LineEnd::early_eol;
        } else {
            // An extension code, or seven 0 bits and a 1.
            advance(s, 1);
            return LineEnd::error;
        }
        if (a0 >= width) return a0 > width ? LineEnd::too_long : LineEnd::complete;
    }
}

LineEnd decode_modes(DecoderState& state, Row& row, int width) {
    // Local copies, like the reader's, so that the row's position and count
    // stay in registers while its bytes are written.
    Reader s = reader_of(state);
    Row r = row;
    const LineEnd end = decode_modes(state, s, r, width);
    store(state, s);
    row = r;
    return end;
}

// The data-end check after a line: the line ran into the sentinel.
inline bool past_data(const DecoderState& s) { return s.position >= s.data_end; }

inline LineResult data_end_result(const DecoderState& s, const Row& row, int width) {
    return fault(s.end_of_file ? LineStatus::end_of_data : LineStatus::out_of_window, row.pixel, width);
}

// A line of the whole width after which the file ends, with no EOL (or
// EOFB) after it: a page cut off before its end, or the raw page of an
// encoder that writes none. It is kept; the next line meets the end.
inline LineResult last_line_or_end(DecoderState& s, const Row& row, int width) {
    if (!s.end_of_file || row.pixel != width) return data_end_result(s, row, width);
    keep_reference(s, row.change_count);
    return line_of(row.pixel);
}

// After an EOL in the two-dimensional T.4 coding: its tag bit.
inline void read_tag(DecoderState& s) {
    s.next_two_d = !bit_at(s, 0);
    advance(s, 1);
}

}  // namespace

LineResult decode_two_d_line(DecoderState& s, std::uint8_t* row_bytes, int width) {
    Row row{row_bytes, 0, s.current.get(), 0};
    const LineEnd end = decode_modes(s, row, width);
    if (past_data(s)) return end == LineEnd::complete ? last_line_or_end(s, row, width) : data_end_result(s, row, width);
    switch (end) {
        case LineEnd::complete:
            // The line's EOL (with any fill bits) must come next.
            if (next8(s) != 0) return fault(LineStatus::too_long, row.pixel, width);
            advance(s, 8);
            if (!pass_eol(s)) return fault(LineStatus::zeros_no_eol, row.pixel, width);
            if (past_data(s)) return last_line_or_end(s, row, width);
            read_tag(s);
            keep_reference(s, row.change_count);
            return line_of(row.pixel);
        case LineEnd::eol_at_start:
            advance(s, 8);
            if (!pass_eol(s)) return fault(LineStatus::zeros_no_eol, 0, width);
            if (past_data(s)) return data_end_result(s, row, width);
            read_tag(s);
            return line_of(0);
        case LineEnd::early_eol:
            // A line cut short by an EOL: returned with the pixels it has (a
            // line of the wrong size); the reference stays the line before.
            if (!pass_eol(s)) return fault(LineStatus::zeros_no_eol, row.pixel, width);
            if (past_data(s)) return data_end_result(s, row, width);
            read_tag(s);
            return line_of(row.pixel);
        case LineEnd::too_long: return fault(LineStatus::too_long, row.pixel, width);
        case LineEnd::error: break;
    }
    return fault(LineStatus::illegal_code, row.pixel, width);
}

LineResult decode_t6_line(DecoderState& s, std::uint8_t* row_bytes, int width) {
    Row row{row_bytes, 0, s.current.get(), 0};
    const LineEnd end = decode_modes(s, row, width);
    if (past_data(s)) return end == LineEnd::complete ? last_line_or_end(s, row, width) : data_end_result(s, row, width);
    switch (end) {
        case LineEnd::complete: keep_reference(s, row.change_count); return line_of(row.pixel);
        case LineEnd::eol_at_start:
            // The EOFB: two EOLs. The next page begins at the next byte,
            // against a white line.
            advance(s, 8);
            if (!pass_eol(s)) return fault(LineStatus::zeros_no_eol, 0, width);
            if (past_data(s)) return data_end_result(s, row, width);
            if (!eol_here(s)) return fault(LineStatus::zeros_no_eol, 0, width);
            advance(s, 12);
            align_to_byte(s);
            s.reference_count = 0;
            return {LineStatus::page_end, 0};
        case LineEnd::early_eol: pass_eol(s); return fault(LineStatus::zeros_no_eol, row.pixel, width);
        case LineEnd::too_long: return fault(LineStatus::too_long, row.pixel, width);
        case LineEnd::error: break;
    }
    return fault(LineStatus::illegal_code, row.pixel, width);
}

namespace {

// The one-dimensional codes of exactly one line of `width`, with no EOL
// after them. (Byte-aligned lines are TIFF's CCITT RLE.)
template <bool kAligned>
LineResult decode_runs_to_width(DecoderState& s, std::uint8_t* row_bytes, int width) {
    Row row{row_bytes, 0};
    if (!kAligned) {
        // An EOL (with any fill bits) before the line is passed: a strip
        // that has some.
        while (next8(s) == 0) {
            advance(s, 8);
            if (!pass_eol(s)) return fault(LineStatus::zeros_no_eol, 0, width);
            if (past_data(s)) return data_end_result(s, row, width);
        }
    }
    RunEnd end = RunEnd::done;
    Reader r = reader_of(s);
    for (bool black = false; row.pixel < width; black = !black) {
        end = black ? read_run<true>(r, row) : read_run<false>(r, row);
        if (end != RunEnd::done) break;
    }
    store(s, r);
    if (past_data(s)) return data_end_result(s, row, width);
    if (kAligned) align_to_byte(s);
    switch (end) {
        case RunEnd::done:
            if (row.pixel > width) return fault(LineStatus::too_long, row.pixel, width);
            return line_of(row.pixel);
        case RunEnd::end_of_line:
            if (kAligned) return fault(LineStatus::zeros_no_eol, row.pixel, width);
            // A line cut short by an EOL: a line of the wrong size.
            if (!pass_eol(s)) return fault(LineStatus::zeros_no_eol, row.pixel, width);
            if (past_data(s)) return data_end_result(s, row, width);
            return line_of(row.pixel);
        case RunEnd::too_long: return fault(LineStatus::too_long, row.pixel, width);
        case RunEnd::error: break;
    }
    return fault(LineStatus::make_up_in_a_row, row.pixel, width);
}

}  // namespace

LineResult decode_rle_line(DecoderState& s, std::uint8_t* row_bytes, int width) {
    return decode_runs_to_width<true>(s, row_bytes, width);
}

LineResult decode_no_eol_line(DecoderState& s, std::uint8_t* row_bytes, int width) {
    return decode_runs_to_width<false>(s, row_bytes, width);
}

namespace core {

bool reaches_width(DecoderState& s, int width, bool two_d) {
    Row row{s.scratch.get(), 0, s.current.get(), 0};
    std::memset(row.bytes, 0, kRowBufferSize);
    if (two_d) return decode_modes(s, row, width) == LineEnd::complete && !past_data(s);
    Reader r = reader_of(s);
    RunEnd end = RunEnd::done;
    for (bool black = false; end == RunEnd::done && row.pixel < width; black = !black)
        end = black ? read_run<true>(r, row) : read_run<false>(r, row);
    store(s, r);
    return end == RunEnd::done && row.pixel == width && !past_data(s);
}

}  // namespace core

int skip_two_d_page(DecoderState& s) {
    if (s.data_end == 0) fill(s);
    for (;;) {
        if (!find_eol(s)) return 1;
        // What follows the EOL is looked at with the window refilled, so that
        // it is never cut by the window's end.
        if (s.position >= s.refill_mark && !s.end_of_file) fill(s);
        if (s.setup.coding == Coding::t6) {
            if (!eol_here(s)) continue;
            advance(s, 12);
            align_to_byte(s);
            s.reference_count = 0;
            return 0;
        }
        // T.4: the RTC's EOLs are tagged 1; five of them in a row end the page.
        if (!bit_at(s, 0)) continue;
        advance(s, 1);
        if (count_eols(s) >= 4) {
            s.next_two_d = false;
            s.reference_count = 0;
            return 0;
        }
    }
}

}  // namespace brenna
