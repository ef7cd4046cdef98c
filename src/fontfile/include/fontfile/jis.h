// JIS codes (first byte, the row, in the high half; second byte, the cell, in
// the low half), their grid index, the walk through a range, and the published
// conversion between JIS X 0208 and Shift-JIS.
#pragma once

#include <array>
#include <cstddef>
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

// The editions of the JIS kanji code. JIS X 0208-1983 (first published as
// JIS C 6226-1983) added 75 characters to the 6802 of JIS C 6226-1978 (39 in
// row 2, the 32 box-drawing pieces of row 8, 7421 to 7424) and exchanged the
// codes of 22 pairs of kanji between the two levels; JIS X 0208-1990 added
// 7425 and 7426. The 1990 edition changed glyph forms, not meanings, so a
// code means the same character in 1983 and 1990.
enum class JisEdition { jis1978, jis1983, jis1990 };

// The year that names an edition, and the edition of a year (1978 up to
// 1982, 1983 up to 1989, 1990 on).
constexpr int edition_year(JisEdition e) {
    return e == JisEdition::jis1978 ? 1978 : e == JisEdition::jis1983 ? 1983 : 1990;
}
constexpr JisEdition edition_of_year(int year) {
    return year < 1983 ? JisEdition::jis1978 : year < 1990 ? JisEdition::jis1983 : JisEdition::jis1990;
}

// The ranges of an edition in the order of the assigned-order file: the
// twelve of 1978 come first and stay as they are; the characters a later
// edition adds follow in ranges of their own, so that a file of a later
// edition begins with the file of an earlier one.
inline constexpr std::array<JisRange, 19> kRanges1983{{
    {0x2121, 0x222E}, {0x2330, 0x2339}, {0x2341, 0x235A}, {0x2361, 0x237A},
    {0x2421, 0x2473}, {0x2521, 0x2576}, {0x2621, 0x2638}, {0x2641, 0x2658},
    {0x2721, 0x2741}, {0x2751, 0x2771}, {0x3021, 0x4F53}, {0x5021, 0x737E},
    {0x223A, 0x2241}, {0x224A, 0x2250}, {0x225C, 0x226A}, {0x2272, 0x2279},  // the set and logic signs, Å, music
    {0x227E, 0x227E}, {0x2821, 0x2840}, {0x7421, 0x7424},                    // the big circle, box drawing, 4 kanji
}};
inline constexpr std::array<JisRange, 19> kRanges1990{{
    {0x2121, 0x222E}, {0x2330, 0x2339}, {0x2341, 0x235A}, {0x2361, 0x237A},
    {0x2421, 0x2473}, {0x2521, 0x2576}, {0x2621, 0x2638}, {0x2641, 0x2658},
    {0x2721, 0x2741}, {0x2751, 0x2771}, {0x3021, 0x4F53}, {0x5021, 0x737E},
    {0x223A, 0x2241}, {0x224A, 0x2250}, {0x225C, 0x226A}, {0x2272, 0x2279},
    {0x227E, 0x227E}, {0x2821, 0x2840}, {0x7421, 0x7426},  // 1990 adds 7425 and 7426
}};

// A view of one edition's ranges.
struct JisRangeList {
    const JisRange* first;
    std::size_t count;
    constexpr const JisRange* begin() const { return first; }
    constexpr const JisRange* end() const { return first + count; }
    constexpr std::size_t size() const { return count; }
    constexpr const JisRange& operator[](std::size_t i) const { return first[i]; }
};

constexpr JisRangeList edition_ranges(JisEdition e) {
    switch (e) {
        case JisEdition::jis1978: return {kAssignedRanges.data(), kAssignedRanges.size()};
        case JisEdition::jis1983: return {kRanges1983.data(), kRanges1983.size()};
        case JisEdition::jis1990: break;
    }
    return {kRanges1990.data(), kRanges1990.size()};
}

// The number of characters of an edition: 6802, 6877 and 6879.
constexpr int edition_glyph_count(JisEdition e) {
    int n = 0;
    for (const JisRange& r : edition_ranges(e)) n += range_length(r);
    return n;
}

// Index of `code` in the assigned order of an edition, or nothing when no
// range of it holds the code.
constexpr std::optional<int> assigned_index(std::uint16_t code, JisEdition e = JisEdition::jis1978) {
    int base = 0;
    for (const JisRange& r : edition_ranges(e)) {
        if (code >= r.start && code <= r.end && is_valid_jis(code))
            return base + (grid_index(code) - grid_index(r.start));
        base += range_length(r);
    }
    return std::nullopt;
}

// True when the edition has a character at the code.
constexpr bool in_edition(std::uint16_t code, JisEdition e) { return assigned_index(code, e).has_value(); }

// The 22 pairs of kanji whose codes JIS X 0208-1983 exchanged, as its list
// gives them: the code of the first level, the code of the second, and the
// characters that 1983 puts there. In 1978 each of the two codes meant the
// character that the other one means from 1983 on.
struct SwappedPair {
    std::uint16_t level1;
    std::uint16_t level2;
};
inline constexpr std::array<SwappedPair, 22> kSwappedPairs{{
    {0x3033, 0x724D},  // 鯵 鰺
    {0x3229, 0x7274},  // 鴬 鶯
    {0x3342, 0x695A},  // 蛎 蠣
    {0x3349, 0x5978},  // 撹 攪
    {0x3376, 0x635E},  // 竃 竈
    {0x3443, 0x5E75},  // 潅 灌
    {0x3452, 0x6B5D},  // 諌 諫
    {0x375B, 0x7074},  // 頚 頸
    {0x395C, 0x6268},  // 砿 礦
    {0x3C49, 0x6922},  // 蕊 蘂
    {0x3F59, 0x7057},  // 靭 靱
    {0x4128, 0x6C4D},  // 賎 賤
    {0x445B, 0x5464},  // 壷 壺
    {0x4557, 0x626A},  // 砺 礪
    {0x456E, 0x5B6D},  // 梼 檮
    {0x4573, 0x5E39},  // 涛 濤
    {0x4676, 0x6D6E},  // 迩 邇
    {0x4768, 0x6A24},  // 蝿 蠅
    {0x4930, 0x5B58},  // 桧 檜
    {0x4B79, 0x5056},  // 侭 儘
    {0x4C79, 0x692E},  // 薮 藪
    {0x4F36, 0x6446},  // 篭 籠
}};

// The code that means, in edition `to`, the character that `code` means in
// edition `from`: the other code of its pair where one edition is 1978 and
// the other is not, else the code itself.
constexpr std::uint16_t code_in_edition(std::uint16_t code, JisEdition from, JisEdition to) {
    if ((from == JisEdition::jis1978) == (to == JisEdition::jis1978)) return code;
    for (const SwappedPair& p : kSwappedPairs) {
        if (code == p.level1) return p.level2;
        if (code == p.level2) return p.level1;
    }
    return code;
}

}  // namespace fontfile
