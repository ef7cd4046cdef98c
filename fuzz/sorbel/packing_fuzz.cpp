// The fast packers against the rules: for a glyph of any size from 1 by 1 to
// 400 by 400 dots, with whatever padding bits the input gives, the
// word-at-a-time run-length packing and expanded compression must give the
// nybbles of the pixel-by-pixel reference of the tests and of the library's
// plain coder, and the packet chosen without exact counts must be the one
// chosen with them.
//
// Input: width (2 bytes), height (2 bytes), then the bitmap (repeated to
// fill the glyph, padding bits as they come).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fontfile/glyph.h"
#include "glyph_pack.h"
#include "reference_packer.h"

using namespace sorbel;

namespace {

void same(const NybbleBuffer& buffer, std::uint32_t count, const std::vector<std::uint8_t>& want) {
    if (count != want.size() || buffer.nybbles() != want) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::int32_t width = 1 + (data[0] | data[1] << 8) % kMaxDots;
    const std::int32_t height = 1 + (data[2] | data[3] << 8) % kMaxDots;
    data += 4;
    size -= 4;
    const GlyphGeometry geometry{width, height};
    const std::size_t g = static_cast<std::size_t>(geometry.size());
    std::vector<std::uint8_t> glyph(g, 0);
    if (size > 0)
        for (std::size_t i = 0; i < g; ++i) glyph[i] = data[i % size];

    static NybbleBuffer runs;
    static NybbleBuffer expanded;
    kt_test::ReferencePacker reference(geometry);
    const std::vector<std::uint8_t> want_runs = reference.runs(glyph);
    const std::vector<std::uint8_t> want_expanded = reference.expanded(glyph);

    std::vector<std::uint8_t> work = glyph;
    same(runs, pack_runs(work.data(), geometry, runs), want_runs);
    same(runs, reference_pack_runs(work.data(), geometry, runs), want_runs);
    same(expanded, pack_expanded(work.data(), geometry, expanded), want_expanded);
    work = glyph;
    same(expanded, reference_pack_expanded(work.data(), geometry, expanded), want_expanded);

    for (const Format format : {Format::normal, Format::huge}) {
        std::vector<std::uint8_t> exact = glyph;
        std::vector<std::uint8_t> quick = glyph;
        const ChosenPacket a = choose_packet(exact.data(), geometry, format, runs, expanded, true);
        const std::vector<std::uint8_t> exact_expanded = expanded.nybbles();
        const ChosenPacket b = choose_packet(quick.data(), geometry, format, runs, expanded, false);
        // The quick expanded compression does not stop at the limit: below
        // it, its count and nybbles are the exact ones, whichever packet wins.
        if (format == Format::huge && a.expanded_count < 2 * g &&
            (b.expanded_count != a.expanded_count || expanded.nybbles() != exact_expanded))
            std::abort();
        if (a.length != b.length || a.huge_flag_byte() != b.huge_flag_byte() ||
            a.normal_entry(0).first_black != b.normal_entry(0).first_black ||
            !std::equal(exact.begin(), exact.begin() + a.length, quick.begin()))
            std::abort();
        if (a.raw && quick != glyph) std::abort();
    }
    return 0;
}
