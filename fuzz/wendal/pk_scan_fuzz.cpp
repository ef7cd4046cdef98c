// wendal's PK scanner on any bytes, from memory and through a stream (the
// program's own road, with its refills): both must agree, and every offset
// recorded must be that of a byte of the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "pk_scan.h"

namespace {

bool same(const wendal::PkScan& a, const wendal::PkScan& b) {
    return a.status == b.status && a.values == b.values && a.table.offsets == b.table.offsets &&
           a.table.packets == b.table.packets && a.end.status == b.end.status && a.end.code == b.end.code &&
           a.end.offset == b.end.offset;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const wendal::PkScan scan = wendal::scan_pk_file(data, size);
    for (std::uint32_t offset : scan.table.offsets)
        if (offset >= size && offset != 0) std::abort();
    if (scan.table.first_code() > scan.table.last_code()) std::abort();
    if (size == 0) return 0;
    std::FILE* stream = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (stream == nullptr) return 0;
    wendal::PkInput input(stream);
    const wendal::PkScan streamed = wendal::scan_pk_file(input);
    std::fclose(stream);
    if (!same(scan, streamed)) std::abort();
    return 0;
}
