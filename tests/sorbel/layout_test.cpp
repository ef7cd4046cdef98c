// The header, the directory entries of both formats and the Kanji PK mark.
#include <gtest/gtest.h>

#include "bytes.h"
#include "kpk_bytes.h"
#include "kpk_layout.h"

namespace {

using kt_test::hex;
using namespace sorbel;

// The buffer starts as 0xEE, so the 22 bytes after the fields come out zero only if write_header
// clears them. Fields are 16 bits with the low byte first: width 400 is 0x0190, written 90 01.
TEST(KanjiPkLayout, Header) {
    Bytes h(kHeaderSize, 0xEE);
    write_header(Header{Format::normal, 24, 24, 3}, h.data());
    EXPECT_EQ(kt_test::to_hex(h), kt_test::to_hex(hex("0000F74B 1800 1800 0300") + Bytes(22, 0)));
    write_header(Header{Format::huge, 400, 12, 50}, h.data());
    EXPECT_EQ(kt_test::to_hex(h), kt_test::to_hex(hex("0000F748 9001 0C00 3200") + Bytes(22, 0)));
    const Header back = read_header(h.data());
    EXPECT_EQ(back.format, Format::huge);
    EXPECT_EQ(back.width, 400);
    EXPECT_EQ(back.height, 12);
    EXPECT_EQ(back.row_bytes, 50);
}

// The mark is four bytes, 00 00 F7 and then 4B (K) or 48 (H). The entries of two and three bytes
// check that the size is heeded before the fourth byte is looked at.
TEST(KanjiPkLayout, Mark) {
    const struct {
        const char* bytes;
        std::optional<Format> format;
    } cases[] = {
        {"0000F74B", Format::normal}, {"0000F748", Format::huge},
        {"0000F74C", std::nullopt},   // another letter
        {"0000F76B", std::nullopt},   // a lower-case k
        {"0100F74B", std::nullopt},   {"0001F74B", std::nullopt},
        {"F759", std::nullopt},       // a PK file of TeX begins F7 59
        {"0000F7", std::nullopt},     // too short
    };
    for (const auto& c : cases) {
        const Bytes b = hex(c.bytes);
        EXPECT_EQ(kpk_mark(b.data(), b.size()), c.format) << c.bytes;
    }
}

// A normal entry is 3 bytes with the high byte first: bit 23 is raw, bit 22 first_black, and the
// other 22 bits the offset. The sample 0x5B9A is 23450 = 32 + 3 * 7806, the end of the header and
// directory.
TEST(KanjiPkLayout, Entries) {
    const struct {
        NormalEntry entry;
        const char* bytes;
    } normal[] = {
        {{0x5B9A, false, false}, "005B9A"},  // the first packet of 7806 glyphs of 24 by 24
        {{0x5B9A, false, true}, "405B9A"},
        {{0x5B9A, true, false}, "805B9A"},
        {{0x3FFFFF, false, false}, "3FFFFF"},  // the last offset below 2 to the 22nd
    };
    for (const auto& c : normal) {
        Bytes b(3);
        put_normal_entry(b.data(), c.entry);
        EXPECT_EQ(kt_test::to_hex(b), kt_test::to_hex(hex(c.bytes)));
        const NormalEntry back = get_normal_entry(b.data());
        EXPECT_EQ(back.offset, c.entry.offset);
        EXPECT_EQ(back.raw, c.entry.raw);
        EXPECT_EQ(back.first_black, c.entry.first_black);
    }
    // Huge entries hold the flags and then the offset with its low byte first, unlike normal ones.
    // 39067 is 0x989B, hence 9b 98; it equals 32 + 5 * 7807, one entry more than the glyphs, for
    // the end of the last packet.
    Bytes b(5);
    put_huge_entry(b.data(), HugeEntry{0x4C, 39067});
    EXPECT_EQ(kt_test::to_hex(b), "4c 9b 98 00 00");
    // Four different bytes with the top bit set, so that a swapped byte, a lost high half or a
    // sign extension would change the offset read back.
    put_huge_entry(b.data(), HugeEntry{0x0C, 0x89ABCDEF});
    EXPECT_EQ(get_huge_entry(b.data()).offset, 0x89ABCDEFu);
    EXPECT_EQ(get_huge_entry(b.data()).flags, 0x0C);
}

// The low four bits are looked at first: 15 is raw and 14 is bitmap, whatever the upper bits.
// Otherwise 0x40 selects expanded, where those bits are the dyn_f, and without it the packet is
// runs, where 0x80 gives the first colour.
TEST(KanjiPkLayout, PacketForms) {
    const struct {
        std::uint8_t flags;
        Coding coding;
        int dyn_f;
        bool first_black;
    } cases[] = {
        {0x0C, Coding::runs, 12, false}, {0x8C, Coding::runs, 12, true},
        {0x4C, Coding::expanded, 12, false}, {0xCC, Coding::expanded, 12, false},
        {0x0F, Coding::raw, 12, false}, {0xCF, Coding::raw, 12, false},  // kind 15 first
        {0x0E, Coding::bitmap, 12, false}, {0x4E, Coding::bitmap, 12, false},
        {0x48, Coding::expanded, 8, false},  // another dyn_f
        {0x88, Coding::runs, 12, true},      // run-length packets always use dyn_f 12
    };
    for (const auto& c : cases) {
        const PacketForm f = packet_form(c.flags);
        EXPECT_EQ(f.coding, c.coding) << int{c.flags};
        // Raw and bitmap packets hold plain pixels, so their dyn_f is left unchecked.
        if (c.coding != Coding::raw && c.coding != Coding::bitmap) {
            EXPECT_EQ(f.dyn_f, c.dyn_f) << int{c.flags};
        }
        EXPECT_EQ(f.first_black, c.first_black) << int{c.flags};
    }
    EXPECT_EQ(packet_form(NormalEntry{0, true, true}).coding, Coding::raw);  // both flags: raw
    EXPECT_EQ(packet_form(NormalEntry{0, false, true}).first_black, true);
}

}  // namespace
