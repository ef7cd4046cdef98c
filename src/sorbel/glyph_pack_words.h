// The glyph packers' fast paths (glyph_pack_words.cpp), for glyph_pack.cpp:
// the same nybbles as the plain coder, made a word at a time.
//
// Words are loaded and stored with an explicit byte order, so the packets
// are the same on every machine: a row as big-endian (its first byte the
// most significant), nybble buffers and code words as little-endian (the
// first nybble at the lowest address). On a little-endian machine a
// little-endian access is one plain load or store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "glyph_pack.h"

namespace sorbel {

constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

inline std::uint64_t load_le64(const std::uint8_t* at) {
    std::uint64_t v;
    std::memcpy(&v, at, sizeof v);
    if constexpr (!kLittleEndian) v = __builtin_bswap64(v);
    return v;
}
inline std::uint64_t load_be64(const std::uint8_t* at) {
    std::uint64_t v;
    std::memcpy(&v, at, sizeof v);
    if constexpr (kLittleEndian) v = __builtin_bswap64(v);
    return v;
}
inline void store_le64(std::uint8_t* at, std::uint64_t v) {
    if constexpr (!kLittleEndian) v = __builtin_bswap64(v);
    std::memcpy(at, &v, sizeof v);
}
inline void store_le32(std::uint8_t* at, std::uint32_t v) {
    if constexpr (!kLittleEndian) v = __builtin_bswap32(v);
    std::memcpy(at, &v, sizeof v);
}

namespace words {

// The run-length packing, stopping at the end of the first row at which the
// count has reached `limit`.
std::uint32_t pack_runs(const std::uint8_t* glyph, const GlyphGeometry& geometry, NybbleBuffer& out,
                        std::uint32_t limit);

// The expanded compression; the glyph becomes its delta image.
std::uint32_t pack_expanded(std::uint8_t* glyph, const GlyphGeometry& geometry, NybbleBuffer& out);

// Both codings of the huge format as choose_packet needs them without exact
// counts: the expanded compression first, then the run-length packing only
// as far as it can still win. The glyph is as it was afterwards.
void pack_quickly(std::uint8_t* glyph, const GlyphGeometry& geometry, NybbleBuffer& runs, NybbleBuffer& expanded,
                  std::uint32_t& runs_count, std::uint32_t& expanded_count);

void join_nybbles(const NybbleBuffer& nybbles, std::size_t n, std::uint8_t* out);

}  // namespace words

}  // namespace sorbel
