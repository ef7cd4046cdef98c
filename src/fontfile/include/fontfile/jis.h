// JIS codes (first byte, the row, in the high half; second byte, the cell, in
// the low half), their grid index, the walk through a range, and the published
// conversion between JIS X 0208 and Shift-JIS.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace fontfile {

constexpr std::uint8_t jis_first_byte(std::uint16_t code) { return static_cast<std::uint8_t>(code >> 8); }
constexpr std::uint8_t jis_second_byte(std::uint16_t code) { return static_cast<std::uint8_t>(code & 0xFF); }
constexpr std::uint16_t make_jis(std::uint8_t first, std::uint8_t second) {
    return static_cast<std::uint16_t>((first << 8) | second);
}

// A byte of the 94 by 94 grid: 21h to 7Eh.
constexpr bool is_jis_byte(std::uint8_t b) { return b >= 0x21 && b <= 0x7E; }
constexpr bool is_valid_jis(std::uint16_t code) {
    return is_jis_byte(jis_first_byte(code)) && is_jis_byte(jis_second_byte(code));
}

constexpr int kGridRowLength = 94;

// Grid index (first - 21h) x 94 + (second - 21h), a 16-bit signed number as the
// drivers compute it. Meaningful for valid codes only (0 to 8835).
constexpr std::int16_t grid_index(std::uint16_t code) {
    return static_cast<std::int16_t>((jis_first_byte(code) - 0x21) * kGridRowLength + (jis_second_byte(code) - 0x21));
}

// The code at grid position `index` (0 to 8835).
constexpr std::uint16_t code_at_grid_index(int index) {
    return make_jis(static_cast<std::uint8_t>(0x21 + index / kGridRowLength),
                    static_cast<std::uint8_t>(0x21 + index % kGridRowLength));
}

// The next code of a walk: after cell 7Eh comes cell 21h of the next row.
constexpr std::uint16_t next_jis_code(std::uint16_t code) {
    if (jis_second_byte(code) == 0x7E) return make_jis(static_cast<std::uint8_t>(jis_first_byte(code) + 1), 0x21);
    return static_cast<std::uint16_t>(code + 1);
}

// Shift-JIS lead bytes: 81h to 9Fh and E0h to FCh.
constexpr bool is_sjis_lead_byte(std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// JIS to Shift-JIS, lead byte in the high half. Defined for valid codes.
constexpr std::uint16_t jis_to_sjis(std::uint16_t code) {
    const unsigned j1 = jis_first_byte(code);
    const unsigned j2 = jis_second_byte(code);
    unsigned s1 = (j1 - 0x21) / 2 + 0x81;
    if (s1 > 0x9F) s1 += 0x40;
    unsigned s2 = (j1 & 1) ? j2 + 0x1F : j2 + 0x7D;
    if (s2 >= 0x7F) s2 += 1;
    return static_cast<std::uint16_t>(((s1 & 0xFF) << 8) | (s2 & 0xFF));
}

// Shift-JIS (lead byte in the high half) to JIS by the published rule. Bytes
// outside the Shift-JIS ranges give a code outside the grid, which callers
// test with is_valid_jis.
constexpr std::uint16_t sjis_to_jis(std::uint16_t sjis) {
    const int s1 = sjis >> 8;
    const int s2 = sjis & 0xFF;
    int j1 = (s1 <= 0x9F) ? (s1 - 0x71) * 2 + 1 : (s1 - 0xB1) * 2 + 1;
    int t = s2 > 0x7F ? s2 - 1 : s2;
    int j2 = 0;
    if (t >= 0x9E) {
        j2 = t - 0x7D;
        j1 += 1;
    } else {
        j2 = t - 0x1F;
    }
    return static_cast<std::uint16_t>(((j1 & 0xFF) << 8) | (j2 & 0xFF));
}

// A range of codes walked with next_jis_code from `start` to `end`.
struct JisRange {
    std::uint16_t start;
    std::uint16_t end;
};

// The twelve ranges of the characters assigned in JIS C 6226-1978, in the
// order of the assigned-order file ("kfont16"): 6802 codes in all.
inline constexpr std::array<JisRange, 12> kAssignedRanges{{
    {0x2121, 0x222E}, {0x2330, 0x2339}, {0x2341, 0x235A}, {0x2361, 0x237A},
    {0x2421, 0x2473}, {0x2521, 0x2576}, {0x2621, 0x2638}, {0x2641, 0x2658},
    {0x2721, 0x2741}, {0x2751, 0x2771}, {0x3021, 0x4F53}, {0x5021, 0x737E},
}};
inline constexpr int kAssignedGlyphCount = 6802;

// Number of codes from `start` to `end` by the walk (unsigned comparison).
constexpr int range_length(const JisRange& r) {
    int n = 0;
    for (std::uint16_t c = r.start; c <= r.end; c = next_jis_code(c)) ++n;
    return n;
}

// Index of `code` in the assigned order, or nothing when no range holds it.
constexpr std::optional<int> assigned_index(std::uint16_t code) {
    int base = 0;
    for (const JisRange& r : kAssignedRanges) {
        if (code >= r.start && code <= r.end && is_valid_jis(code))
            return base + (grid_index(code) - grid_index(r.start));
        base += range_length(r);
    }
    return std::nullopt;
}

}  // namespace fontfile
