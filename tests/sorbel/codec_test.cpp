// The glyph packers and unpackers on single glyphs, without a file: the
// packed numbers, the examples of both codings, the choice of the packet,
// and decoders fed with data they must survive.
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "bytes.h"
#include "glyph_pack.h"
#include "glyph_unpack.h"
#include "reference_packer.h"

namespace {

using kt_test::Bytes;
using kt_test::hex;
using namespace sorbel;

using Nybbles = std::vector<std::uint8_t>;

Nybbles packed(std::uint32_t k) {
    NybbleBuffer out;
    write_packed_number(out, k);
    return out.nybbles();
}

Bytes join(const Nybbles& n) {
    Bytes b((n.size() + 1) / 2, 0);
    for (std::size_t i = 0; i < n.size(); ++i) b[i / 2] |= static_cast<std::uint8_t>(n[i] << (i % 2 ? 0 : 4));
    return b;
}

// Appends v (1 to 4364) as a packed number with dyn_f 12, written out by
// hand rather than by the making's writer.
void put_dyn12(Nybbles& nybbles, std::uint32_t v) {
    if (v <= 12) {
        nybbles.push_back(static_cast<std::uint8_t>(v));
    } else if (v <= 28) {
        nybbles.insert(nybbles.end(), {13, static_cast<std::uint8_t>(v - 13)});
    } else if (v <= 268) {
        nybbles.insert(nybbles.end(), {0, static_cast<std::uint8_t>((v - 13) >> 4), static_cast<std::uint8_t>((v - 13) & 15)});
    } else {  // 269 to 4364: two zeros and three digits
        const std::uint32_t digits = v - 269 + 256;
        nybbles.insert(nybbles.end(), {0, 0, static_cast<std::uint8_t>(digits >> 8),
                                       static_cast<std::uint8_t>((digits >> 4) & 15),
                                       static_cast<std::uint8_t>(digits & 15)});
    }
}

TEST(PackedNumber, DynF12BothWays) {
    const struct {
        std::uint32_t k;
        Nybbles nybbles;
    } cases[] = {
        {1, {1}},           {12, {12}},          {13, {13, 0}},  // the two-nybble range begins
        {28, {13, 15}},     {29, {0, 1, 0}},     // the first one with a zero nybble
        {300, {0, 0, 1, 1, 15}}, {4108, {0, 0, 15, 15, 15}},
        {4109, {0, 0, 0, 1, 0, 0, 0}},  // four hex digits
        {576, {0, 0, 2, 3, 3}},         // a blank 24 by 24 glyph
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.k);
        EXPECT_EQ(packed(c.k), c.nybbles);
        Nybbles with_padding = c.nybbles;
        with_padding.push_back(0);
        const Bytes data = join(with_padding);
        NybbleReader reader(data.data(), data.size(), 12, NybbleMode::runs);
        EXPECT_EQ(read_packed_number(reader), c.k);
        EXPECT_EQ(reader.position(), c.nybbles.size());
    }
}

TEST(PackedNumber, PrefixesAndOtherDynF) {
    // 14 with a repeat count, then the number; 15 in both modes.
    {
        const Bytes data = join({14, 13, 2, 7});
        NybbleReader r(data.data(), data.size(), 12, NybbleMode::runs);
        EXPECT_EQ(read_packed_number(r), 7u);
        EXPECT_EQ(r.repeat_count, 15u);
        EXPECT_EQ(r.saved_length, 15u);
    }
    {
        const Bytes data = join({14, 5, 1, 15, 2});
        NybbleReader r(data.data(), data.size(), 12, NybbleMode::expanded);
        EXPECT_EQ(read_packed_number(r), 1u);
        r.repeat_count = 0;
        EXPECT_EQ(read_packed_number(r), 2u);
        EXPECT_EQ(r.repeat_count, 5u);  // 15: the saved length again
    }
    {
        const Bytes data = join({15, 3});
        NybbleReader r(data.data(), data.size(), 12, NybbleMode::runs);
        EXPECT_EQ(read_packed_number(r), 3u);
        EXPECT_EQ(r.repeat_count, 1u);
    }
    {
        // dyn_f 8: 9 to 13 take a second nybble; large numbers start at 0.
        const Bytes data = join({8, 9, 0, 13, 15, 0, 1, 0});
        NybbleReader r(data.data(), data.size(), 8, NybbleMode::runs);
        EXPECT_EQ(read_packed_number(r), 8u);
        EXPECT_EQ(read_packed_number(r), 9u);       // (9 - 8 - 1) * 16 + 0 + 9
        EXPECT_EQ(read_packed_number(r), 88u);      // (13 - 8 - 1) * 16 + 15 + 9
        EXPECT_EQ(read_packed_number(r), 16u - 15 + 5 * 16 + 8);
    }
    {
        // The end mark after a packet with and without a pad nybble.
        Bytes data(kEndMark.begin(), kEndMark.end());
        NybbleReader r(data.data(), data.size(), 12, NybbleMode::expanded);
        EXPECT_EQ(read_packed_number(r), 15790093u);
        data.insert(data.begin(), 0x10);  // a packet whose last byte holds a pad nybble
        NybbleReader p(data.data(), data.size(), 12, NybbleMode::expanded);
        EXPECT_EQ(read_packed_number(p), 1u);
        EXPECT_GE(read_packed_number(p), 15790093u);
    }
    {
        const Bytes data = join({0, 0, 0, 0});  // the data ends inside the number
        NybbleReader r(data.data(), data.size(), 12, NybbleMode::runs);
        EXPECT_EQ(read_packed_number(r), std::nullopt);
    }
}

// One glyph through both packers and the choice in both formats, and the
// chosen packet decoded back.
struct GlyphCase {
    const char* what;
    std::int32_t width, height;
    Bytes glyph;
    Nybbles runs;             // the run-length packing
    Nybbles expanded;         // the expanded compression of the row delta
    bool normal_raw;          // the normal format stores the bitmap
    Bytes normal_packet;      // the coded packet otherwise
    std::uint8_t huge_flags;  // flag byte of the huge entry
    Bytes huge_packet;
};

Bytes repeated(std::initializer_list<std::uint8_t> row, int times) {
    Bytes b;
    for (int i = 0; i < times; ++i) b.insert(b.end(), row);
    return b;
}

const std::vector<GlyphCase>& glyph_cases() {
    static const std::vector<GlyphCase> cases = {
        {"4 by 3: rows 1100 1100 0000, a repeat count of 1", 4, 3, hex("C0 C0 00"), {2, 15, 6},
         {14, 1, 1, 15, 6}, false, hex("2F 60"), 0x8C, hex("2F 60")},
        {"blank 24 by 24: one run of 576; the expanded packet is empty", 24, 24, Bytes(72, 0), {0, 0, 2, 3, 3}, {},
         false, hex("00 23 30"), 0x4C, {}},
        {"black 24 by 24: the delta image is black in row 0 only", 24, 24, Bytes(72, 0xFF), {0, 0, 2, 3, 3},
         {14, 13, 10, 1}, false, hex("00 23 30"), 0xCC, hex("ED A1")},
        {"16 by 16, every row 01 80: a repeat count of 15", 16, 16, repeated({0x01, 0x80}, 16),
         {7, 14, 13, 2, 2, 7}, {14, 1, 8}, false, hex("7E D2 27"), 0x4C, hex("E1 80")},
        {"8 by 8 checkerboard: the run-length packing gives up after row 2", 8, 8,
         repeated({0xAA, 0x55}, 4), {}, {1, 1, 1, 1, 14, 0, 2, 10, 1}, true, {}, 0xCC, hex("11 11 E0 2A 10")},
        {"12 by 2: padding bits of the input are no pixels", 12, 2, hex("FF FF FF F0"), {13, 11}, {14, 11, 1}, false,
         hex("DB"), 0x8C, hex("DB")},
    };
    return cases;
}

TEST(GlyphPacking, TheExamplesInBothFormats) {
    for (const GlyphCase& c : glyph_cases()) {
        SCOPED_TRACE(c.what);
        const GlyphGeometry geo{c.width, c.height};
        NybbleBuffer runs, expanded;
        const std::uint32_t s = pack_runs(c.glyph.data(), geo, runs);
        if (c.runs.empty()) {
            EXPECT_GE(s, 2u * c.glyph.size());  // stopped at the limit
        } else {
            EXPECT_EQ(runs.nybbles(), c.runs);
        }
        Bytes delta = c.glyph;
        pack_expanded(delta.data(), geo, expanded);
        EXPECT_EQ(expanded.nybbles(), c.expanded);
        undo_row_delta(delta.data(), geo);
        EXPECT_EQ(delta, c.glyph);

        Bytes normal = c.glyph;
        const ChosenPacket n = choose_packet(normal.data(), geo, Format::normal, runs, expanded);
        EXPECT_EQ(n.raw, c.normal_raw);
        if (c.normal_raw) {
            EXPECT_EQ(Bytes(normal.begin(), normal.begin() + n.length), c.glyph);
        } else {
            EXPECT_EQ(kt_test::to_hex(Bytes(normal.begin(), normal.begin() + n.length)), kt_test::to_hex(c.normal_packet));
            EXPECT_EQ(n.normal_entry(0).first_black, (c.glyph[0] & 0x80) != 0);
        }
        Bytes huge = c.glyph;
        const ChosenPacket h = choose_packet(huge.data(), geo, Format::huge, runs, expanded);
        EXPECT_EQ(h.huge_flag_byte(), c.huge_flags);
        const Bytes packet(huge.begin(), huge.begin() + h.length);
        EXPECT_EQ(kt_test::to_hex(packet), kt_test::to_hex(c.huge_packet));

        // Back again, as the recovery decodes it.
        Bytes out(c.glyph.size(), 0xEE);
        Bytes data = packet;
        const PacketForm form = packet_form(c.huge_flags);
        if (form.coding == Coding::expanded) {
            data.insert(data.end(), kEndMark.begin(), kEndMark.end());
            unpack_expanded(data.data(), data.size(), geo, form.dyn_f, out.data());
        } else {
            ASSERT_EQ(form.coding, Coding::runs);
            ASSERT_EQ(unpack_runs(data.data(), data.size(), geo, 12, form.first_black, out.data()), UnpackStatus::ok);
        }
        // Coded data gives padding bits of 0.
        Bytes expect = c.glyph;
        if (c.width % 8)
            for (std::size_t i = 0; i < expect.size(); i += geo.row_bytes())
                expect[i + geo.row_bytes() - 1] &= static_cast<std::uint8_t>(0xFF << (8 - c.width % 8));
        EXPECT_EQ(kt_test::to_hex(out), kt_test::to_hex(expect));
    }
}

TEST(GlyphPacking, RepeatedRowsAndRowDelta) {
    const GlyphGeometry geo{12, 5};
    // Rows 0 to 2 equal, row 3 differs only in a padding bit, row 4 equals row 0 again.
    const Bytes glyph = hex("81 20 81 20 81 20 81 21 81 20");
    EXPECT_EQ(count_repeated_rows(glyph.data(), geo, 0), 2);
    EXPECT_EQ(count_repeated_rows(glyph.data(), geo, 2), 0);
    EXPECT_EQ(count_repeated_rows(glyph.data(), geo, 4), 0);
    Bytes delta = glyph;
    apply_row_delta(delta.data(), geo);
    EXPECT_EQ(kt_test::to_hex(delta), kt_test::to_hex(hex("81 20 00 00 00 00 00 01 00 01")));
    undo_row_delta(delta.data(), geo);
    EXPECT_EQ(delta, glyph);
    // The row differing in padding gets its own coding, and decodes to the same pixels.
    NybbleBuffer runs;
    pack_runs(glyph.data(), geo, runs);
    Bytes packet((runs.count() + 1) / 2);
    join_nybbles(runs, packet.size(), packet.data());
    Bytes out(10);
    ASSERT_EQ(unpack_runs(packet.data(), packet.size(), geo, 12, true, out.data()), UnpackStatus::ok);
    EXPECT_EQ(kt_test::to_hex(out), kt_test::to_hex(hex("81 20 81 20 81 20 81 20 81 20")));
}

TEST(GlyphPacking, RunsOf28And29Pixels) {
    // 28 white pixels then 29 black ones in a glyph of 57 by 1.
    const GlyphGeometry geo{57, 1};
    Bytes glyph(8, 0);
    for (int x = 28; x < 57; ++x) fontfile::set_pixel(glyph.data(), geo, x, 0, true);
    NybbleBuffer runs;
    pack_runs(glyph.data(), geo, runs);
    EXPECT_EQ(runs.nybbles(), (Nybbles{13, 15, 0, 1, 0}));
}

TEST(GlyphUnpacking, TheExamples) {
    {
        const GlyphGeometry geo{4, 3};
        Bytes out(3);
        const Bytes packet = hex("2F 60");
        EXPECT_EQ(unpack_runs(packet.data(), packet.size(), geo, 12, true, out.data()), UnpackStatus::ok);
        EXPECT_EQ(out, hex("C0 C0 00"));
        const Bytes too_long = hex("2F 70");  // the last run 7 instead of 6
        EXPECT_EQ(unpack_runs(too_long.data(), too_long.size(), geo, 12, true, out.data()), UnpackStatus::too_many_bits);
        const Bytes repeat_past_the_end = hex("2E 36");  // 3 repeated rows after row 0
        EXPECT_EQ(unpack_runs(repeat_past_the_end.data(), repeat_past_the_end.size(), geo, 12, true, out.data()),
                  UnpackStatus::too_many_bits);
        const Bytes short_packet = hex("2F");
        EXPECT_EQ(unpack_runs(short_packet.data(), short_packet.size(), geo, 12, true, out.data()),
                  UnpackStatus::cut_short);
    }
    {
        const GlyphGeometry geo{12, 2};
        Bytes out(4, 0xEE);
        const Bytes packet = hex("80 18 01");
        unpack_bitmap(packet.data(), packet.size(), geo, out.data());
        EXPECT_EQ(out, hex("80 10 80 10"));
        unpack_bitmap(packet.data(), 1, geo, out.data());  // bits missing from a short packet are 0
        EXPECT_EQ(out, hex("80 00 00 00"));
        const GlyphGeometry byte_wide{16, 2};
        unpack_bitmap(packet.data(), packet.size(), byte_wide, out.data());
        EXPECT_EQ(out, hex("80 18 01 00"));
    }
    {
        const GlyphGeometry geo{24, 24};
        Bytes out(72, 0xEE);
        Bytes data(kEndMark.begin(), kEndMark.end());
        unpack_expanded(data.data(), data.size(), geo, 12, out.data());
        EXPECT_EQ(out, Bytes(72, 0));  // the empty packet
        const Bytes no_mark = hex("ED A1");  // data ending without the mark completes the glyph as well
        unpack_expanded(no_mark.data(), no_mark.size(), geo, 12, out.data());
        EXPECT_EQ(out, Bytes(72, 0xFF));
    }
}

// Decoders fed with arbitrary data, at sizes with and without padding bits:
// under the sanitizers any read or write outside the buffers fails the test.
TEST(GlyphUnpacking, ArbitraryDataStaysInBounds) {
    std::mt19937 random(7);
    const GlyphGeometry sizes[] = {{1, 1}, {4, 3}, {12, 5}, {16, 16}, {37, 9}, {400, 2}};
    for (const GlyphGeometry& geo : sizes) {
        const std::size_t g = static_cast<std::size_t>(geo.size());
        for (int n = 0; n < 300; ++n) {
            Bytes data(random() % (g + 8));
            for (auto& b : data) b = static_cast<std::uint8_t>(random() % 3 == 0 ? 0 : random());
            if (n % 5 == 0)
                for (auto& b : data) b = 0xEE;  // chains of prefixes
            // The glyph between guard bytes that no decoder may touch; every
            // decoder leaves the padding bits at the end of each row clear.
            constexpr std::size_t kGuard = 16;
            const int d = (geo.width + 7) / 8;
            const std::uint8_t padding_mask = static_cast<std::uint8_t>(0xFF >> (geo.width % 8 == 0 ? 8 : geo.width % 8));
            auto check = [&](const Bytes& out, const char* decoder) {
                SCOPED_TRACE(decoder);
                for (std::size_t k = 0; k < kGuard; ++k) {
                    ASSERT_EQ(out[k], 0xA5) << "before the glyph, byte " << k;
                    ASSERT_EQ(out[kGuard + g + k], 0xA5) << "after the glyph, byte " << k;
                }
                for (int row = 0; row < geo.height; ++row)
                    ASSERT_EQ(out[kGuard + static_cast<std::size_t>(row * d + d - 1)] & padding_mask, 0) << "row " << row;
            };
            Bytes out(g + 2 * kGuard, 0xA5);
            const UnpackStatus status = unpack_runs(data.data(), data.size(), geo, 12, n % 2, out.data() + kGuard);
            EXPECT_TRUE(status == UnpackStatus::ok || status == UnpackStatus::too_many_bits ||
                        status == UnpackStatus::cut_short);
            check(out, "runs");
            out.assign(g + 2 * kGuard, 0xA5);
            unpack_expanded(data.data(), data.size(), geo, n % 14, out.data() + kGuard);
            check(out, "expanded");
            out.assign(g + 2 * kGuard, 0xA5);
            unpack_bitmap(data.data(), data.size(), geo, out.data() + kGuard);
            check(out, "bitmap");
        }
    }
}

// The run-length rule pixel by pixel on the plain nybble reader: what the
// word-at-a-time decoding must give on any data.
// `rows`, where given, is set to the rows finished.
UnpackStatus runs_pixel_by_pixel(const Bytes& data, const GlyphGeometry& geo, int dyn_f, bool black, Bytes& out,
                                 std::int32_t* rows = nullptr) {
    const std::size_t d = static_cast<std::size_t>(geo.row_bytes());
    std::fill(out.begin(), out.end(), 0);
    NybbleReader reader(data.data(), data.size(), dyn_f, NybbleMode::runs);
    std::int32_t row = 0, x = 0;
    for (;;) {
        std::uint32_t run = 0;
        if (rows != nullptr) *rows = row;
        if (!read_packed_number(reader, run)) return UnpackStatus::cut_short;
        for (std::uint64_t k = run; k > 0; --k) {
            if (row >= geo.height) return UnpackStatus::too_many_bits;
            if (black) out[static_cast<std::size_t>(row) * d + static_cast<std::size_t>(x / 8)] |= 0x80 >> (x % 8);
            if (++x < geo.width) continue;
            const std::int64_t copies = 1 + std::int64_t{reader.repeat_count};
            if (copies > geo.height - row) return UnpackStatus::too_many_bits;
            for (std::int64_t c = 1; c < copies; ++c)
                std::copy_n(out.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(row) * d),
                            static_cast<std::ptrdiff_t>(d),
                            out.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(row + c) * d));
            row += static_cast<std::int32_t>(copies);
            reader.repeat_count = 0;
            x = 0;
        }
        black = !black;
        if (row >= geo.height) return UnpackStatus::ok;
    }
}

TEST(GlyphUnpacking, RunLengthDataOfEveryDynFDecodesAsTheRuleSays) {
    // Nybbles drawn so that numbers of one, two and many nybbles, repeat
    // prefixes and chains of them come at every place of the word window,
    // on rows narrower than a word, of a word, and wider.
    // dyn_f 12, the one the making writes, has paths of its own.
    std::mt19937 random(11);
    const GlyphGeometry sizes[] = {{1, 3}, {5, 40}, {13, 20}, {63, 9}, {64, 64}, {65, 7}, {130, 5}};
    for (const GlyphGeometry& geo : sizes) {
        for (int n = 0; n < 700; ++n) {
            const int dyn_f = n % 4 == 3 ? 12 : n % 14;
            Bytes data(random() % 120);
            for (auto& b : data) {
                unsigned hi = random() % 16, lo = random() % 16;
                if (n % 3 == 0) hi = 1 + hi % 13, lo = 1 + lo % 13;  // short numbers only
                if (n % 3 == 1 && random() % 4 == 0) hi = 0;         // long numbers
                b = static_cast<std::uint8_t>(hi << 4 | lo);
            }
            Bytes expect(static_cast<std::size_t>(geo.size())), out(expect.size());
            const UnpackStatus want = runs_pixel_by_pixel(data, geo, dyn_f, n % 2, expect);
            SCOPED_TRACE(testing::Message() << geo.width << " by " << geo.height << ", dyn_f " << dyn_f
                                            << ", data " << kt_test::to_hex(data));
            ASSERT_EQ(unpack_runs(data.data(), data.size(), geo, dyn_f, n % 2, out.data()), want);
            if (want == UnpackStatus::ok) {
                ASSERT_EQ(kt_test::to_hex(out), kt_test::to_hex(expect));
            }
        }
    }
}

TEST(GlyphUnpacking, CommonRunsOfNarrowRowsDecodeAsTheRuleSays) {
    // Packets as the making writes them (dyn_f 12), of numbers of one, two
    // and three nybbles that fill the glyph, so that rows are finished by
    // any of the three numbers a lookup takes, by the last number of the
    // glyph and in its last row, with now and then a repeat count (prefix
    // 15, or 14 and a count) arriving among them and a number of five or
    // seven nybbles, over several rows; whole and cut short. Data that ends
    // early leaves the rows finished before it and nothing of the row it
    // ends in.
    std::mt19937 random(17);
    const GlyphGeometry sizes[] = {{64, 64}, {64, 1}, {64, 3}, {64, 150}, {60, 12}, {57, 9}, {41, 30}, {33, 7}, {8, 40}, {1, 9}};
    for (const GlyphGeometry& geo : sizes) {
        const std::int64_t pixels = std::int64_t{geo.width} * geo.height;
        for (int n = 0; n < 3000; ++n) {
            Nybbles nybbles;
            const auto put = [&](std::uint32_t v) { put_dyn12(nybbles, v); };
            std::int64_t left = pixels;
            const int style = n % 4;
            while (left > 0) {
                if (style >= 2 && random() % (style == 2 ? 12 : 5) == 0) {
                    if (random() % 2 == 0) {
                        nybbles.push_back(15);
                    } else {
                        nybbles.push_back(14);
                        put(1 + random() % (style == 2 ? 3 : 12));
                    }
                }
                std::uint32_t v = style == 0 ? 1 + random() % 12 : 1 + random() % 28;
                if (random() % 9 == 0) v = 29 + random() % 140;
                if (style == 3 && random() % 40 == 0) v = random() % 4 != 0 ? 269 + random() % 300 : 4109 + random() % 3000;
                v = static_cast<std::uint32_t>(std::min<std::int64_t>(v, left));
                put(v);
                left -= v;
            }
            if (n % 3 == 2) nybbles.resize(random() % (nybbles.size() + 1));
            Bytes data((nybbles.size() + 1) / 2, 0);
            for (std::size_t k = 0; k < nybbles.size(); ++k) data[k / 2] |= static_cast<std::uint8_t>(nybbles[k] << (k % 2 == 0 ? 4 : 0));
            // The glyph between guard bytes that the decoding may not touch.
            constexpr std::size_t kGuard = 16;
            Bytes expect(static_cast<std::size_t>(geo.size())), guarded(expect.size() + 2 * kGuard, 0xA5);
            std::int32_t rows = 0;
            const UnpackStatus want = runs_pixel_by_pixel(data, geo, 12, n % 2, expect, &rows);
            SCOPED_TRACE(testing::Message() << geo.width << " by " << geo.height << ", data " << kt_test::to_hex(data));
            ASSERT_EQ(unpack_runs(data.data(), data.size(), geo, 12, n % 2, guarded.data() + kGuard), want);
            ASSERT_EQ(Bytes(guarded.begin(), guarded.begin() + kGuard), Bytes(kGuard, 0xA5)) << "before the glyph";
            ASSERT_EQ(Bytes(guarded.end() - kGuard, guarded.end()), Bytes(kGuard, 0xA5)) << "after the glyph";
            const Bytes out(guarded.begin() + kGuard, guarded.end() - kGuard);
            if (want == UnpackStatus::cut_short)
                std::fill(expect.begin() + rows * geo.row_bytes(), expect.end(), 0);
            if (want != UnpackStatus::too_many_bits) {
                ASSERT_EQ(kt_test::to_hex(out), kt_test::to_hex(expect));
            }
        }
    }
}

// The expanded rule pixel by pixel on the plain nybble reader: the cursor
// moves by the gap, finishing every row it leaves, then inverts the length
// count + 1 pixels, finishing a row whose last pixel it inverts; without an
// end mark the rows still missing are copies.
void expanded_pixel_by_pixel(const Bytes& data, const GlyphGeometry& geo, int dyn_f, Bytes& out) {
    const std::size_t d = static_cast<std::size_t>(geo.row_bytes());
    const std::int64_t w = geo.width;
    Bytes running(d, 0);
    std::int32_t rows_out = 0;
    const auto finish_row = [&] {
        std::copy(running.begin(), running.end(), out.begin() + static_cast<std::ptrdiff_t>(rows_out * d));
        ++rows_out;
    };
    NybbleReader reader(data.data(), data.size(), dyn_f, NybbleMode::expanded);
    std::int64_t cursor = -1;
    while (rows_out < geo.height) {
        std::uint32_t gap = 0;
        if (!read_packed_number(reader, gap)) break;
        const std::int64_t length = std::int64_t{reader.repeat_count} + 1;
        reader.repeat_count = 0;
        cursor += gap;
        while (rows_out < geo.height && (rows_out + 1) * w <= cursor) finish_row();
        for (std::int64_t k = 0; k < length && rows_out < geo.height; ++k, ++cursor) {
            const std::int64_t x = cursor % w;
            running[static_cast<std::size_t>(x / 8)] ^= static_cast<std::uint8_t>(0x80 >> (x % 8));
            if (x == w - 1) finish_row();
        }
    }
    while (rows_out < geo.height) finish_row();
}

TEST(GlyphUnpacking, ExpandedDataOfEveryDynFDecodesAsTheRuleSays) {
    // Gaps of one, two and many nybbles after no prefix, a prefix 15 or a
    // prefix 14 and its length, with and without the end mark.
    std::mt19937 random(13);
    const GlyphGeometry sizes[] = {{1, 3}, {5, 40}, {13, 20}, {63, 9}, {64, 64}, {65, 7}, {130, 5}};
    for (const GlyphGeometry& geo : sizes) {
        for (int n = 0; n < 700; ++n) {
            const int dyn_f = n % 4 == 3 ? 12 : n % 14;
            Bytes data(random() % 120);
            for (auto& b : data) {
                unsigned hi = random() % 16, lo = random() % 16;
                if (n % 3 == 0) hi = 1 + hi % 13, lo = 1 + lo % 13;  // short numbers only
                if (n % 3 == 1 && random() % 3 == 0) hi = 14 + random() % 2;  // length prefixes
                if (n % 3 == 1 && random() % 4 == 0) lo = 0;                  // long numbers
                b = static_cast<std::uint8_t>(hi << 4 | lo);
            }
            if (n % 2 == 0) data.insert(data.end(), kEndMark.begin(), kEndMark.end());
            Bytes expect(static_cast<std::size_t>(geo.size()), 0), out(expect.size(), 0xA5);
            expanded_pixel_by_pixel(data, geo, dyn_f, expect);
            SCOPED_TRACE(testing::Message() << geo.width << " by " << geo.height << ", dyn_f " << dyn_f
                                            << ", data " << kt_test::to_hex(data));
            unpack_expanded(data.data(), data.size(), geo, dyn_f, out.data());
            ASSERT_EQ(kt_test::to_hex(out), kt_test::to_hex(expect));
        }
    }
}

TEST(GlyphUnpacking, CommonChangesOfNarrowRowsDecodeAsTheRuleSays) {
    // Packets as the making writes them (dyn_f 12): changes whose gaps pass
    // no row end, one or several (up to beyond the last row, and landing in
    // each of the last rows), of one, two, three and five nybbles, after no
    // prefix, a prefix 15 or a prefix 14 and a length of one, two or three
    // nybbles, with lengths that end within the row or cross its end; with
    // the end mark and cut short. Nothing outside the glyph is written.
    // Among them, and at the end, the rarer ones: the longer lengths and
    // gaps after a prefix, four zero nybbles (a gap past the glyph's end)
    // and the data after them, and the data ending within a number's zeros.
    const Nybbles rare[] = {{14, 0, 2, 1, 5},     {15, 0, 0, 1, 0, 0},   {14, 3, 0, 0, 1, 2, 3},
                            {14, 13, 4, 0, 2, 2}, {0, 0, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 1, 2, 3, 4, 5},
                            {0},                  {0, 0},                {0, 0, 0}};
    std::mt19937 random(29);
    const GlyphGeometry sizes[] = {{64, 64}, {64, 2}, {64, 5}, {63, 9}, {57, 12}, {33, 7}, {8, 40}, {1, 9}, {64, 90}};
    for (const GlyphGeometry& geo : sizes) {
        const std::uint32_t w = static_cast<std::uint32_t>(geo.width);
        for (int n = 0; n < 2000; ++n) {
            Nybbles nybbles;
            const auto put = [&](std::uint32_t v) { put_dyn12(nybbles, v); };
            const int changes = 1 + static_cast<int>(random() % 120);
            const Nybbles& tail = rare[random() % std::size(rare)];
            for (int c = 0; c < changes; ++c) {
                if (n % 4 == 1 && c == changes / 2) nybbles.insert(nybbles.end(), tail.begin(), tail.end());
                switch (random() % 4) {
                    case 0: break;
                    case 1: nybbles.push_back(15); break;
                    default:
                        nybbles.push_back(14);
                        put(1 + random() % (random() % 4 == 0 ? (random() % 2 == 0 ? 28 : 90) : 12));
                        break;
                }
                // A gap within the row, or past 1 to 6 row ends.
                const std::uint32_t ends = random() % 3 == 0 ? random() % 7 : 0;
                std::uint32_t gap = 1 + random() % (random() % 2 == 0 ? 12 : w + 12) + ends * w;
                if (random() % 50 == 0) gap = 269 + random() % 400;
                put(std::min<std::uint32_t>(gap, 4364));
            }
            if (n % 4 == 3) nybbles.insert(nybbles.end(), tail.begin(), tail.end());
            if (n % 3 == 2) nybbles.resize(random() % (nybbles.size() + 1));
            Bytes data((nybbles.size() + 1) / 2, 0);
            for (std::size_t k = 0; k < nybbles.size(); ++k) data[k / 2] |= static_cast<std::uint8_t>(nybbles[k] << (k % 2 == 0 ? 4 : 0));
            if (n % 3 != 2) data.insert(data.end(), kEndMark.begin(), kEndMark.end());
            constexpr std::size_t kGuard = 16;
            Bytes expect(static_cast<std::size_t>(geo.size()), 0), guarded(expect.size() + 2 * kGuard, 0xA5);
            expanded_pixel_by_pixel(data, geo, 12, expect);
            SCOPED_TRACE(testing::Message() << geo.width << " by " << geo.height << ", data " << kt_test::to_hex(data));
            unpack_expanded(data.data(), data.size(), geo, 12, guarded.data() + kGuard);
            ASSERT_EQ(Bytes(guarded.begin(), guarded.begin() + kGuard), Bytes(kGuard, 0xA5)) << "before the glyph";
            ASSERT_EQ(Bytes(guarded.end() - kGuard, guarded.end()), Bytes(kGuard, 0xA5)) << "after the glyph";
            ASSERT_EQ(kt_test::to_hex(Bytes(guarded.begin() + kGuard, guarded.end() - kGuard)), kt_test::to_hex(expect));
        }
    }
}

// The packers give exactly the nybbles of the rules, on glyphs of every
// width up to beyond two 64-pixel words, with random padding bits, rows
// repeated, long runs and noise.
TEST(GlyphPacking, NybblesFollowTheRulesPixelByPixel) {
    std::mt19937 random(7);
    NybbleBuffer runs, expanded;
    std::vector<GlyphGeometry> sizes;
    for (int w = 1; w <= 140; ++w)
        for (const int h : {1, 3, 17}) sizes.push_back({w, h});
    // Runs and gaps of 65549 pixels and more take 9 nybbles and more.
    sizes.push_back({400, 400});
    sizes.push_back({333, 211});
    // Rows of one word, as many as a glyph has: every pixel may be a transition.
    sizes.push_back({64, 400});
    sizes.push_back({61, 399});
    for (const GlyphGeometry& geo : sizes) {
        const int w = geo.width, h = geo.height;
        {
            const std::size_t d = static_cast<std::size_t>(geo.row_bytes());
            for (int kind = 0; kind < 8; ++kind) {
                Bytes glyph(static_cast<std::size_t>(geo.size()), 0);
                for (auto& b : glyph) b = static_cast<std::uint8_t>(random());
                for (int y = 0; y < h; ++y) {
                    // Rows copied from the row above, padding bits and all, or with other padding.
                    if (y > 0 && (kind == 1 || kind == 2) && random() % 2) {
                        std::copy_n(glyph.begin() + static_cast<std::ptrdiff_t>((y - 1) * d), d,
                                    glyph.begin() + static_cast<std::ptrdiff_t>(y * d));
                        if (kind == 2) glyph[y * d + d - 1] ^= static_cast<std::uint8_t>(0xFF >> (w % 8 ? w % 8 : 8));
                        continue;
                    }
                    for (int x = 0; x < w; ++x) {
                        bool ink = fontfile::pixel(glyph.data(), geo, x, y);
                        if (kind == 3) ink = (x + y) % 40 < 20;                // long runs
                        if (kind == 4) ink = random() % (w > 200 ? 30011 : 23) == 0;  // rare ink
                        if (kind == 5) ink = x >= w / 3 && x < w - 1 && y % 5; // wide bars
                        if (kind == 6) ink = false;                              // one run (padding bits set)
                        if (kind == 7) ink = y > 0 || x > 0;                     // one run after the first pixel
                        fontfile::set_pixel(glyph.data(), geo, x, y, ink);
                    }
                }
                SCOPED_TRACE(std::to_string(w) + " by " + std::to_string(h) + ", kind " + std::to_string(kind));
                kt_test::ReferencePacker reference(geo);
                const std::uint32_t s = pack_runs(glyph.data(), geo, runs);
                const Nybbles want_runs = reference.runs(glyph);
                ASSERT_EQ(s, want_runs.size());
                ASSERT_EQ(runs.nybbles(), want_runs);
                Bytes work = glyph;
                const std::uint32_t e = pack_expanded(work.data(), geo, expanded);
                const Nybbles want_expanded = reference.expanded(glyph);
                ASSERT_EQ(e, want_expanded.size());
                ASSERT_EQ(expanded.nybbles(), want_expanded);

                // The choice made without exact counts is the same packet.
                for (const Format format : {Format::normal, Format::huge}) {
                    Bytes exact = glyph, quick = glyph;
                    const ChosenPacket a = choose_packet(exact.data(), geo, format, runs, expanded, true);
                    const ChosenPacket b = choose_packet(quick.data(), geo, format, runs, expanded, false);
                    ASSERT_EQ(a.length, b.length);
                    ASSERT_EQ(a.huge_flag_byte(), b.huge_flag_byte());
                    ASSERT_EQ(a.normal_entry(0).first_black, b.normal_entry(0).first_black);
                    ASSERT_EQ(Bytes(exact.begin(), exact.begin() + a.length), Bytes(quick.begin(), quick.begin() + b.length));
                    if (a.raw) {
                        ASSERT_EQ(quick, glyph);
                    }
                }
            }
        }
    }
}

TEST(GlyphPacking, RandomGlyphsComeBack) {
    std::mt19937 random(11);
    const GlyphGeometry sizes[] = {{1, 1}, {5, 7}, {16, 16}, {36, 36}, {83, 40}};
    NybbleBuffer runs, expanded;
    for (const GlyphGeometry& geo : sizes) {
        const std::size_t g = static_cast<std::size_t>(geo.size());
        for (int n = 0; n < 200; ++n) {
            Bytes glyph(g, 0);
            const int kind = n % 4;
            for (std::int32_t y = 0; y < geo.height; ++y)
                for (std::int32_t x = 0; x < geo.width; ++x) {
                    bool ink = false;
                    if (kind == 0) ink = random() % 2;
                    if (kind == 1) ink = random() % 17 == 0;
                    if (kind == 2) ink = (x / 3 + y / 4) % 2;
                    if (kind == 3) ink = y < geo.height / 2 && x > 2;
                    fontfile::set_pixel(glyph.data(), geo, x, y, ink);
                }
            for (Format format : {Format::normal, Format::huge}) {
                Bytes work = glyph;
                const ChosenPacket p = choose_packet(work.data(), geo, format, runs, expanded);
                Bytes out(g, 0xEE);
                if (p.raw) {
                    EXPECT_EQ(p.length, g);
                    out.assign(work.begin(), work.begin() + p.length);
                } else if (p.expanded) {
                    Bytes data(work.begin(), work.begin() + p.length);
                    data.insert(data.end(), kEndMark.begin(), kEndMark.end());
                    unpack_expanded(data.data(), data.size(), geo, 12, out.data());
                } else {
                    EXPECT_LT(p.length, g);
                    ASSERT_EQ(unpack_runs(work.data(), p.length, geo, 12, p.first_black, out.data()), UnpackStatus::ok);
                }
                ASSERT_EQ(out, glyph) << geo.width << "x" << geo.height << " kind " << kind;
            }
        }
    }
}

}  // namespace
