// The gzip inflation of compressed font files, through zlib, bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace romdump {

// Inflates gzip data into `out`, refusing more than `limit` bytes. Returns
// the reason on failure (with `out` empty), empty on success.
std::string gunzip(common::ByteView bytes, std::size_t limit, std::vector<std::uint8_t>& out);

}  // namespace romdump
