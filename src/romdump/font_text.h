// The small pieces that the font readers and sources share: results that
// carry a reason, decimal and hexadecimal text, and prefixes of bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace romdump {

// A decimal integer, optionally signed, within [-limit, limit].
inline bool parse_integer(std::string_view word, std::int64_t limit, std::int32_t& value) {
    if (word.empty()) return false;
    bool negative = false;
    std::size_t i = 0;
    if (word[0] == '-' || word[0] == '+') {
        negative = word[0] == '-';
        i = 1;
    }
    if (i == word.size()) return false;
    std::int64_t v = 0;
    for (; i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9') return false;
        v = v * 10 + (word[i] - '0');
        if (v > limit) return false;
    }
    value = static_cast<std::int32_t>(negative ? -v : v);
    return true;
}

// A 16-bit value as four upper-case hexadecimal digits ("3021").
inline std::string hex4(unsigned v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s(4, '0');
    for (int k = 0; k < 4; ++k) s[static_cast<std::size_t>(3 - k)] = digits[(v >> (4 * k)) & 0xF];
    return s;
}

inline bool starts_with(common::ByteView bytes, std::string_view prefix) {
    return bytes.size >= prefix.size() && std::memcmp(bytes.data, prefix.data(), prefix.size()) == 0;
}

// A result that is either a value or the reason there is none.
template <class Load>
Load refusal(std::string why) {
    Load load;
    load.error = std::move(why);
    return load;
}

}  // namespace romdump
