// The Kanji PK font file: a 32-byte header, a directory with one entry for
// every glyph (3 bytes in the normal format, 5 in the huge format, which
// closes the directory with an end entry), then the packets back to back.
//
// The header begins with the Kanji PK mark 00 00 F7 and the format letter,
// "K" (normal) or "H" (huge), then width, height and bytes per row as 16-bit
// little-endian numbers; bytes 10 to 31 are zero. Where a PK file of TeX has
// F7 59, this file has two zero bytes: it is no PK file, it only codes its
// glyph rasters the way PK does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace sorbel {

constexpr std::size_t kHeaderSize = 32;
constexpr std::uint8_t kMarkByte = 0xF7;

enum class Format : std::uint8_t { normal, huge };

// Bytes of one directory entry: the format selector throughout.
constexpr std::size_t entry_size(Format f) { return f == Format::normal ? 3 : 5; }
constexpr std::uint8_t format_letter(Format f) { return f == Format::normal ? 'K' : 'H'; }

struct Header {
    Format format = Format::normal;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t row_bytes = 0;  // stored as written; readers do not compute it again
};

// The 32 header bytes.
void write_header(const Header& header, std::uint8_t* out);

// The format named by the Kanji PK mark at the start of `bytes`, or nothing
// when these bytes (fewer than four included) carry no mark.
std::optional<Format> kpk_mark(const std::uint8_t* bytes, std::size_t size);

// Reads a header whose mark kpk_mark() has accepted.
Header read_header(const std::uint8_t* bytes);

// Normal format: a 22-bit big-endian offset under two flag bits.
constexpr std::uint32_t kNormalOffsetLimit = 1u << 22;  // every packet begins below it
constexpr std::uint8_t kNormalRawFlag = 0x80;
constexpr std::uint8_t kNormalFirstBlackFlag = 0x40;

struct NormalEntry {
    std::uint32_t offset = 0;  // below kNormalOffsetLimit
    bool raw = false;          // the packet is the glyph bitmap itself
    bool first_black = false;  // run-length packet whose first run is black
};

void put_normal_entry(std::uint8_t* at, const NormalEntry& entry);
NormalEntry get_normal_entry(const std::uint8_t* at);

// Huge format: a flag byte, then a 32-bit little-endian offset. The low four
// bits of the flag byte are the packet kind; for coded packets they are the
// dyn_f of its packed numbers.
namespace huge_flags {
constexpr std::uint8_t kKindMask = 0x0F;
constexpr std::uint8_t kCoded = 12;   // run-length or expanded, dyn_f 12; also the end entry
constexpr std::uint8_t kBitmap = 14;  // unpadded bitmap: w x h bits, rows not padded (read only)
constexpr std::uint8_t kRaw = 15;     // the glyph bitmap, rows padded
constexpr std::uint8_t kExpanded = 0x40;
constexpr std::uint8_t kFirstBlack = 0x80;  // the glyph's first pixel is black
}  // namespace huge_flags

struct HugeEntry {
    std::uint8_t flags = 0;
    std::uint32_t offset = 0;
};

void put_huge_entry(std::uint8_t* at, const HugeEntry& entry);
HugeEntry get_huge_entry(const std::uint8_t* at);

// How a packet is to be decoded, as a reader decides it from the entry.
enum class Coding : std::uint8_t { raw, bitmap, expanded, runs };

struct PacketForm {
    Coding coding = Coding::runs;
    int dyn_f = 12;            // of the packed numbers (runs, expanded)
    bool first_black = false;  // colour of the first run (runs)
};

// A normal entry with both flags set is taken as raw.
PacketForm packet_form(const NormalEntry& entry);
// Kind 15 is raw, kind 14 an unpadded bitmap; otherwise the expanded flag
// selects the expanded compression with the kind as dyn_f; otherwise the
// packet is run-length coded with dyn_f 12.
PacketForm packet_form(std::uint8_t huge_flag_byte);

}  // namespace sorbel
