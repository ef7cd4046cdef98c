// The PK scanner on byte buffers and streams: what it records, where it stops.
#include <cstdio>
#include <map>

#include <gtest/gtest.h>

#include "pk_fixture.h"
#include "pk_scan.h"

namespace {

using namespace wendal_test;
using wendal::PkFileStatus;
using wendal::ScanStatus;

// Builds a PK file part by part, noting where each packet goes.
struct Builder {
    Bytes bytes = preamble();
    std::map<int, std::uint32_t> offsets;  // what the table must hold
    std::uint32_t packets = 0;
    Builder& add(const Bytes& part) {
        append(bytes, part);
        return *this;
    }
    Builder& packet(int code, const Bytes& p) {
        // Taken before the part is appended, so it is the position of the packet's flag byte. A
        // code added twice overwrites its entry, which matches the rule that the table keeps the
        // later offset.
        offsets[code] = static_cast<std::uint32_t>(bytes.size());
        ++packets;
        return add(p);
    }
};

// Writes down what the listener hears: "65@30 u250 ...".
class Recorder : public wendal::ScanListener {
public:
    void character(int code, std::uint64_t offset) override {
        heard += std::to_string(code) + "@" + std::to_string(offset) + " ";
    }
    void unexpected_code(int byte) override { heard += "u" + std::to_string(byte) + " "; }
    std::string heard;
};

// Compares all 256 slots, so a stray entry fails as surely as a missing one. A code without a
// packet must hold 0, which cannot be mistaken for an offset because the preamble comes first.
void expect_table(const wendal::CharacterTable& table, const std::map<int, std::uint32_t>& offsets) {
    for (int code = 0; code < 256; ++code) {
        const auto it = offsets.find(code);
        EXPECT_EQ(table.offsets[static_cast<std::size_t>(code)], it == offsets.end() ? 0u : it->second)
            << "code " << code;
    }
}

TEST(PkScan, SpecialsAndNoOpAnywhereChangeNothing) {
    // Special bodies full of command bytes: none may be taken for a command.
    const std::string text("\xF5\xF7\x41\x00\xF3", 5);
    Builder b;
    // The yyy value is four bytes of 0xF5, the code of post, so a scanner that stepped over too
    // few bytes would stop here. The parts take 7, 6, 4, 10, 5 and 1 bytes after a preamble of 23,
    // which puts character 65 at offset 56.
    b.add(xxx(1, text)).add(xxx(2, "two")).add(xxx(3, "")).add(xxx(4, text)).add(yyy(0xF5F5F5F5)).add(no_op());
    b.packet(65, short_packet(65, 20));
    b.add(no_op()).add(xxx(1, "between")).add(yyy(245)).add(xxx(4, "x"));
    b.packet(66, short_packet(66, 0));
    b.add(xxx(2, text)).add(no_op()).add(yyy(1)).add(post());

    Recorder heard;
    const wendal::PkScan scan = wendal::scan_pk_file(b.bytes.data(), b.bytes.size(), &heard);
    EXPECT_EQ(scan.status, PkFileStatus::scanned);
    EXPECT_EQ(scan.table.packets, 2u);
    expect_table(scan.table, b.offsets);
    EXPECT_EQ(heard.heard, "65@" + std::to_string(b.offsets[65]) + " 66@" + std::to_string(b.offsets[66]) + " ");
    EXPECT_EQ(kt_test::to_hex(Bytes(scan.values.begin(), scan.values.end())),
              "00 a0 00 00 12 34 56 78 00 08 4d 5d 00 08 4d 5e");
}

TEST(PkScan, ThePacketFormsAndTheirLengths) {
    Builder b;
    b.packet(1, short_packet(1, 0x3FF));        // flag mod 4 = 3: 3 x 256 + 255
    b.packet(2, short_packet(2, 0x100, 0x00));  // flag byte 1, all upper bits clear
    b.packet(3, extended_packet(3, 0x2FFFF));   // flag mod 4 = 2 in the extended form
    b.packet(4, extended_packet(4, 0));
    // 70000 does not fit in 16 bits: a reader that used only the low half of the four length bytes
    // would step 4464 bytes and land inside the body.
    b.packet(5, long_packet(5, 70000));
    b.packet(255, long_packet(255, 1));
    b.packet(0, short_packet(0, 2, 0xD0));
    b.packet(254, long_packet(254, 3, 0xE8));  // flag 239, the highest flag byte
    b.add(post());
    EXPECT_EQ(b.bytes[b.offsets[254]], 239);

    const wendal::PkScan scan = wendal::scan_pk_file(b.bytes.data(), b.bytes.size());
    EXPECT_EQ(scan.status, PkFileStatus::scanned);
    EXPECT_EQ(scan.table.packets, 8u);
    expect_table(scan.table, b.offsets);
    // First and last go by code and not by place in the file, where the packets begin with code 1
    // and end with 254.
    EXPECT_EQ(scan.table.first_code(), 0);
    EXPECT_EQ(scan.table.last_code(), 255);
}

TEST(PkScan, ADuplicateIsCountedAndTheLaterOffsetKept) {
    Builder b;
    b.packet(70, short_packet(70, 5));
    b.packet(71, short_packet(71, 5));
    // The first two packets take 8 bytes each, so the repeat begins at 23 + 16 = 39. The table
    // must hold 39 for code 70 and 31 for code 71, while the count is 3.
    b.packet(70, long_packet(70, 9));
    b.add(post());
    const wendal::PkScan scan = wendal::scan_pk_file(b.bytes.data(), b.bytes.size());
    EXPECT_EQ(scan.status, PkFileStatus::scanned);
    EXPECT_EQ(scan.table.packets, 3u);
    expect_table(scan.table, b.offsets);
}

TEST(PkScan, UnexpectedBytesAreReportedAndSkipped) {
    Builder b;
    // 247 is pre, which is a command at the start of the file only. Each byte is stepped over
    // alone, so the packet after these nine begins at 23 + 9 = 32.
    for (int byte = 247; byte <= 255; ++byte) b.add({static_cast<std::uint8_t>(byte)});
    b.packet(65, short_packet(65, 1));
    b.add(post());
    Recorder heard;
    const wendal::PkScan scan = wendal::scan_pk_file(b.bytes.data(), b.bytes.size(), &heard);
    EXPECT_EQ(scan.status, PkFileStatus::scanned);
    EXPECT_EQ(heard.heard, "u247 u248 u249 u250 u251 u252 u253 u254 u255 65@" + std::to_string(b.offsets[65]) + " ");
}

TEST(PkScan, NothingAfterPostIsRead) {
    Builder b;
    b.packet(65, short_packet(65, 1));
    b.add(post()).add({0x07, 0xFF});  // the start of a long packet, cut short
    const wendal::PkScan scan = wendal::scan_pk_file(b.bytes.data(), b.bytes.size());
    EXPECT_EQ(scan.status, PkFileStatus::scanned);
    expect_table(scan.table, b.offsets);
}

// One input with the point where its scan must end. Rows whose status is not commands carry post
// and 0 as fillers in `end` and `code`, which are then not compared.
struct EndCase {
    const char* what;
    Bytes bytes;
    PkFileStatus status;
    ScanStatus end;    // when status is commands
    // The code of the packet in which the scan stopped, or 0 when it stopped outside a packet or
    // before the code was read in full.
    std::int64_t code;
    // Counts a packet from its first byte on: one cut off inside its length, and one refused for
    // its code, are counted too.
    std::uint32_t packets;
    // A character is heard once its code is accepted, before its body is known to be complete: a
    // packet cut in its body is heard, code 256 is not.
    std::string heard;
};

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) append(b, p);
    return b;
}

// `drop` must not exceed the size, because the unsigned difference would wrap. The parameter is a
// copy, so `pre` can be cut for one row and still serve the others.
Bytes cut(Bytes b, std::size_t drop) {
    b.resize(b.size() - drop);
    return b;
}

TEST(PkScan, WhereTheScanStops) {
    const Bytes pre = preamble("c");  // 20 bytes: the first packet goes to offset 20
    // Once F7 59 has been read, a file that is too short counts as truncated_preamble and no
    // longer as not_pk. In the row of the huge length, FF FF FF FF asks for 4294967295 bytes where
    // one is left; this must end as truncated and not wrap around to a small step.
    const EndCase cases[] = {
        {"an empty file", {}, PkFileStatus::not_pk, ScanStatus::post, 0, 0, ""},
        {"a kanji PK file", cat({kt_test::hex("00 00 f7 4b 10 00 10 00 02 00"), Bytes(22, 0)}), PkFileStatus::not_pk,
         ScanStatus::post, 0, 0, ""},
        {"pre and a wrong identification byte", kt_test::hex("f7 3f 00"), PkFileStatus::not_pk, ScanStatus::post, 0,
         0, ""},
        {"the mark alone", kt_test::hex("f7 59"), PkFileStatus::truncated_preamble, ScanStatus::post, 0, 0, ""},
        {"the comment cut short", kt_test::hex("f7 59 05 41 42"), PkFileStatus::truncated_preamble,
         ScanStatus::post, 0, 0, ""},
        {"ds to vppp cut short", cut(pre, 1), PkFileStatus::truncated_preamble, ScanStatus::post, 0, 0, ""},
        {"no character at all", cat({pre, xxx(1, "s"), post()}), PkFileStatus::scanned, ScanStatus::post, 0, 0, ""},
        {"the end where a command is expected", pre, PkFileStatus::commands, ScanStatus::no_post, 0, 0, ""},
        {"the end after a packet", cat({pre, short_packet(65, 4)}), PkFileStatus::commands, ScanStatus::no_post, 0,
         1, "65@20 "},
        {"the end inside a packet", cut(cat({pre, short_packet(65, 4)}), 1), PkFileStatus::commands,
         ScanStatus::truncated, 65, 1, "65@20 "},
        {"the end inside a packet's length", kt_test::hex("f7 59 00" + std::string(32, '0') + " 07 00 00"),
         PkFileStatus::commands, ScanStatus::truncated, 0, 1, ""},
        {"the end inside a long form's code", cut(cat({pre, long_packet(65, 0)}), 1), PkFileStatus::commands,
         ScanStatus::truncated, 0, 1, ""},
        {"the end inside an xxx4 length", cat({pre, kt_test::hex("f3 00 00")}), PkFileStatus::commands,
         ScanStatus::truncated, 0, 0, ""},
        {"the end inside a special", cut(cat({pre, xxx(2, "text")}), 1), PkFileStatus::commands,
         ScanStatus::truncated, 0, 0, ""},
        {"the end inside yyy", cut(cat({pre, yyy(1)}), 1), PkFileStatus::commands, ScanStatus::truncated, 0, 0, ""},
        {"a huge packet length", cat({pre, kt_test::hex("07 ff ff ff ff 00 00 00 41 00")}), PkFileStatus::commands,
         ScanStatus::truncated, 65, 1, "65@20 "},
        {"code 256", cat({pre, short_packet(1, 0), long_packet(256, 0), post()}), PkFileStatus::commands,
         ScanStatus::large_code, 256, 2, "1@20 "},
        {"the largest code", cat({pre, long_packet(0x7FFFFFFF, 0), post()}), PkFileStatus::commands,
         ScanStatus::large_code, 0x7FFFFFFF, 1, ""},
        {"a negative code", cat({pre, long_packet(-1, 0), post()}), PkFileStatus::commands,
         ScanStatus::negative_code, -1, 1, ""},
        {"the most negative code", cat({pre, long_packet(-2147483648LL, 0), post()}), PkFileStatus::commands,
         ScanStatus::negative_code, -2147483648LL, 1, ""},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder heard;
        const wendal::PkScan scan = wendal::scan_pk_file(c.bytes.data(), c.bytes.size(), &heard);
        EXPECT_EQ(scan.status, c.status);
        if (c.status == PkFileStatus::commands) {
            EXPECT_EQ(scan.end.status, c.end);
            EXPECT_EQ(scan.end.code, c.code);
        }
        EXPECT_EQ(scan.table.packets, c.packets);
        EXPECT_EQ(heard.heard, c.heard);
    }
}

TEST(PkScan, OffsetsMustFitIn24Bits) {
    // A long packet whose body ends so that the next packet begins at 2^24 - 1
    // (accepted), and one where it begins at 2^24 (refused).
    for (const std::uint64_t at : {wendal::kOffsetLimit - 1, wendal::kOffsetLimit}) {
        SCOPED_TRACE(at);
        Builder b;
        // 9 is the long form's flag byte, four length bytes and four code bytes. For 2^24 the body
        // is 16777216 - 23 - 9 = 16777184 bytes.
        const std::size_t body = static_cast<std::size_t>(at - b.bytes.size() - 9);
        b.packet(1, long_packet(1, body));
        ASSERT_EQ(b.bytes.size(), at);
        b.packet(2, short_packet(2, 0));
        b.add(post());
        const wendal::PkScan scan = wendal::scan_pk_file(b.bytes.data(), b.bytes.size());
        if (at < wendal::kOffsetLimit) {
            EXPECT_EQ(scan.status, PkFileStatus::scanned);
            expect_table(scan.table, b.offsets);
        } else {
            ASSERT_EQ(scan.status, PkFileStatus::commands);
            EXPECT_EQ(scan.end.status, ScanStatus::offset_too_large);
            EXPECT_EQ(scan.end.code, 2);
            EXPECT_EQ(scan.end.offset, at);
            EXPECT_EQ(scan.table.offsets[2], 0u);
        }
    }
}

TEST(PkScan, AStreamReadsLikeABuffer) {
    // Long enough that packets, lengths and specials cross the stream's
    // buffer boundaries.
    Builder b;
    for (int n = 0; n < 3000; ++n) {
        if (n % 7 == 0) b.add(xxx(n % 4 + 1, std::string(static_cast<std::size_t>(n % 50), 's')));
        // 37 is odd, so any 256 packets in a row have 256 different codes. Among 3000 packets each
        // code occurs 11 or 12 times, and the table must keep the last offset.
        const int code = (n * 37) % 256;
        // The bodies run through 0 to 299 bytes, ten times over, so the short form needs its flag
        // bits as well for those above 255.
        const std::size_t body = static_cast<std::size_t>((n * 53) % 300);
        b.packet(code, n % 3 == 0 ? short_packet(code, body) : n % 3 == 1 ? extended_packet(code, body)
                                                                          : long_packet(code, body));
    }
    b.add(post());
    ASSERT_GT(b.bytes.size(), 3u * 65536);

    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(std::fwrite(b.bytes.data(), 1, b.bytes.size(), stream), b.bytes.size());
    // C allows no read straight after a write on the same stream without a flush or a
    // repositioning; this also puts the scan at the first byte.
    std::rewind(stream);
    wendal::PkInput in(stream);
    const wendal::PkScan from_stream = wendal::scan_pk_file(in);
    std::fclose(stream);

    const wendal::PkScan from_buffer = wendal::scan_pk_file(b.bytes.data(), b.bytes.size());
    EXPECT_EQ(from_stream.status, PkFileStatus::scanned);
    EXPECT_EQ(from_buffer.status, PkFileStatus::scanned);
    EXPECT_EQ(from_stream.table.packets, 3000u);
    EXPECT_EQ(from_buffer.table.packets, 3000u);
    expect_table(from_stream.table, b.offsets);
    expect_table(from_buffer.table, b.offsets);
}

}  // namespace
