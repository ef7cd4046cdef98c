/*
 * Builds a configuration image, a header followed by byte sequences, and tells the version of
 * existing data from its mark bytes. A sequence is a chain of chunks, each a head, then literal
 * bytes and at most one field placeholder. before_item must come before add_byte, which checks no
 * limit itself, and finish comes last to fill in the open chunk's size.
 */
#include "config_file.h"

namespace quenby {

std::size_t placeholder_size(FieldKind kind) {
    switch (kind) {
        case FieldKind::none: return 0;
        case FieldKind::b2:
        case FieldKind::B2:
        case FieldKind::error: return 2;
        case FieldKind::d3: return 3;
        case FieldKind::d4: return 4;
        case FieldKind::d5: return 5;
        case FieldKind::d_any: return kAnyDigitsPlaceholder.size();
    }
    return 0;
}

SequenceEncoder::SequenceEncoder() {
    bytes_.reserve(kMaxSequenceSize);
    open_chunk();
}

// The zeroed head marks the chunk as the last one until close_chunk sets kMoreChunks.
void SequenceEncoder::open_chunk() {
    chunk_start_ = bytes_.size();
    bytes_.insert(bytes_.end(), kChunkHeadSize, 0);
    chunk_has_field_ = false;
}

// The stored size leaves out the head, but closed_total_ counts it. On false no new chunk is open,
// so the sequence must be given up.
bool SequenceEncoder::close_chunk() {
    const std::size_t size = chunk_size();
    head(0) = static_cast<std::uint8_t>(size - kChunkHeadSize);
    head(1) |= kMoreChunks;
    closed_total_ += size;
    if (closed_total_ >= kClosedChunksLimit) return false;
    open_chunk();
    return true;
}

bool SequenceEncoder::before_item() { return chunk_size() < kChunkLimit || close_chunk(); }

void SequenceEncoder::add_byte(std::uint8_t byte) { bytes_.push_back(byte); }

bool SequenceEncoder::add_field(FieldKind kind, std::string_view modifiers) {
    // One field a chunk; a \d? field is a chunk of its own.
    if (chunk_has_field_ && !close_chunk()) return false;
    const bool any_digits = kind == FieldKind::d_any;
    // A chunk still empty is reused, so no empty one precedes the field.
    if (any_digits && chunk_size() > kChunkHeadSize && !close_chunk()) return false;

    std::uint8_t field = static_cast<std::uint8_t>(kind);
    if (any_digits) {
        bytes_.insert(bytes_.end(), kAnyDigitsPlaceholder.begin(), kAnyDigitsPlaceholder.end());
    } else {
        // Taken before the zeros go in: after two literal bytes the offset is 2, and a d3 field
        // brings the data to 5 bytes.
        head(2) = static_cast<std::uint8_t>(chunk_size() - kChunkHeadSize);
        bytes_.insert(bytes_.end(), placeholder_size(kind), 0);
    }
    for (char letter : modifiers) {
        switch (letter) {
            case 'M':
                field |= kModifierM;
                uses_constant_ = true;
                break;
            case 'I': field |= kModifierI; break;
            case 'T': field |= kModifierT; break;
            case 'D': {
                // Two bits of count: a fourth D gives 0 again.
                const unsigned count = ((field & kDCountMask) >> kDCountShift) + 1u;
                field = static_cast<std::uint8_t>((field & ~kDCountMask) | ((count << kDCountShift) & kDCountMask));
                break;
            }
            default: break;
        }
    }
    head(3) = field;
    chunk_has_field_ = true;
    // Later bytes must not join a \d? chunk; if none follow, an empty chunk ends the sequence.
    return !any_digits || close_chunk();
}

void SequenceEncoder::finish() { head(0) = static_cast<std::uint8_t>(chunk_size() - kChunkHeadSize); }

Bytes default_line_feed() { return {0x02, 0x00, 0x00, 0x00, 0x0D, 0x0A}; }
Bytes default_form_feed() { return {0x02, 0x00, 0x00, 0x00, 0x0D, 0x0C}; }
Bytes empty_sequence() { return Bytes(kChunkHeadSize, 0); }

ConfigValues::ConfigValues() {
    // An empty sequence still takes up one chunk head in the image.
    for (Bytes& s : sequences) s = empty_sequence();
    sequences[4] = default_line_feed();
    sequences[5] = default_form_feed();
}

Bytes build_image(const ConfigValues& values) {
    Bytes image(values.header.begin(), values.header.end());
    image[kSequencesOffset] = static_cast<std::uint8_t>(kHeaderSize);
    for (const Bytes& s : values.sequences) image.insert(image.end(), s.begin(), s.end());
    // Set after the header is copied, so the marks replace whatever it held there.
    image[kVersionOffset] = kVersionMark;
    image[kFormatMarkOffset] = kFormatMark;
    return image;
}

Version test_version(std::string_view data) {
    // Bytes past the end read as 0, so short data needs no length check.
    auto at = [&](std::size_t i) -> std::uint8_t {
        return i < data.size() ? static_cast<std::uint8_t>(data[i]) : 0;
    };
    const std::uint8_t mark = at(kVersionOffset);
    // The old mark suffices alone; the other two also need the format mark.
    if (mark == kOldVersionMark) return Version::old;
    if ((mark != kVersionMark && mark != kEarlierVersionMark) || at(kFormatMarkOffset) != kFormatMark) {
        return Version::not_config;
    }
    return mark == kVersionMark ? Version::current : Version::earlier;
}

}  // namespace quenby
