// Descriptions and configuration files the quenby tests start from.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bytes.h"

namespace quenby_test {

using kt_test::Bytes;

// Lines joined, each ended by CR LF.
std::string lines(const std::vector<std::string>& lines);

// The ten-line example description (DOT 24).
extern const std::vector<std::string> kDot24Lines;
std::string dot24_source();
// Its 88-byte configuration file.
Bytes dot24_config();
// Its fourteen listing lines.
extern const std::string kDot24Listing;

// The example description with each replacement in place of the first line
// of its key word (the text up to the first ":") that no replacement took yet,
// or added at the end; the lines of the key words `removed` left out.
std::string dot24_with(const std::vector<std::string>& replacements, const std::vector<std::string>& removed = {});

// The chunks of sequence `index` (0: bit_image_mode ... 7: bit_row_header) of
// a configuration file whose sequences begin at offset 29.
Bytes sequence_of(const Bytes& config, std::size_t index);

}  // namespace quenby_test
