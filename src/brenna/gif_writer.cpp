#include "gif_writer.h"

#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "common/files.h"

namespace brenna {

const char kGifWriteError[] = "Can't write the monochrome GIF file.\n";
const char kGifCreditLine[] =
    "Monochrome GIF87a encoder: LZW over a two-branch successor table.\n";

// ---- sub-blocks -----------------------------------------------------------

bool GifSubBlocks::write_full() {
    count_ = 0;
    if (file_ == nullptr) return false;
    std::fputc(static_cast<int>(kFullBlock), file_);
    return common::write_all(file_, bytes_.data(), kFullBlock);
}

void GifSubBlocks::flush_rest() {
    if (count_ > 0 && file_ != nullptr) {
        std::fputc(static_cast<int>(count_), file_);
        common::write_all(file_, bytes_.data(), count_);
    }
    count_ = 0;
}

// ---- code packer ----------------------------------------------------------

void GifCodePacker::flush() {
    if (bit_count_ > 0) blocks_.put(static_cast<std::uint8_t>(bits_));
    bits_ = 0;
    bit_count_ = 0;
    blocks_.flush_rest();
}

// ---- LZW ------------------------------------------------------------------

GifWriter::GifWriter() {
    for (auto& branches : successors_) branches = {kNone, kNone};
    for (auto& steps : two_steps_) steps = {kNone, kNone, kNone, kNone};
    for (auto& ends : kept_end_) ends.fill(kNone);
    reset_table();
}

void GifWriter::reset_table() {
    // Codes 0 and 1 are the one-pixel strings; 2 and 3 (unused colours), the
    // clear and the end code never become the current string.
    successors_[0] = {kNone, kNone};
    successors_[1] = {kNone, kNone};
    two_steps_[0] = two_steps_[1] = {kNone, kNone, kNone, kNone};
    forget_kept(0);
    forget_kept(1);
    next_code_ = kFirstStringCode;
    code_width_ = kFirstWidth;
    width_limit_ = kFirstLimit;
}

bool GifWriter::gif_begin(std::FILE* file, std::uint16_t width, std::uint16_t height) {
    const std::uint32_t image_width =
        std::min<std::uint32_t>(8u * ((static_cast<std::uint32_t>(width) + 7u) / 8u), kMaxImageWidth);

    std::uint8_t head[kHeadSize] = {
        'G', 'I', 'F', '8', '7', 'a',
        0, 0, 0, 0,              // logical screen width and height
        0xF0,                    // global colour table of 2 entries, 8-bit resolution
        0,                       // background colour index
        0,                       // pixel aspect ratio
        0xFF, 0xFF, 0xFF,        // colour 0: white
        0x00, 0x00, 0x00,        // colour 1: black
        0x2C,                    // image separator
        0, 0, 0, 0,              // image left and top
        0, 0, 0, 0,              // image width and height
        0x00,                    // no local colour table, not interlaced
        2,                       // LZW minimum code size
    };
    common::put_le16(head + 6, static_cast<std::uint16_t>(image_width));
    common::put_le16(head + 8, height);
    common::put_le16(head + 24, static_cast<std::uint16_t>(image_width));
    common::put_le16(head + 26, height);

    file_ = file;
    const bool written = file != nullptr && common::write_all(file, head, kHeadSize);

    packer_.reset(file);
    reset_table();
    current_ = kNone;
    packer_.put(kClearCode, code_width_);  // 3 bits: never completes a sub-block
    return written;
}

bool GifWriter::add_string(unsigned pixel) {
    std::array<std::int16_t, 2>& branches = successors_[static_cast<std::size_t>(current_)];
    bool ok = packer_.put(static_cast<unsigned>(current_), code_width_);
    if (next_code_ < kTableSize) {
        branches[pixel] = static_cast<std::int16_t>(next_code_);
        successors_[static_cast<std::size_t>(next_code_)] = {kNone, kNone};
        two_steps_[static_cast<std::size_t>(next_code_)] = {kNone, kNone, kNone, kNone};
        made_from_[static_cast<std::size_t>(next_code_)] = static_cast<std::int16_t>(2 * current_ + static_cast<int>(pixel));
        // The new string is two steps on from the string the current one extends.
        if (current_ >= kFirstStringCode) {
            const int from = made_from_[static_cast<std::size_t>(current_)];
            two_steps_[static_cast<std::size_t>(from >> 1)][static_cast<std::size_t>(2 * (from & 1) + static_cast<int>(pixel))] =
                static_cast<std::int16_t>(next_code_);
        }
        forget_kept(static_cast<std::size_t>(next_code_));
        if (next_code_ == width_limit_) {
            // The code that reaches the limit has been written in the old width.
            ++code_width_;
            width_limit_ *= 2;
        }
        ++next_code_;
    } else {
        // The table is full: the clear code at once, in the full width.
        ok = packer_.put(kClearCode, code_width_) && ok;
        reset_table();
    }
    current_ = static_cast<std::int16_t>(pixel);
    return ok;
}

bool GifWriter::gif_put_row(const std::uint8_t* row, std::size_t byte_count) {
    std::size_t i = 0;
    if (byte_count > 0 && current_ == kNone) {
        // The empty string's successors are fixed: code 0 and code 1, so the
        // first pixel of an image just becomes the current string.
        current_ = static_cast<std::int16_t>(row[0] >> 7);
        if (!put_bits(row[0], 6)) return false;
        i = 1;
    }
    while (i < byte_count) {
        // Eight white bytes at a time where they are (a word of 0 is that
        // in any byte order).
        if (i + 8 <= byte_count) {
            std::uint64_t word;
            std::memcpy(&word, row + i, sizeof word);
            if (word == 0) {
                if (!put_kept<kWhiteWord>(row + i)) return false;
                i += 8;
                continue;
            }
        }
        const std::uint8_t byte = row[i];
        const bool ok = byte == 0 ? put_kept<kWhiteByte>(row + i)
                                  : byte == 0xFF ? put_kept<kBlackByte>(row + i) : put_bits(byte, 7);
        if (!ok) return false;
        ++i;
    }
    return true;
}

void GifWriter::gif_end() {
    if (file_ == nullptr) return;
    // Both codes in the width that holds now: nothing is made between them,
    // also when the next free code has just reached the width limit. A
    // reader counts its table up to the limit there and takes the end code
    // one bit wider; the extra bit it reads is the zero padding of the last
    // byte, or it meets the end of the data, which readers take as the end.
    if (current_ != kNone) packer_.put(static_cast<unsigned>(current_), code_width_);
    packer_.put(kEndCode, code_width_);
    packer_.flush();
    std::fputc(0x00, file_);  // block terminator
    std::fputc(0x3B, file_);  // trailer
    current_ = kNone;
}

}  // namespace brenna
