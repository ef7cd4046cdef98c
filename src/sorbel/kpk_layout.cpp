/*
 * Converts the font file's header and directory entries between structs and bytes, and turns an
 * entry into the decoding its packet needs. A reader goes from kpk_mark to read_header, then for
 * each glyph from a get function to packet_form. Only kpk_mark checks a size; elsewhere the caller
 * provides the whole header or entry.
 */
#include "kpk_layout.h"

#include <cstring>

#include "common/bytes.h"

namespace sorbel {

using common::get_be16;
using common::get_le16;
using common::get_le32;
using common::put_be16;
using common::put_le16;
using common::put_le32;

void write_header(const Header& header, std::uint8_t* out) {
    // Also supplies the mark's two leading zeros and the zero bytes from 10 on, so it must precede
    // the other writes.
    std::memset(out, 0, kHeaderSize);
    out[2] = kMarkByte;
    out[3] = format_letter(header.format);
    put_le16(out + 4, header.width);
    put_le16(out + 6, header.height);
    put_le16(out + 8, header.row_bytes);
}

std::optional<Format> kpk_mark(const std::uint8_t* bytes, std::size_t size) {
    if (size < 4 || bytes[0] != 0 || bytes[1] != 0 || bytes[2] != kMarkByte) return std::nullopt;
    if (bytes[3] == format_letter(Format::normal)) return Format::normal;
    if (bytes[3] == format_letter(Format::huge)) return Format::huge;
    return std::nullopt;
}

Header read_header(const std::uint8_t* bytes) {
    Header h;
    // Any letter but H reads as normal, hence the need for kpk_mark first.
    h.format = bytes[3] == format_letter(Format::huge) ? Format::huge : Format::normal;
    h.width = get_le16(bytes + 4);
    h.height = get_le16(bytes + 6);
    h.row_bytes = get_le16(bytes + 8);
    return h;
}

void put_normal_entry(std::uint8_t* at, const NormalEntry& entry) {
    std::uint8_t flags = 0;
    if (entry.raw) flags |= kNormalRawFlag;
    if (entry.first_black) flags |= kNormalFirstBlackFlag;
    // Raw at offset 0x012345 gives 81 23 45; offset bits above the 22nd are dropped.
    at[0] = static_cast<std::uint8_t>(flags | ((entry.offset >> 16) & 0x3F));
    put_be16(at + 1, static_cast<std::uint16_t>(entry.offset));
}

NormalEntry get_normal_entry(const std::uint8_t* at) {
    NormalEntry e;
    e.raw = (at[0] & kNormalRawFlag) != 0;
    e.first_black = (at[0] & kNormalFirstBlackFlag) != 0;
    e.offset = (std::uint32_t{at[0] & 0x3Fu} << 16) | get_be16(at + 1);
    return e;
}

void put_huge_entry(std::uint8_t* at, const HugeEntry& entry) {
    at[0] = entry.flags;
    put_le32(at + 1, entry.offset);
}

HugeEntry get_huge_entry(const std::uint8_t* at) {
    HugeEntry e;
    e.flags = at[0];
    e.offset = get_le32(at + 1);
    return e;
}

PacketForm packet_form(const NormalEntry& entry) {
    if (entry.raw) return PacketForm{Coding::raw, 12, false};
    return PacketForm{Coding::runs, 12, entry.first_black};
}

PacketForm packet_form(std::uint8_t huge_flag_byte) {
    const int kind = huge_flag_byte & huge_flags::kKindMask;
    if (kind == huge_flags::kRaw) return PacketForm{Coding::raw, 12, false};
    if (kind == huge_flags::kBitmap) return PacketForm{Coding::bitmap, 12, false};
    // Kinds 14 and 15 are gone by now, leaving a dyn_f of 0 to 13: 0x4C is expanded with 12, but
    // 0x4F was raw.
    if (huge_flag_byte & huge_flags::kExpanded) return PacketForm{Coding::expanded, kind, false};
    return PacketForm{Coding::runs, 12, (huge_flag_byte & huge_flags::kFirstBlack) != 0};
}

}  // namespace sorbel
