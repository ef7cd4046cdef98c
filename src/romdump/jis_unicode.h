// JIS codes to Unicode characters through the C library's iconv: the code as
// EUC-JP (both bytes with their high bit set), converted to UTF-32. EUC-JP
// carries JIS X 0208 as 1983 and 1990 define it, so a code of 1978 is first
// moved to the code that means its character there (the 22 exchanged pairs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iconv.h>
#include <optional>

#include "fontfile/jis.h"

namespace romdump {

class UnicodeOfJis {
public:
    UnicodeOfJis() : cd_(iconv_open("UTF-32BE", "EUC-JP")) {}
    ~UnicodeOfJis() {
        if (ok()) iconv_close(cd_);
    }
    UnicodeOfJis(const UnicodeOfJis&) = delete;
    UnicodeOfJis& operator=(const UnicodeOfJis&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // The character that `jis` means in `edition`.
    std::optional<std::uint32_t> operator()(std::uint16_t jis, fontfile::JisEdition edition) {
        return (*this)(fontfile::code_in_edition(jis, edition, fontfile::JisEdition::jis1990));
    }

    // The character of `jis` in EUC-JP's own meaning (1983 and on).
    std::optional<std::uint32_t> operator()(std::uint16_t jis) {
        if (!ok() || !fontfile::is_valid_jis(jis)) return std::nullopt;
        char in[2] = {static_cast<char>(fontfile::jis_first_byte(jis) | 0x80),
                      static_cast<char>(fontfile::jis_second_byte(jis) | 0x80)};
        unsigned char out[8] = {};
        char* in_p = in;
        char* out_p = reinterpret_cast<char*>(out);
        std::size_t in_left = sizeof in, out_left = sizeof out;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd_, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1)) return std::nullopt;
        if (in_left != 0 || sizeof out - out_left != 4) return std::nullopt;
        return std::uint32_t{out[0]} << 24 | std::uint32_t{out[1]} << 16 | std::uint32_t{out[2]} << 8 | out[3];
    }

private:
    iconv_t cd_;
};

}  // namespace romdump
