/*
 * Feeds gzip data to zlib in slices and collects the output in a buffer that doubles when full,
 * until the stream ends, fails or outgrows the limit.
 */
#include "gunzip.h"

#include <algorithm>

#include <zlib.h>

namespace romdump {

std::string gunzip(common::ByteView bytes, std::size_t limit, std::vector<std::uint8_t>& out) {
    out.clear();
    z_stream z{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return "zlib cannot start inflating";
    z.next_in = const_cast<Bytef*>(bytes.data);
    std::size_t in_left = bytes.size;
    std::string error;
    std::size_t used = 0;
    for (;;) {
        if (z.avail_in == 0 && in_left > 0) {
            // avail_in is a uInt, which can be narrower than size_t.
            const std::size_t n = std::min<std::size_t>(in_left, 1u << 30);
            z.avail_in = static_cast<uInt>(n);
            in_left -= n;
        }
        if (used == out.size()) {
            if (out.size() > limit) {
                error = "it inflates to more than " + std::to_string(limit >> 20) + " MiB";
                break;
            }
            // Grows from 64 KiB to 128 KiB and on, up to one byte past the limit, so that exactly
            // `limit` bytes still pass.
            out.resize(std::min(limit + 1, std::max<std::size_t>(out.size() * 2, 1u << 16)));
        }
        z.next_out = out.data() + used;
        z.avail_out = static_cast<uInt>(out.size() - used);
        const int rc = inflate(&z, Z_NO_FLUSH);
        used = out.size() - z.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc == Z_OK) continue;
        if (rc == Z_BUF_ERROR && z.avail_in == 0 && in_left == 0) {
            error = "the compressed data is cut short";
        } else if (rc == Z_BUF_ERROR) {
            continue;  // room for output is made above
        } else {
            error = "the compressed data is damaged";
        }
        break;
    }
    inflateEnd(&z);
    if (!error.empty()) {
        out.clear();
        return error;
    }
    // The stream can end on the very byte that fills limit + 1, before the loop's check runs
    // again.
    if (used > limit) {
        out.clear();
        return "it inflates to more than " + std::to_string(limit >> 20) + " MiB";
    }
    out.resize(used);
    return {};
}

}  // namespace romdump
