// For the tests: the 22 pairs of kanji whose codes JIS X 0208-1983
// exchanged between its two levels, typed as characters from the standard's
// list, and their codes as the C library's iconv gives them in EUC-JP (the
// meaning of 1983 and on). Kept apart from the product's own table, which
// the tests hold against it.
#pragma once

#include <array>
#include <cstdint>
#include <iconv.h>
#include <string>
#include <vector>

namespace kt_test {

struct PairCharacters {
    const char* level1;  // the character that 1983 puts at the code of the first level
    const char* level2;  // and at the code of the second
};

inline const std::array<PairCharacters, 22> kSwappedCharacters = {{
    {"鯵", "鰺"}, {"鴬", "鶯"}, {"蛎", "蠣"}, {"撹", "攪"}, {"竃", "竈"}, {"潅", "灌"},
    {"諌", "諫"}, {"頚", "頸"}, {"砿", "礦"}, {"蕊", "蘂"}, {"靭", "靱"}, {"賎", "賤"},
    {"壷", "壺"}, {"砺", "礪"}, {"梼", "檮"}, {"涛", "濤"}, {"迩", "邇"}, {"蝿", "蠅"},
    {"桧", "檜"}, {"侭", "儘"}, {"薮", "藪"}, {"篭", "籠"},
}};

// The JIS code of a character (UTF-8) through iconv's EUC-JP, or 0.
inline std::uint16_t jis_of(const char* utf8) {
    iconv_t cd = iconv_open("EUC-JP", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    std::string in(utf8);
    char out[8] = {};
    char* in_p = in.data();
    char* out_p = out;
    std::size_t in_left = in.size(), out_left = sizeof out;
    const bool ok = iconv(cd, &in_p, &in_left, &out_p, &out_left) != static_cast<std::size_t>(-1) && in_left == 0 &&
                    sizeof out - out_left == 2;
    iconv_close(cd);
    if (!ok) return 0;
    return static_cast<std::uint16_t>((static_cast<unsigned char>(out[0]) & 0x7F) << 8 |
                                      (static_cast<unsigned char>(out[1]) & 0x7F));
}

struct PairCodes {
    std::uint16_t level1;
    std::uint16_t level2;
};

inline std::vector<PairCodes> swapped_pair_codes() {
    std::vector<PairCodes> codes;
    for (const PairCharacters& p : kSwappedCharacters) codes.push_back({jis_of(p.level1), jis_of(p.level2)});
    return codes;
}

// The code that means in 1978 what `code` means from 1983 on, and back.
inline std::uint16_t other_of_pair(std::uint16_t code) {
    static const std::vector<PairCodes> pairs = swapped_pair_codes();
    for (const PairCodes& p : pairs) {
        if (code == p.level1) return p.level2;
        if (code == p.level2) return p.level1;
    }
    return code;
}

}  // namespace kt_test
