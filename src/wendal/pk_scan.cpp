/*
 * Walks the commands of a PK font and records where each character's packet begins, without
 * decoding any raster. Bytes come from a forward-only reader over memory or a stream, so the steps
 * must run in file order: mark, comment, preamble values, commands. The reader's running offset
 * supplies the table entries, so every byte has to be consumed through it. The scan stops at post
 * or at the first error and returns which one it was.
 */
#include "pk_scan.h"

#include <algorithm>
#include <cstring>

namespace wendal {

namespace {
constexpr std::size_t kBufferSize = 1 << 16;
}  // namespace

// Null data gives an empty input whatever size says.
PkInput::PkInput(const std::uint8_t* data, std::size_t size)
    : begin_(data), pos_(data), end_(data + (data == nullptr ? 0 : size)) {}

// Three equal pointers mean an empty buffer, so the first read triggers refill().
PkInput::PkInput(std::FILE* stream) : stream_(stream), buffer_(kBufferSize) {
    begin_ = pos_ = end_ = buffer_.data();
}

bool PkInput::refill() {
    if (stream_ == nullptr) return false;
    // The spent buffer's length must be added before the pointers move, or offset() would jump
    // back. After one full buffer base_ is 65536; repeated calls at the end add 0.
    base_ += static_cast<std::uint64_t>(end_ - begin_);
    const std::size_t got = std::fread(buffer_.data(), 1, buffer_.size(), stream_);
    begin_ = pos_ = buffer_.data();
    end_ = begin_ + got;
    return got > 0;
}

// On false, out already holds the bytes that were available.
bool PkInput::read(std::uint8_t* out, std::size_t count) {
    while (count > 0) {
        if (pos_ == end_ && !refill()) return false;
        const std::size_t n = std::min(count, static_cast<std::size_t>(end_ - pos_));
        std::memcpy(out, pos_, n);
        pos_ += n;
        out += n;
        count -= n;
    }
    return true;
}

// Streams are read through, not seeked, so a length running past the end is noticed here.
bool PkInput::skip(std::uint64_t count) {
    while (count > 0) {
        if (pos_ == end_ && !refill()) return false;
        const std::uint64_t n = std::min<std::uint64_t>(count, static_cast<std::uint64_t>(end_ - pos_));
        pos_ += n;
        count -= n;
    }
    return true;
}

int CharacterTable::first_code() const {
    for (int code = 0; code < 256; ++code)
        if (offsets[static_cast<std::size_t>(code)] != 0) return code;
    return -1;
}

int CharacterTable::last_code() const {
    for (int code = 255; code >= 0; --code)
        if (offsets[static_cast<std::size_t>(code)] != 0) return code;
    return -1;
}

// Two separate statements fix the order of the reads; both bytes are consumed even on a mismatch.
bool read_pk_mark(PkInput& in) {
    const int pre = in.get();
    const int id = in.get();
    return pre == pk::kPre && id == pk::kId;
}

bool skip_pk_comment(PkInput& in) {
    const int length = in.get();
    return length >= 0 && in.skip(static_cast<std::uint64_t>(length));
}

bool read_preamble_values(PkInput& in, PreambleValues& values) { return in.read(values.data(), values.size()); }

namespace {

// A big-endian number of `size` bytes (1 to 4); false at the end.
bool read_unsigned(PkInput& in, int size, std::uint32_t& value) {
    value = 0;
    for (int k = 0; k < size; ++k) {
        const int byte = in.get();
        if (byte < 0) return false;
        value = (value << 8) | static_cast<std::uint32_t>(byte);
    }
    return true;
}

}  // namespace

ScanEnd scan_pk_commands(PkInput& in, CharacterTable& table, ScanListener* listener) {
    // Every pass reads at least one byte, so the loop ends with the input.
    for (;;) {
        // Taken before get(), so it is the offset of the flag byte itself.
        const std::uint64_t offset = in.offset();
        const int command = in.get();
        if (command < 0) return {ScanStatus::no_post, 0, offset};
        if (command <= pk::kLastFlag) {
            ++table.packets;
            // The flag byte's low three bits give the form of the packet's
            // preamble; its packet length counts the bytes after the code.
            const std::uint32_t form = static_cast<std::uint32_t>(command) & 7;
            std::uint32_t length = 0;
            std::uint32_t code = 0;
            bool ok;
            if (form <= 3) {
                ok = read_unsigned(in, 1, length) && read_unsigned(in, 1, code);
                // Flag bits extend the length: form 2 with length byte 10 gives 2 * 256 + 10 =
                // 522.
                length += (form & 3) << 8;
            } else if (form <= 6) {
                ok = read_unsigned(in, 2, length) && read_unsigned(in, 1, code);
                // Form 5 leaves 5 & 3 = 1, which adds 65536 to the two-byte length.
                length += (form & 3) << 16;
            } else {
                ok = read_unsigned(in, 4, length) && read_unsigned(in, 4, code);
            }
            if (!ok) return {ScanStatus::truncated, 0, offset};
            if (form == 7 && code >= 0x80000000u) {
                // The long form's code is a signed four-byte number.
                const std::int64_t negative = std::int64_t{code} - (std::int64_t{1} << 32);
                // For example, 0xFFFFFFFF becomes -1.
                return {ScanStatus::negative_code, negative, offset};
            }
            // Only form 7 can get here with such a code, and the check keeps the table index below
            // 256.
            if (code >= 256) return {ScanStatus::large_code, std::int64_t{code}, offset};
            // Must precede the narrowing to 32 bits below.
            if (offset >= kOffsetLimit) return {ScanStatus::offset_too_large, std::int64_t{code}, offset};
            if (listener != nullptr) listener->character(static_cast<int>(code), offset);
            // A repeated code overwrites its entry, so the last packet wins. Listener and table
            // are updated before the skip, so a packet cut short has already been reported.
            table.offsets[code] = static_cast<std::uint32_t>(offset);
            if (!in.skip(length)) return {ScanStatus::truncated, std::int64_t{code}, offset};
            continue;
        }
        switch (command) {
            case pk::kPost: return {ScanStatus::post, 0, offset};
            case pk::kNoOp: break;
            case pk::kYyy:
                if (!in.skip(4)) return {ScanStatus::truncated, 0, offset};
                break;
            default:
                if (command >= pk::kXxx1 && command <= pk::kXxx4) {
                    std::uint32_t length = 0;
                    // Command 241 reads a two-byte length; the skip runs only if that length was
                    // complete.
                    if (!read_unsigned(in, command - pk::kXxx1 + 1, length) || !in.skip(length))
                        return {ScanStatus::truncated, 0, offset};
                } else if (listener != nullptr) {
                    listener->unexpected_code(command);  // pre and the undefined 248 to 255
                }
                break;
        }
    }
}

PkScan scan_pk_file(PkInput& in, ScanListener* listener) {
    PkScan scan;
    // The status still has its default, not_pk.
    if (!read_pk_mark(in)) return scan;
    if (!skip_pk_comment(in) || !read_preamble_values(in, scan.values)) {
        scan.status = PkFileStatus::truncated_preamble;
        return scan;
    }
    scan.end = scan_pk_commands(in, scan.table, listener);
    scan.status = scan.end.status == ScanStatus::post ? PkFileStatus::scanned : PkFileStatus::commands;
    return scan;
}

PkScan scan_pk_file(const std::uint8_t* data, std::size_t size, ScanListener* listener) {
    PkInput in(data, size);
    return scan_pk_file(in, listener);
}

}  // namespace wendal
