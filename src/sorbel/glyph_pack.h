// Coding one glyph bitmap into the packet of a Kanji PK font file.
//
// Two codings, both of them sequences of nybbles kept one nybble a byte:
// - the run-length packing of the PK format (TeX's GFtoPK and PKtype describe
//   it): runs of alternating colour as packed numbers with dyn_f 12, and
//   repeat counts for rows that equal the row they follow;
// - the expanded compression of the huge format: every row XORed with the
//   row above (the row delta), then only the black runs of that delta image,
//   each as its length (a length equal to the last one given costs one
//   nybble) and the gap before it.
// choose_packet() runs them, keeps the shorter one, and falls back to the raw
// bitmap when neither is shorter than it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fontfile/glyph.h"
#include "kpk_layout.h"

namespace sorbel {

using fontfile::GlyphGeometry;

// The largest glyph is 400 by 400 dots (20000 bytes). A packer stops at the
// end of the first row at which it has 2 x g nybbles, so its output stays
// below 40000 nybbles, one row's worth and a last run: 41000 hold it.
constexpr std::int32_t kMaxDots = 400;
constexpr std::size_t kNybbleBufferSize = 41000;

class NybbleSink;

// Nybbles one a byte. Appending beyond the capacity counts the nybble but
// stores nothing: such a count is at or above the stop limit, so the output
// is never chosen, and the buffer is never overrun.
class NybbleBuffer {
public:
    explicit NybbleBuffer(std::size_t capacity = kNybbleBufferSize) : data_(capacity + 1, 0) {}
    void clear() { count_ = 0; }
    void append(std::uint8_t nybble) {
        if (count_ < capacity()) data_[count_] = nybble;
        ++count_;
    }
    // The nybble 0 after the last one, not counted; the low half of the last
    // packed byte when the count is odd.
    void terminate() {
        if (count_ < capacity()) data_[count_] = 0;
    }
    std::uint32_t count() const { return count_; }
    std::size_t capacity() const { return data_.size() - 1; }
    std::size_t stored() const { return count_ < capacity() ? count_ : capacity(); }
    std::uint8_t operator[](std::size_t i) const { return data_[i]; }
    const std::uint8_t* data() const { return data_.data(); }  // stored() nybbles
    std::vector<std::uint8_t> nybbles() const {
        return std::vector<std::uint8_t>(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(stored()));
    }

private:
    friend class NybbleSink;  // the packers' fast appending
    std::vector<std::uint8_t> data_;
    std::uint32_t count_ = 0;
};

// Appends the packed number of k >= 1 with dyn_f 12: 1 to 12 as one nybble;
// 13 to 28 as 13 and k - 13; larger ones as k - 13 in n >= 2 hex digits after
// n - 1 zero nybbles.
void write_packed_number(NybbleBuffer& out, std::uint32_t k);

// The number of rows after `row`, up to the first that differs, whose bytes
// (padding included) all equal those of `row`.
std::int32_t count_repeated_rows(const std::uint8_t* glyph, const GlyphGeometry& geometry, std::int32_t row);

// Run-length packing of the glyph (g bytes at `glyph`); returns the nybble
// count, the nybbles in `out`. The first run has the colour of pixel (0, 0),
// which the directory entry records. A repeat count follows the run that ends
// at a row's first transition and applies to the row completed next.
std::uint32_t pack_runs(const std::uint8_t* glyph, const GlyphGeometry& geometry, NybbleBuffer& out);

// Every row from the last to row 1 becomes itself XOR the row above as it
// was; undo_row_delta restores the glyph.
void apply_row_delta(std::uint8_t* glyph, const GlyphGeometry& geometry);
void undo_row_delta(std::uint8_t* glyph, const GlyphGeometry& geometry);

// Applies the row delta to the glyph in place, then codes its black runs;
// returns the nybble count, the nybbles in `out`. A glyph whose delta image
// is all white codes to no nybble.
std::uint32_t pack_expanded(std::uint8_t* glyph, const GlyphGeometry& geometry, NybbleBuffer& out);

// The plain coder: both codings as the rules state them, a pixel at a time,
// with the same stop at the end of a row as pack_runs and pack_expanded. It
// is the reference the word-at-a-time paths are held to (they must give the
// same nybbles), and it makes the exact counts that the debug lists show.
std::uint32_t reference_pack_runs(const std::uint8_t* glyph, const GlyphGeometry& geometry, NybbleBuffer& out);
std::uint32_t reference_pack_expanded(std::uint8_t* glyph, const GlyphGeometry& geometry, NybbleBuffer& out);

// Byte j of `out` is nybble 2j in the high half and nybble 2j + 1 in the low
// half, for j from 0 to n - 1.
void join_nybbles(const NybbleBuffer& nybbles, std::size_t n, std::uint8_t* out);

// The packet chosen for one glyph.
struct ChosenPacket {
    std::uint32_t length = 0;  // bytes of the packet; 0 is an empty packet
    bool raw = false;          // the packet is the g bytes of the glyph
    bool expanded = false;     // huge format: the expanded compression won
    bool first_black = false;  // pixel (0, 0) is black
    // Nybbles of the run-length packing and of the expanded compression (huge
    // format). Without exact counts, a count at or above the stop limit is
    // only known to be there, and one that has lost only to be larger than
    // the winner's (the run-length packing may then not have been made).
    std::uint32_t runs_count = 0;
    std::uint32_t expanded_count = 0;

    NormalEntry normal_entry(std::uint32_t offset) const { return NormalEntry{offset, raw, !raw && first_black}; }
    std::uint8_t huge_flag_byte() const;
};

// Codes the glyph in `glyph` (g bytes): the run-length packing always, the
// expanded compression in the huge format. Afterwards the first `length`
// bytes of `glyph` are the packet (the bitmap itself for a raw packet). Equal
// counts choose the run-length packing; a packed length equal to g chooses
// the raw packet. With exact_counts, both nybble buffers hold the whole
// output of the plain coder (as the debug lists show them); without, the
// run-length packing stops as soon as the expanded compression has beaten
// it, or is not made at all when a bound counted from the rows shows that it
// cannot win, which chooses the same packet sooner; only the winner's buffer
// then holds its nybbles.
ChosenPacket choose_packet(std::uint8_t* glyph, const GlyphGeometry& geometry, Format format, NybbleBuffer& runs,
                           NybbleBuffer& expanded, bool exact_counts = true);

}  // namespace sorbel
