// Raw fax data (T.4 one- or two-dimensional, T.6) as a row source: the
// header skipped, the decoder driven line by line, the line width settled
// from the first line where asked, stray EOLs told apart from the end of a
// page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "brenna.h"
#include "g3_decoder.h"
#include "page_driver.h"

namespace brenna {

class RawSource final : public RowSource {
public:
    RawSource(const Options& options, ByteSource& source) : options_(options), source_(source) {}

    // Skips the header and binds the decoder. false: the run ends with
    // failure(). `header_hint` gets a line for standard error when the bytes
    // skipped as the header begin with an EOL (they are fax data then).
    bool open(std::string& header_hint);

    bool seek_page(int page) override;
    bool begin_page(int page, bool requested) override;
    RowEvent next(std::uint8_t* row, int rows) override;
    void end_page() override;
    void repaired(const std::uint8_t* row) override;
    int width() const override { return width_; }
    int head_width() const override { return head_width_; }
    // 204 dots an inch across, and -y='s lines down (196 unless told).
    Resolution resolution() const override { return {kFineResolution.x, options_.raw_lines_per_inch}; }
    std::string hint() const override;

private:
    // Whether a line of n pixels is written: its width is the line width, or
    // it settles the width (at most once, before the first row of the first
    // page converted).
    bool line_fits(int n, int rows);
    RowEvent damaged(std::string message, int kept_pixels, bool repairable = true);
    // Everything but a line of the width: `line` is the line decoded last.
    [[gnu::noinline]] RowEvent after(std::uint8_t* row, int rows, LineResult line);

    const Options& options_;
    ByteSource& source_;
    DecoderState state_;
    int page_ = 1;
    bool requested_ = false;
    int width_ = 0;
    bool width_known_ = true;  // false while the width is to be read from the first line
    int head_width_ = 0;
    // Empty lines since the last line with pixels, and the EOLs right after
    // them: the EOL that ends a line is not counted, so an RTC gives 5.
    int eol_run_ = 0;
    // -r on T.6 data: a damaged line ends the page, whose rest is passed over.
    bool page_cut_ = false;
    // The line that settled the width waits in the row buffer while its
    // note is told.
    bool row_after_note_ = false;
    // -r: the last damaged line stopped the decoder inside it.
    bool resync_ = false;
    // -r, two-dimensional data: an empty line came inside the page; if a
    // line follows, the damage took a line there.
    bool lost_line_ = false;
    // The line decoded after a lost one, told after the lost one's repair.
    std::vector<std::uint8_t> held_;
    LineResult held_result_{LineStatus::line, 0};
    bool held_line_ = false;
    bool keep_reference_ = false;
};

}  // namespace brenna
