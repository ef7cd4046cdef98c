/*
 * Holds one printer description in three forms, as source text, configuration bytes and listing,
 * each written out by itself so that a test can check a conversion against a fixed result. The
 * plain source and its edited variants both come from the same list of lines, so a change to that
 * list reaches both, while the bytes and the listing have to be kept in step by hand. A small
 * walker over chunk headers cuts single sequences out of a configuration.
 */
#include "fixtures.h"

#include <stdexcept>

namespace quenby_test {

std::string lines(const std::vector<std::string>& ls) {
    std::string s;
    for (const std::string& l : ls) s += l + "\r\n";
    return s;
}

const std::vector<std::string> kDot24Lines = {
    "name: DOT 24",
    "upper_position: HIGH_BIT",
    "pins: 24",
    "minimal_unit: 1",
    "maximal_unit: 1632",
    "dpi: 180",
    "bit_image_mode: \\ESC 3 \\x18",
    "normal_mode: \\ESC 2",
    "send_bit_image: \\ESC * \\x27 \\b2",
    "skip_spaces: \\ESC \\SP \\d?",
};

std::string dot24_source() { return lines(kDot24Lines); }

Bytes dot24_config() {
    return kt_test::hex(
        "44 4F 54 20 32 34 00 00 00 00 00 00 00 00 00 00"
        "52 03 FF 1D 00 00 00 01 00 60 06 B4 00"
        "03 00 00 00 1B 33 18"                                 // bit_image_mode
        "02 00 00 00 1B 32"                                    // normal_mode
        "05 00 03 01 1B 2A 27 00 00"                           // send_bit_image
        "02 80 00 00 1B 20  03 80 00 06 25 75 00  00 00 00 00"  // skip_spaces
        "02 00 00 00 0D 0A  02 00 00 00 0D 0C"                 // line_feed, form_feed
        "00 00 00 00  00 00 00 00");                           // after_bit_image, bit_row_header
}

// line_feed and form_feed have lines here although the description names neither: the
// configuration carries both sequences all the same. The \x27 of send_bit_image comes back as the
// plain character ', joined to the * before it.
const std::string kDot24Listing =
    "name            : DOT 24\n"
    "upper_position  : HIGH_BIT\n"
    "pins            :  24\n"
    "minimal_unit    :   1\n"
    "maximal_unit    : 1632\n"
    "dpi             : 180\n"
    "bit_image_mode  : \\ESC 3 \\x18 \n"
    "normal_mode     : \\ESC 2\n"
    "send_bit_image  : \\ESC *' \\b2 \n"
    "skip_spaces     : \\ESC \\SP \\d? \n"
    "line_feed       : \\x0d \\x0a \n"
    "form_feed       : \\x0d \\x0c \n"
    "after_bit_image : \n"
    "bit_row_header  : \n";

std::string dot24_with(const std::vector<std::string>& replacements, const std::vector<std::string>& removed) {
    std::vector<std::string> ls;
    for (const std::string& l : kDot24Lines) {
        bool drop = false;
        // The colon is part of the comparison, so a key word cannot match a longer one that merely
        // begins with it.
        for (const std::string& key : removed) drop = drop || l.compare(0, key.size() + 1, key + ":") == 0;
        if (!drop) ls.push_back(l);
    }
    std::vector<bool> replaced(ls.size(), false);
    for (const std::string& r : replacements) {
        const std::string key = r.substr(0, r.find(':'));
        bool done = false;
        for (std::size_t i = 0; i < ls.size() && !done; ++i) {
            if (!replaced[i] && ls[i].compare(0, key.size() + 1, key + ":") == 0) {
                ls[i] = r;
                replaced[i] = done = true;
            }
        }
        if (!done) {
            ls.push_back(r);
            // An added line counts as taken, so a second replacement with the same key word is
            // added too: "form_feed: a" and "form_feed: b" give two lines, not one.
            replaced.push_back(true);
        }
    }
    return lines(ls);
}

Bytes sequence_of(const Bytes& config, std::size_t index) {
    std::size_t at = 29;
    for (std::size_t k = 0;; ++k) {
        const std::size_t start = at;
        for (;;) {
            if (at + 4 > config.size()) throw std::runtime_error("sequence beyond the file");
            // Bit 0x80 of a chunk's second byte says that another chunk of the same sequence
            // follows; the first byte is the data length without the four header bytes. In
            // dot24_config(), index 3 starts at 51 and steps by 6, 7 and 4 to end at 68.
            const bool more = (config[at + 1] & 0x80) != 0;
            at += 4 + config[at];
            if (!more) break;
        }
        if (k == index) return Bytes(config.begin() + static_cast<std::ptrdiff_t>(start),
                                     config.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

}  // namespace quenby_test
