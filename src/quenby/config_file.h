// The printer configuration file (".cfg") that the printer driver loads: a
// 29-byte header and eight command sequences, each a chain of chunks. Two-byte
// numbers are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quenby {

using Bytes = std::vector<std::uint8_t>;

// Header offsets.
constexpr std::size_t kNameOffset = 0;
constexpr std::size_t kNameSize = 16;          // no terminating zero when full
constexpr std::size_t kVersionOffset = 16;     // 'R' now, 'Q' before, 'P' long ago
constexpr std::size_t kLayoutOffset = 17;      // upper_position bits | pins / 8
constexpr std::size_t kFormatMarkOffset = 18;  // 0xFF
constexpr std::size_t kSequencesOffset = 19;   // where the first sequence begins
constexpr std::size_t kConstantOffset = 20;
constexpr std::size_t kMinimalUnitOffset = 23;
constexpr std::size_t kMaximalUnitOffset = 25;
constexpr std::size_t kDpiOffset = 27;
constexpr std::size_t kHeaderSize = 29;

constexpr std::uint8_t kVersionMark = 'R';
constexpr std::uint8_t kEarlierVersionMark = 'Q';  // listed like 'R', without dpi
constexpr std::uint8_t kOldVersionMark = 'P';      // refused
constexpr std::uint8_t kFormatMark = 0xFF;

// The file image, and everything the printer driver or the lister reads, is
// at most this long.
constexpr std::size_t kImageSize = 7000;

// A chunk: n, the continuation flag, the number field's position, the field.
constexpr std::size_t kChunkHeadSize = 4;
constexpr std::uint8_t kMoreChunks = 0x80;  // head byte 1: another chunk follows
// A chunk is closed once it has reached this size, head included, before the
// next item is read.
constexpr std::size_t kChunkLimit = 250;
// The closed chunks of one sequence, heads included, stay below this.
constexpr std::size_t kClosedChunksLimit = 750;
// So one sequence never takes more than 749 + 254 bytes.
constexpr std::size_t kMaxSequenceSize = kClosedChunksLimit - 1 + kChunkLimit - 1 + 5;

// Head byte 3: bits 2 to 0 the kind, then the modifier letters.
enum class FieldKind : std::uint8_t {
    none = 0,
    b2 = 1,        // \b2: two bytes, low byte first
    B2 = 2,        // \B2: two bytes, high byte first
    d3 = 3,        // \d3, \d4, \d5: that many decimal digits
    d4 = 4,
    d5 = 5,
    d_any = 6,     // \d?: as many digits as needed; always a chunk of its own
    error = 7,     // never written; listed as "ER"
};
constexpr std::uint8_t kKindMask = 0x07;
constexpr std::uint8_t kModifierM = 0x08;
constexpr std::uint8_t kDCountShift = 4;  // bits 5 and 4: the number of D letters
constexpr std::uint8_t kDCountMask = 0x30;
constexpr std::uint8_t kModifierI = 0x40;
constexpr std::uint8_t kModifierT = 0x80;

// The bytes a field's placeholder takes in the chunk data.
std::size_t placeholder_size(FieldKind kind);
// The placeholder of \d?: the text "%u" and a zero.
constexpr std::array<std::uint8_t, 3> kAnyDigitsPlaceholder{0x25, 0x75, 0x00};

// The eight sequences in file order, after the seven value key words.
constexpr std::size_t kSequenceCount = 8;

// Builds one command sequence, chunk by chunk, as its items are read.
// Every call that can close a chunk returns false when the closed chunks
// reach kClosedChunksLimit: the sequence is then too long.
class SequenceEncoder {
public:
    SequenceEncoder();

    // Before each item and before the end: closes a chunk that is full.
    bool before_item();
    void add_byte(std::uint8_t byte);
    // A number field with its modifier letters (any of "MTID", in any order).
    bool add_field(FieldKind kind, std::string_view modifiers);
    // Closes the sequence; its last chunk keeps bit 7 of head byte 1 clear.
    void finish();

    bool uses_constant() const { return uses_constant_; }
    const Bytes& bytes() const { return bytes_; }

private:
    std::size_t chunk_size() const { return bytes_.size() - chunk_start_; }
    std::uint8_t& head(std::size_t i) { return bytes_[chunk_start_ + i]; }
    void open_chunk();
    bool close_chunk();

    Bytes bytes_;
    std::size_t chunk_start_ = 0;
    bool chunk_has_field_ = false;
    std::size_t closed_total_ = 0;
    bool uses_constant_ = false;
};

// The sequence used for a key word that the description leaves out (or that
// has no default: one empty chunk).
Bytes default_line_feed();
Bytes default_form_feed();
Bytes empty_sequence();

// The values of a description as they are read: the header fields land in
// place at once, each sequence in a work area of its own.
struct ConfigValues {
    ConfigValues();  // a zero header; the defaults of the sequences
    std::array<std::uint8_t, kHeaderSize> header{};
    std::array<Bytes, kSequenceCount> sequences;
};

// The whole file: the header with its marks set, then the eight sequences.
Bytes build_image(const ConfigValues& values);

// What offset 16 and 18 say about a file, bytes beyond its data read as zero.
enum class Version {
    current,      // 'R'
    earlier,      // 'Q': no dpi
    old,          // 'P': "This is made by old version.\n"
    not_config,   // "This is not the cfg file for tavrel.\n"
};
Version test_version(std::string_view data);

}  // namespace quenby
