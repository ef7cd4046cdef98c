#include "raw_input.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "coding_hint.h"

namespace brenna {

namespace {

bool is_standard_width(int n) {
    for (int w : kStandardWidths)
        if (n == w) return true;
    return false;
}

// Whether the bytes begin with an EOL (eleven or more 0 bits, then a 1 bit)
// in the bit order given.
bool header_begins_with_eol(const std::vector<std::uint8_t>& bytes, bool msb_first) {
    int zeros = 0;
    for (std::uint8_t byte : bytes) {
        for (int k = 0; k < 8; ++k) {
            const bool one = msb_first ? ((byte >> (7 - k)) & 1) != 0 : ((byte >> k) & 1) != 0;
            if (one) return zeros >= 11;
            ++zeros;
        }
    }
    return false;
}

}  // namespace

bool RawSource::open(std::string& header_hint) {
    std::vector<std::uint8_t> header;
    header.reserve(options_.header_size > 0 ? static_cast<std::size_t>(options_.header_size) : 0);
    for (int i = 0; i < options_.header_size; ++i) {
        std::uint8_t byte;
        if (source_.read(&byte, 1) != 1) break;
        header.push_back(byte);
    }
    if (header_begins_with_eol(header, options_.msb_first))
        header_hint = "Hint: the " + std::to_string(header.size()) +
                      " bytes skipped as the header begin with an EOL: -s=0 reads them as fax data.\n";
    if (!decoder_open(state_, source_, DecoderSetup{options_.coding, options_.msb_first})) {
        failure_ = failed(Failure::no_memory);
        return false;
    }
    // While the width is still to be read, the first line is decoded against
    // the widest the row buffer takes. (T.6 lines end at the line width: it
    // cannot be read from the data.)
    width_known_ = !options_.width_from_file || options_.coding == Coding::t6;
    width_ = width_known_ ? options_.line_width : kMaxLineWidth;
    return true;
}

bool RawSource::seek_page(int page) {
    for (int p = 1; p != page; ++p)
        if (skip_page(state_) != 0) return false;
    return true;
}

bool RawSource::begin_page(int page, bool requested) {
    page_ = page;
    requested_ = requested;
    head_width_ = width_;
    eol_run_ = 0;
    page_cut_ = false;
    lost_line_ = false;
    return true;
}

void RawSource::end_page() {
    // The rest of a page cut by a damaged T.6 line: the next page begins
    // after its EOFB.
    if (page_cut_) skip_page(state_);
    page_cut_ = false;
}

RowEvent RawSource::damaged(std::string message, int kept_pixels, bool repairable) {
    if (!options_.repair) resync_ = false;
    damage_.message = std::move(message);
    // Before the width is read from the first line, a damaged line has no
    // width to be repaired to: it is dropped.
    damage_.repairable = repairable && width_known_;
    damage_.kept_pixels = kept_pixels;
    // After a fault the EOL run starts again.
    eol_run_ = 0;
    return RowEvent::damaged;
}

RowEvent RawSource::next(std::uint8_t* row, int rows) {
    // The common case first, and kept small: a line of the width.
    if (!(page_cut_ | row_after_note_ | held_line_ | lost_line_)) {
        const LineResult line = decode_line(state_, row, width_);
        if (line.status == LineStatus::line && line.pixels == width_) {
            eol_run_ = 0;
            return RowEvent::row;
        }
        return after(row, rows, line);
    }
    if (page_cut_) return RowEvent::page_end;
    if (row_after_note_) {
        // The line that settled the width, told first.
        row_after_note_ = false;
        note_.clear();
        return RowEvent::row;
    }
    if (held_line_) {
        held_line_ = false;
        std::memcpy(row, held_.data(), held_.size());
        return after(row, rows, held_result_);
    }
    return after(row, rows, decode_line(state_, row, width_));
}

RowEvent RawSource::after(std::uint8_t* row, int rows, LineResult line) {
    for (;; line = decode_line(state_, row, width_)) {
        const int n = line.pixels;
        if (line.is_line() && n > 0) {
            if (lost_line_) {
                // -r, two-dimensional data: an EOL right after the EOL of a
                // line inside the page stood for a line the damage took (its
                // EOL tagged 0 for a line coded against the one before). It
                // is repaired from the row above, before the line that came.
                lost_line_ = false;
                held_.assign(row, row + kRowBufferSize);
                held_result_ = line;
                held_line_ = true;
                resync_ = false;
                keep_reference_ = true;
                return damaged("", 0);
            }
            eol_run_ = 0;
            if (line_fits(n, rows)) {
                if (note_.empty()) return RowEvent::row;
                row_after_note_ = true;
                return RowEvent::note;
            }
            return damaged("Illegal size " + std::to_string(n) + " of line " + std::to_string(rows + 1) + "!\n",
                           std::min(n, width_));
        }
        if (line.is_line()) {
            if (eol_run_ == 0) {
                eol_run_ = 1;
                lost_line_ = options_.repair && options_.coding == Coding::t4_two_d && rows > 0;
                continue;
            }
            lost_line_ = false;
            eol_run_ += 1 + count_eols(state_);
            if (eol_run_ >= 5) return RowEvent::page_end;
            return damaged(std::to_string(eol_run_ + 1) + " EOLs!\n", 0, false);
        }
        lost_line_ = false;
        const char* what = "Illegal data 00000000..!\n";
        switch (line.status) {
            case LineStatus::end_of_data: return RowEvent::data_end;
            case LineStatus::page_end: return RowEvent::page_end;
            case LineStatus::out_of_window: failure_ = failed(Failure::out_of_data); return RowEvent::failed;
            case LineStatus::illegal_code:
                resync_ = true;
                return damaged("brenna: cannot decode line " + std::to_string(rows + 1) +
                                   ": no two-dimensional code fits\n",
                               n);
            case LineStatus::too_long: what = "Too long line exists!\n"; break;
            case LineStatus::make_up_in_a_row: what = "Multiple MAKE UP Codes!\n"; break;
            default: break;
        }
        // The fault stopped the decoder inside the line.
        resync_ = true;
        return damaged(what, n);
    }
}

void RawSource::repaired(const std::uint8_t* row) {
    if (keep_reference_) {
        // The line after a lost one was decoded already, against the row
        // above it, which is what the lost line is repaired to.
        keep_reference_ = false;
        return;
    }
    // Decoding goes on at the line after the damaged one's EOL. T.6 data has
    // no EOL to go on from: the page ends here.
    if (resync_ && !resync(state_, width_) && options_.coding == Coding::t6) page_cut_ = true;
    resync_ = false;
    // The next two-dimensional line is read against the repaired row.
    set_reference_row(state_, row, width_);
}

bool RawSource::line_fits(int n, int rows) {
    if (n == width_) return true;
    if (!options_.width_from_file || rows != 0 || !(page_ == 1 || requested_)) return false;
    if (options_.standard_widths_only && !is_standard_width(n)) return false;
    width_ = (n >= 100 && n <= 9999) ? n : 1728;
    width_known_ = true;
    note_ = "Line size: " + std::to_string(n) + "\n";
    return true;
}

std::string RawSource::hint() const { return coding_hint(state_, options_, width_); }

}  // namespace brenna
