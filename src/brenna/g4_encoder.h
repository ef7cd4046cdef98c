// The T.6 (G4) coder of the TIFF and PDF outputs: rows of packed bits (the
// leftmost pixel in the top bit, 1 black) in, ITU-T T.6 code out, its bits
// most significant first (TIFF's FillOrder 1, as PDF's /CCITTFaxDecode
// reads them), ended by the EOFB and 0 bits to a byte boundary.
//
// Each row is coded against the row above it (all white above the first) in
// the three modes of T.6 section 2.2: pass when the reference line's b2 lies
// before a1, vertical when a1 is within 3 of b1, horizontal otherwise. Both
// rows are held as lists of their changing elements, found 64 pixels at a
// time; the code tables are those the decoders read (t4_codes.h), turned
// into code words at compile time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brenna {

class G4Encoder {
public:
    // Starts a page of rows `width` pixels wide (1 to 65535); the code of
    // the page before is dropped.
    void begin(int width);
    // Codes one row of (width + 7) / 8 bytes; the bits after the last pixel
    // are not looked at.
    void put_row(const std::uint8_t* row);
    // Ends the page (the EOFB) and gives its code, valid until begin.
    const std::vector<std::uint8_t>& finish();
    // The code made so far; it may be taken away (and cleared) between rows,
    // to write it out as the page goes.
    std::vector<std::uint8_t>& code() { return code_; }

private:
    void put_bits(std::uint32_t bits, unsigned length);
    void put_run(int run, bool black);
    void flush_bits();

    int width_ = 0;
    std::vector<std::uint32_t> reference_;  // the row above: its changing elements, then width three times
    std::vector<std::uint32_t> current_;
    std::vector<std::uint64_t> words_;      // the row being coded, in whole words
    std::vector<std::uint8_t> code_;
    std::uint64_t bits_ = 0;                // bits not yet in code_, from the top
    unsigned bit_count_ = 0;
};

// The changing elements of a row (T.4's a-elements): the positions of the
// pixels that differ from the pixel before them, the first pixel compared
// with white. Appended to `changes`. `words` holds the row in 64-pixel
// words, the leftmost pixel in the top bit, at least (width + 63) / 64 of
// them.
void find_changes(const std::uint64_t* words, int width, std::vector<std::uint32_t>& changes);

}  // namespace brenna
