// A second look at fax data that gave a fault: whether its first bytes would
// read cleanly in the other bit order or in another coding, told as the
// options that would read it.
#pragma once

#include <string>

#include "brenna.h"
#include "g3_decoder.h"

namespace brenna {

// Whether the data of `sample` decodes cleanly with the setup: a run of good
// lines of `width` pixels (the first line's size when `width_from_file`), no
// fault, up to the end of the sample or of the first page, and at least ten.
bool reads_cleanly(const std::uint8_t* sample, std::size_t size, DecoderSetup setup, int width, bool width_from_file);

// One line for standard error naming the options with which the data read
// by `state` (its first bytes) would read cleanly; empty when there are none.
std::string coding_hint(const DecoderState& state, const Options& options, int width);

}  // namespace brenna
