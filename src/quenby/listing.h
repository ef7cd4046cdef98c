// The listing of a printer configuration file: one line for each key word,
// "key word, padding, colon in column 17, value", in a form that is itself a
// printer description.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenby {

enum class ListingFailure {
    none,
    old_version,  // "This is made by old version.\n"
    not_config,   // "This is not the cfg file for tavrel.\n"
    damaged,      // a field or a chunk lies beyond the data read
};

struct Listing {
    std::string lines;  // the lines for standard output, up to where it stopped
    ListingFailure failure = ListingFailure::none;
    std::size_t data_size = 0;  // the bytes the listing looked at
};

// Lists a configuration file from its bytes; only the first 7000 are read, as
// the printer driver reads them. Nothing outside `data` is ever looked at:
// where a field or a chunk head points beyond it, the listing stops there.
Listing list_configuration(std::string_view data);

// The value text of one line: the key word, the spaces that put the colon in
// column 17, ": ", the value and the line end.
std::string listing_line(std::string_view key_word, std::string_view value);

}  // namespace quenby
