// The packers against the unpackers: a glyph of any size from 1 by 1 to 400
// by 400 dots, coded as the normal and as the huge format code it, must come
// back exactly from the packet chosen. The same bytes, taken as packets of
// every kind, must decode within the glyph.
//
// Input: width (2 bytes), height (2 bytes), dyn_f, then the bitmap (repeated
// to fill the glyph, padding bits cleared).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fontfile/glyph.h"
#include "glyph_pack.h"
#include "glyph_unpack.h"
#include "kpk_layout.h"

using namespace sorbel;

namespace {

void decode(const std::vector<std::uint8_t>& packet, std::size_t length, const PacketForm& form,
            const GlyphGeometry& geometry, std::vector<std::uint8_t>& out) {
    const std::size_t g = out.size();
    switch (form.coding) {
        case Coding::raw:
            std::memcpy(out.data(), packet.data(), g);
            break;
        case Coding::bitmap: unpack_bitmap(packet.data(), length, geometry, out.data()); break;
        case Coding::expanded: {
            std::vector<std::uint8_t> with_mark(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(length));
            with_mark.insert(with_mark.end(), kEndMark.begin(), kEndMark.end());
            unpack_expanded(with_mark.data(), with_mark.size(), geometry, form.dyn_f, out.data());
            break;
        }
        case Coding::runs:
            if (unpack_runs(packet.data(), length, geometry, form.dyn_f, form.first_black, out.data()) !=
                UnpackStatus::ok)
                std::abort();
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const std::int32_t width = 1 + (data[0] | data[1] << 8) % kMaxDots;
    const std::int32_t height = 1 + (data[2] | data[3] << 8) % kMaxDots;
    const int dyn_f = data[4] % 14;
    data += 5;
    size -= 5;
    const GlyphGeometry geometry{width, height};
    const std::size_t g = static_cast<std::size_t>(geometry.size());
    const std::size_t d = static_cast<std::size_t>(geometry.row_bytes());

    std::vector<std::uint8_t> glyph(g, 0);
    if (size > 0)
        for (std::size_t i = 0; i < g; ++i) glyph[i] = data[i % size];
    const std::uint8_t last_mask = static_cast<std::uint8_t>(0xFF00u >> (width - 8 * (static_cast<std::int32_t>(d) - 1)));
    for (std::int32_t y = 0; y < height; ++y) glyph[static_cast<std::size_t>(y) * d + d - 1] &= last_mask;

    static NybbleBuffer runs;
    static NybbleBuffer expanded;
    std::vector<std::uint8_t> out(g);
    for (const Format format : {Format::normal, Format::huge}) {
        std::vector<std::uint8_t> packet = glyph;
        const ChosenPacket chosen = choose_packet(packet.data(), geometry, format, runs, expanded);
        if (chosen.length > g) std::abort();
        // Without exact counts the same packet is chosen.
        std::vector<std::uint8_t> quick_packet = glyph;
        const ChosenPacket quick = choose_packet(quick_packet.data(), geometry, format, runs, expanded, false);
        if (quick.length != chosen.length || quick.huge_flag_byte() != chosen.huge_flag_byte() ||
            quick.normal_entry(0).first_black != chosen.normal_entry(0).first_black ||
            !std::equal(packet.begin(), packet.begin() + chosen.length, quick_packet.begin()))
            std::abort();
        const PacketForm form = format == Format::normal ? packet_form(chosen.normal_entry(0))
                                                         : packet_form(chosen.huge_flag_byte());
        if (chosen.raw != (form.coding == Coding::raw)) std::abort();
        std::fill(out.begin(), out.end(), 0xA5);
        decode(packet, chosen.length, form, geometry, out);
        if (out != glyph) std::abort();
    }

    // The input itself as packets: nothing may be read or written outside.
    std::vector<std::uint8_t> packet(data, data + size);
    unpack_runs(packet.data(), packet.size(), geometry, dyn_f, (dyn_f & 1) != 0, out.data());
    unpack_bitmap(packet.data(), packet.size(), geometry, out.data());
    packet.insert(packet.end(), kEndMark.begin(), kEndMark.end());
    unpack_expanded(packet.data(), packet.size(), geometry, dyn_f, out.data());
    return 0;
}
