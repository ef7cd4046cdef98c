// The unpackers against TeX's own PK fonts: every character of some PK
// fonts of TeX Live (run-length rasters of every dyn_f from 1 to 13, and
// bitmaps, which are the unpadded bitmap packets of the huge format) decoded
// by unpack_runs and unpack_bitmap must give the pixels that pktogf paints.
#include <cstdlib>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "bytes.h"
#include "cli.h"
#include "tex_pk.h"
#include "glyph_unpack.h"

namespace {

using kt_test::TempDir;
namespace fs = std::filesystem;

// One character as the PK file stores it. A dyn_f of 14 marks a bitmap raster, lower values a
// run-length one; `raster` holds the bytes after the character's size fields.
struct PkCharacter {
    int code = 0;
    int dyn_f = 0;
    bool first_black = false;
    fontfile::GlyphGeometry geometry;
    Bytes raster;
};

// The character packets of a PK file: preamble, then packets up to the postamble.
std::vector<PkCharacter> pk_characters(const Bytes& pk) {
    std::vector<PkCharacter> chars;
    std::size_t at = 0;
    // Reads a number with its high byte first and moves `at` past it. Beyond the end it gives zero
    // bytes and stays put. Calls whose result is dropped just skip fields.
    auto number = [&](int bytes) {
        std::uint32_t v = 0;
        for (int k = 0; k < bytes; ++k) v = v << 8 | (at < pk.size() ? pk[at++] : 0);
        return v;
    };
    if (number(1) != 247 || number(1) != 89) return chars;
    // Skips the comment, whose length is the byte read here, and four 4-byte fields: design size,
    // checksum and the two resolutions. The right side is evaluated first, so `at` is already past
    // the length byte when the sum is added.
    at += number(1) + 16;
    while (at < pk.size()) {
        const std::uint32_t flag = number(1);
        if (flag == 245) break;            // post
        if (flag == 246) continue;         // no_op
        if (flag >= 240) {                 // specials
            // Flags 240 to 243 have a length of 1 to 4 bytes and then that many bytes of text; 244
            // has a plain 4-byte number instead.
            if (flag <= 243) at += number(static_cast<int>(flag) - 239);
            else number(4);
            continue;
        }
        PkCharacter c;
        c.dyn_f = static_cast<int>(flag >> 4);
        c.first_black = (flag & 8) != 0;
        std::uint32_t length = 0;  // of the packet after the character code
        std::size_t header = 0;
        int w = 0, h = 0;
        // The low three bits choose one of three header forms with wider and wider fields. In the
        // short form two of them extend the length: flag 0x89 followed by 0x20 means dyn_f 8,
        // first run black and a length of 256 + 32 = 288, of which 280 bytes are raster.
        if ((flag & 7) < 4) {
            length = ((flag & 3) << 8) | number(1);
            c.code = static_cast<int>(number(1));
            number(3), number(1);
            w = static_cast<int>(number(1)), h = static_cast<int>(number(1));
            number(2);
            header = 8;
        } else if ((flag & 7) < 7) {
            length = ((flag & 3) << 16) | number(2);
            c.code = static_cast<int>(number(1));
            number(3), number(2);
            w = static_cast<int>(number(2)), h = static_cast<int>(number(2));
            number(4);
            header = 13;
        } else {
            length = number(4);
            c.code = static_cast<int>(number(4));
            number(12);
            w = static_cast<int>(number(4)), h = static_cast<int>(number(4));
            number(8);
            header = 28;
        }
        c.geometry = fontfile::GlyphGeometry{w, h};
        // The packet length counts from just after the character code, so the width, size and
        // offset fields (8, 13 or 28 bytes) come off to leave the raster.
        const std::size_t size = length - header;
        c.raster.assign(pk.begin() + static_cast<std::ptrdiff_t>(at), pk.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
        chars.push_back(std::move(c));
    }
    return chars;
}

TEST(SorbelPkPeer, TeXFontsDecodeAsPktogfPaintsThem) {
    const std::string pktogf = kt_test::find_on_path("pktogf");
    const fs::path folder = "/usr/share/texlive/texmf-dist/fonts/pk/ljfour/public/cm/dpi600";
    if (pktogf.empty() || !fs::exists(folder)) GTEST_SKIP() << "needs pktogf (texlive-binaries) and texlive-base";
    std::set<int> dyn_fs;
    int characters = 0;
    for (const char* name : {"cmr10.pk", "cmbx10.pk", "cmmi10.pk", "cmsy10.pk", "cmex10.pk", "cmtt10.pk"}) {
        SCOPED_TRACE(name);
        if (!fs::exists(folder / name)) continue;
        TempDir dir;
        fs::copy_file(folder / name, dir / "f.pk");
        const std::string command = "cd '" + dir.path().string() + "' && '" + pktogf + "' f.pk f.gf >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::vector<PkCharacter> chars = pk_characters(kt_test::read_bytes(dir / "f.pk"));
        ASSERT_FALSE(chars.empty());
        std::map<int, fontfile::GlyphGeometry> sizes;
        // The images from the GF file are looked up by character code, so the sizes known from the
        // PK file are handed over by code too.
        for (const PkCharacter& c : chars) sizes[c.code] = c.geometry;
        const std::map<int, Bytes> painted =
            gf_images(kt_test::read_bytes(dir / "f.gf"), [&](int code) { return sizes[code]; });
        for (const PkCharacter& c : chars) {
            // Characters without pixels, such as spaces, have nothing to compare.
            if (c.geometry.width == 0 || c.geometry.height == 0) continue;
            // Filled with 0xEE so that a byte the unpacker fails to write shows up as a
            // difference.
            Bytes ours(static_cast<std::size_t>(c.geometry.size()), 0xEE);
            if (c.dyn_f == 14) {
                sorbel::unpack_bitmap(c.raster.data(), c.raster.size(), c.geometry, ours.data());
            } else {
                ASSERT_EQ(sorbel::unpack_runs(c.raster.data(), c.raster.size(), c.geometry, c.dyn_f, c.first_black,
                                              ours.data()),
                          sorbel::UnpackStatus::ok)
                    << "character " << c.code;
            }
            ASSERT_EQ(kt_test::to_hex(ours), kt_test::to_hex(painted.at(c.code))) << "character " << c.code;
            dyn_fs.insert(c.dyn_f);
            ++characters;
        }
    }
    // Fonts that are not installed are passed over, so these floors keep the test from succeeding
    // on next to nothing.
    EXPECT_GT(characters, 500);
    EXPECT_GE(dyn_fs.size(), 8u) << "the fonts hold rasters of several dyn_f";
}

// A PK bitmap (dyn_f 14) is w x h bits with no padding between rows, the
// unpadded bitmap packet of the huge format: noise glyphs of widths with and
// without padding bits, as pktogf paints them.
TEST(SorbelPkPeer, BitmapsDecodeAsPktogfPaintsThem) {
    const std::string pktogf = kt_test::find_on_path("pktogf");
    if (pktogf.empty()) GTEST_SKIP() << "needs pktogf (texlive-binaries)";
    // A fixed seed makes the same noise on each run. The generator's top byte is used because its
    // low bits repeat after short periods.
    std::uint32_t x = 99;
    for (const fontfile::GlyphGeometry geo : {fontfile::GlyphGeometry{12, 7}, fontfile::GlyphGeometry{16, 16},
                                              fontfile::GlyphGeometry{37, 41}, fontfile::GlyphGeometry{1, 5}}) {
        SCOPED_TRACE(geo.width);
        std::vector<Bytes> rasters(40);
        for (Bytes& r : rasters) {
            // The whole bitmap is rounded up to bytes once, not row by row: 12 by 7 is 84 bits, so
            // 11 bytes, while the unpacked glyph takes 2 bytes a row, 14 in all. The noise also
            // fills the 4 spare bits at the end, which must not reach the pixels.
            r.resize(static_cast<std::size_t>((geo.width * geo.height + 7) / 8));
            for (auto& b : r) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
        }
        TempDir dir;
        kt_test::write_bytes(dir / "b.pk", pk_file(rasters, std::vector<bool>(rasters.size(), false), geo, 14));
        const std::string command = "cd '" + dir.path().string() + "' && '" + pktogf + "' b.pk b.gf >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::map<int, Bytes> painted = gf_images(kt_test::read_bytes(dir / "b.gf"), [&](int) { return geo; });
        // Checked before the lookups by code below, where raster c is expected as character c.
        ASSERT_EQ(painted.size(), rasters.size());
        for (std::size_t c = 0; c < rasters.size(); ++c) {
            Bytes ours(static_cast<std::size_t>(geo.size()), 0xEE);
            sorbel::unpack_bitmap(rasters[c].data(), rasters[c].size(), geo, ours.data());
            ASSERT_EQ(kt_test::to_hex(ours), kt_test::to_hex(painted.at(static_cast<int>(c)))) << "character " << c;
        }
    }
}

}  // namespace
