// The printer description language: how a file is cut into entries, what each
// key word accepts and stores, the command sequence notation, and every fault
// with its message and its two position lines.
#include <gtest/gtest.h>

#include "description.h"
#include "fixtures.h"

namespace {

using kt_test::Bytes;
using kt_test::hex;
using quenby_test::dot24_with;
using quenby_test::lines;
using quenby_test::sequence_of;

// Translates a source that must be accepted without a word. The checks do not stop the test, so
// after a failure the caller still gets whatever image there is and must test its size before
// indexing into it.
Bytes translated(const std::string& source) {
    const quenby::Translation t = quenby::translate(source);
    EXPECT_TRUE(t.ok) << t.messages;
    EXPECT_EQ(t.messages, "");
    return t.image;
}

// Translates a source that must be refused, and hands back the messages for the caller to compare.
// A refusal must leave no partial image behind.
std::string refusal(const std::string& source) {
    const quenby::Translation t = quenby::translate(source);
    EXPECT_FALSE(t.ok);
    EXPECT_TRUE(t.image.empty());
    return t.messages;
}

TEST(QuenbyTranslate, TheTenLineExampleGivesItsEightyEightBytes) {
    const Bytes image = translated(quenby_test::dot24_source());
    EXPECT_EQ(image.size(), 88u);
    EXPECT_EQ(kt_test::to_hex(image), kt_test::to_hex(quenby_test::dot24_config()));
    // Line ends of LF alone read the same.
    std::string lf_only;
    for (const std::string& l : quenby_test::kDot24Lines) lf_only += l + "\n";
    EXPECT_EQ(translated(lf_only), quenby_test::dot24_config());
}

// Accepted header values and where they land: (offset, bytes expected there).
TEST(QuenbyTranslate, HeaderValues) {
    // `replacements` are entries put into the example description, `removed` are key words taken
    // out of it, and `bytes` is what the image must hold from `offset` on.
    struct Case {
        const char* what;
        std::vector<std::string> replacements;
        std::vector<std::string> removed;
        std::size_t offset;
        const char* bytes;
    };
    // Numbers lie low byte first: 300 is 0x012C, stored as 2C 01. The byte at 17 holds pins / 8 in
    // its low half and the upper_position words as bits above it: LOW_BIT 80, NON_MOVING 20 and
    // HEX_MODE 10 with 8 pins give B1. The row with a name of 16 expects a 17th byte, 52, which is
    // the R mark at offset 16: the name fills its field and nothing ends it.
    const Case cases[] = {
        {"dpi: 180", {"dpi: 180"}, {}, 27, "B4 00"},
        {"digits end the number", {"dpi:180dpi"}, {}, 27, "B4 00"},
        {"text between the key word and the colon is ignored", {"dpix: 300"}, {"dpi"}, 27, "2C 01"},
        {"the value may begin on a continuation line", {"dpi:\r\n  360"}, {}, 27, "68 01"},
        {"minimal_unit and maximal_unit", {"minimal_unit: 2", "maximal_unit: 32767"}, {}, 23, "02 00 FF 7F"},
        {"numbers of those three are kept in 16 bits", {"dpi: 40000"}, {}, 27, "40 9C"},
        {"pins: 24", {"pins: 24"}, {}, 17, "03"},
        {"pins: 8", {"pins: 8"}, {}, 17, "01"},
        {"LOW_BIT NON_MOVING", {"upper_position: LOW_BIT NON_MOVING"}, {}, 17, "A3"},
        {"LOW_BIT NON_MOVING HEX_MODE, pins 8", {"upper_position: LOW_BIT NON_MOVING HEX_MODE", "pins: 8"}, {}, 17, "B1"},
        {"LEFT_IS_LOW, pins 120", {"upper_position: LEFT_IS_LOW", "pins: 120"}, {}, 17, "CF"},
        {"LOW_BIT with LEFT_IS_HIGH combine", {"upper_position: LEFT_IS_HIGH\tLOW_BIT"}, {}, 17, "C3"},
        {"an empty value is HIGH_BIT", {"upper_position:"}, {}, 17, "03"},
        {"text after a word's name is ignored", {"upper_position: NON_MOVINGLY HEX_MODE-"}, {}, 17, "33"},
        {"words on a continuation line", {"upper_position:\r\n\tLOW_BIT\r\n HEX_MODE"}, {}, 17, "93"},
        {"constant: 255", {"constant: 255"}, {}, 20, "FF"},
        {"constant: 1", {"constant: 1"}, {}, 20, "01"},
        {"no constant stores 0", {}, {}, 20, "00"},
        {"a name keeps its trailing spaces", {"name: DOT 24 PIN  "}, {}, 0,
         "44 4F 54 20 32 34 20 50 49 4E 20 20 00 00 00 00"},
        {"a name of 16 has no zero", {"name: ABCDEFGHIJKLMNOP"}, {}, 0,
         "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 52"},
        {"names: X is name", {"names: X"}, {"name"}, 0, "58 00"},
        {"a name ends at a tab", {"name: A B\tC"}, {}, 0, "41 20 42 00"},
        {"an empty name", {"name:"}, {}, 0, "00 00 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes image = translated(dot24_with(c.replacements, c.removed));
        const Bytes want = hex(c.bytes);
        // This must stop the test, because the iterators below would run past the end of a shorter
        // image, such as the empty one of a refused description.
        ASSERT_GE(image.size(), c.offset + want.size());
        EXPECT_EQ(kt_test::to_hex(Bytes(image.begin() + static_cast<std::ptrdiff_t>(c.offset),
                                        image.begin() + static_cast<std::ptrdiff_t>(c.offset + want.size()))),
                  kt_test::to_hex(want));
    }
}

// Command sequences: the value of bit_image_mode (unless the row names
// another entry) and the chunks it becomes.
TEST(QuenbyTranslate, CommandSequences) {
    // `chunks` is the whole chain for the value, each chunk with its four leading bytes.
    struct Case {
        const char* what;
        std::string value;
        const char* chunks;
    };
    const Case cases[] = {
        {"\\ESC K", "\\ESC K", "02 00 00 00 1B 4B"},
        {"plain characters need no blanks", "AB", "02 00 00 00 41 42"},
        {"numeric escapes", "\\27 \\033 \\0 \\x1b \\X1B \\x \\xFf \\255 \\0377 \\9",
         "0A 00 00 00 1B 1B 00 1B 1B 00 FF FF FF 09"},
        {"a backslash followed by a blank", "\\ A \\\t\\", "04 00 00 00 5C 41 5C 5C"},
        {"\\SP and bytes of 0x80 and above", "\\SP \x80\xfe\x7f", "04 00 00 00 20 80 FE 7F"},
        {"a byte below 0x20 ends the sequence", "A\x0c" "B \\e", "01 00 00 00 41"},
        {"an empty value is one empty chunk", "", "00 00 00 00"},
        {"two number fields, two chunks (with constant)", "\\ESC * \\d3 \\b2M",
         "05 80 02 03 1B 2A 00 00 00  02 00 00 09 00 00"},
        {"modifier letters", "\\ESC K \\b2TDDIM x", "05 00 02 E9 1B 4B 00 00 78"},
        {"\\B2 and \\b2", "\\b2 \\B2", "02 80 00 01 00 00  02 00 00 02 00 00"},
        {"after a modifier the next item may follow at once", "\\d4T\\d5I\\x41",
         "04 80 00 84 00 00 00 00  06 00 00 45 00 00 00 00 00 41"},
        {"bytes before a field give its position", "x \\d5", "06 00 01 05 78 00 00 00 00 00"},
        {"\\d? is a chunk of its own", "A \\d? B", "01 80 00 00 41  03 80 00 06 25 75 00  01 00 00 00 42"},
        {"\\d? last leaves an empty chunk", "\\d?D", "03 80 00 16 25 75 00  00 00 00 00"},
        {"four D letters count 0 again", "\\d3DDDD \\d3DDD", "03 80 00 03 00 00 00  03 00 00 33 00 00 00"},
        {"a sequence on continuation lines, comment lines dropped",
         "\\ESC\r\n  K\r\n; \\e is no escape\r\n   ; nor here \\e\r\n\t\\x4c", "03 00 00 00 1B 4B 4C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The constant is given for all rows because a field with M is refused without one. It
        // does not show in the chunks.
        const Bytes image = translated(dot24_with({"bit_image_mode: " + c.value, "constant: 3"}));
        EXPECT_EQ(kt_test::to_hex(sequence_of(image, 0)), kt_test::to_hex(hex(c.chunks)));
    }
}

// Sequences are numbered in the order of their key words: 4 is line_feed, 5 form_feed, 6
// after_bit_image and 7 bit_row_header.
TEST(QuenbyTranslate, DefaultsAndReplacedDefaults) {
    const Bytes plain = translated(quenby_test::dot24_source());
    EXPECT_EQ(sequence_of(plain, 4), hex("02 00 00 00 0D 0A"));
    EXPECT_EQ(sequence_of(plain, 5), hex("02 00 00 00 0D 0C"));
    EXPECT_EQ(sequence_of(plain, 6), hex("00 00 00 00"));
    EXPECT_EQ(sequence_of(plain, 7), hex("00 00 00 00"));
    // An entry with an empty value still replaces the default: `form_feed:` gives one empty chunk
    // and not 0D 0C again.
    const Bytes given = translated(
        dot24_with({"line_feed: \\x0a", "form_feed:", "after_bit_image: \\x0d", "bit_row_header: \\B2I"}));
    EXPECT_EQ(sequence_of(given, 4), hex("01 00 00 00 0A"));
    EXPECT_EQ(sequence_of(given, 5), hex("00 00 00 00"));
    EXPECT_EQ(sequence_of(given, 6), hex("01 00 00 00 0D"));
    EXPECT_EQ(sequence_of(given, 7), hex("02 00 00 42 00 00"));
}

// Chunks close at 250 bytes; the closed chunks of a sequence stay below 750.
TEST(QuenbyTranslate, ChunkLimits) {
    // Gives the chain that `value` becomes as normal_mode, which is sequence 1.
    auto chunks = [](const std::string& value) {
        return sequence_of(translated(dot24_with({"normal_mode: " + value})), 1);
    };
    const Bytes of300 = chunks(std::string(300, 'a'));
    // The four leading bytes count towards the 250, so a full chunk carries 246 characters (F6).
    // The other 54 (36) make a last chunk of 58 bytes, whose second byte is 0 because nothing
    // follows it.
    ASSERT_EQ(of300.size(), 250u + 58u);
    EXPECT_EQ(Bytes(of300.begin(), of300.begin() + 4), hex("F6 80 00 00"));
    EXPECT_EQ(Bytes(of300.begin() + 250, of300.begin() + 254), hex("36 00 00 00"));

    // Full just before the end: closed, and an empty chunk ends the sequence.
    const Bytes of246 = chunks(std::string(246, 'a'));
    // 4 + 246 characters fill the first chunk to 250, which closes it with the mark that another
    // follows. The chain therefore needs 4 more bytes to end.
    ASSERT_EQ(of246.size(), 254u);
    EXPECT_EQ(Bytes(of246.begin() + 250, of246.end()), hex("00 00 00 00"));

    // A field placed into a chunk of 249 bytes brings it to 254.
    const Bytes field = chunks(std::string(245, 'a') + " \\d5 Z");
    // The fullness test comes before an item is placed, not after: at 4 + 245 = 249 the chunk is
    // still open, so the five bytes of \d5 go in whole. Its length becomes 250 (FA) with the field
    // at 245 (F5), and Z starts the next chunk.
    ASSERT_EQ(field.size(), 254u + 5u);
    EXPECT_EQ(Bytes(field.begin(), field.begin() + 4), hex("FA 80 F5 05"));
    EXPECT_EQ(Bytes(field.begin() + 254, field.end()), hex("01 00 00 00 5A"));

    // 737 characters: chunks of 250, 250 and 249; 738: the third chunk is full
    // before the end and the closed chunks reach 750.
    EXPECT_EQ(chunks(std::string(737, 'a')).size(), 749u);
    // 738 is 3 * 246, so three closed chunks reach 750, one byte more than is allowed. Here the
    // message line alone is compared; the position is checked with the longer value below.
    const std::string message = refusal(dot24_with({"normal_mode: " + std::string(738, 'a')}));
    EXPECT_EQ(message.substr(0, message.find('\n') + 1), "Invalid parameter in normal_mode!\n");
    // 1000 characters: the fault lies where the 739th would begin.
    const std::string entry = "normal_mode: " + std::string(1000, 'a');
    // 13 is the length of "normal_mode: ", and 738 characters are taken before the fault is found.
    const std::string thousand = refusal(dot24_with({entry}));
    EXPECT_EQ(thousand, "Invalid parameter in normal_mode!\n" + quenby::position_lines(entry + "\r\n", 13 + 738));
}

TEST(QuenbyTranslate, TheFileImageStaysWithinSevenThousandBytes) {
    // 952 bytes: two full chunks, one closed by its second field, the last.
    const std::string big = std::string(492, 'A') + " " + std::string(240, 'B') + " \\b2 \\b2 " + std::string(200, 'C');
    // The same value goes to seven of the eight sequences, which leaves bit_row_header to set the
    // exact size of the image.
    std::vector<std::string> seven;
    for (const char* key : {"bit_image_mode", "normal_mode", "send_bit_image", "skip_spaces", "line_feed", "form_feed",
                            "after_bit_image"}) {
        seven.push_back(std::string(key) + ": " + big);
    }
    // The parts are 250 + 250 for the A's, 4 + 240 + 2 = 246 for the B's with the first field, and
    // 4 + 2 + 200 = 206 for the second field with the C's. The closed chunks come to 746, still
    // below 750, so it is the size of the image that is tested and not the limit of one sequence.
    ASSERT_EQ(sequence_of(translated(dot24_with({seven[0]})), 0).size(), 952u);
    // 29 + 7 * 952 = 6693; a last sequence of 307 bytes (299 characters) makes 7000.
    std::vector<std::string> at_limit = seven;
    at_limit.push_back("bit_row_header: " + std::string(299, 'D'));
    // The 299 characters take 250 + 4 + 53 = 307 bytes, and an image of exactly 7000 is accepted.
    // One character more must be refused, with the size it would have had.
    EXPECT_EQ(translated(dot24_with(at_limit)).size(), 7000u);
    std::vector<std::string> over = seven;
    over.push_back("bit_row_header: " + std::string(300, 'D'));
    EXPECT_EQ(refusal(dot24_with(over)), "quenby: cannot translate the description: the cfg file would take 7001 bytes, at most 7000\n");
}

// A fault: its message, the entry up to the error position, and the line of
// that position with what stood before it blanked out.
TEST(QuenbyTranslate, FaultsWithTheirPositionLines) {
    // `source` is mostly a lone entry, and still no missing key word is reported: a fault ends the
    // translation before the presence checks. `messages` is spelled out in full, so this table
    // fixes the form of the position lines for the tests that build them with position_lines.
    struct Case {
        const char* what;
        std::string source;
        std::string messages;
    };
    // The first position line stops at the fault. The second blanks out what stood before it,
    // keeps tabs as tabs, and runs on to the end of the entry, own line ends included. Ranges are
    // not tested alike: maximal_unit is cut to 16 bits first, so 65536 becomes 0 and is invalid,
    // while pins and constant are tested uncut. Otherwise 65560 would pass as 24 pins and 65537 as
    // a constant of 1.
    const Case cases[] = {
        {"dpi: -180", "dpi: -180\r\n", "Invalid value for dpi!\ndpi: \n     -180\r\n\n"},
        {"dpi: x", "dpi: x\r\n", "Invalid value for dpi!\ndpi: \n     x\r\n\n"},
        {"tabs stay tabs in the second line", "dpi:\t\tx\r\n", "Invalid value for dpi!\ndpi:\t\t\n    \t\tx\r\n\n"},
        {"minimal_unit: 0", "minimal_unit: 0\r\n", "Invalid value for minimal_unit!\nminimal_unit: \n              0\r\n\n"},
        {"a 16-bit value of 0", "maximal_unit: 65536\r\n",
         "Invalid value for maximal_unit!\nmaximal_unit: \n              65536\r\n\n"},
        {"pins: 0", "pins: 0\r\n", "Invalid value for pins!\npins: \n      0\r\n\n"},
        {"pins: 128", "pins: 128\r\n", "pins must be less than 128!\npins: \n      128\r\n\n"},
        {"pins: 12", "pins: 12\r\n", "pins must be a multiple of 8!\npins: \n      12\r\n\n"},
        {"pins beyond 16 bits do not wrap", "pins: 65560\r\n", "pins must be less than 128!\npins: \n      65560\r\n\n"},
        {"constant: 256", "constant: 256\r\n", "constant must be less than 256!\nconstant: \n          256\r\n\n"},
        {"constant: 0", "constant: 0\r\n", "Invalid value for constant!\nconstant: \n          0\r\n\n"},
        {"constant beyond 16 bits", "constant: 65537\r\n",
         "constant must be less than 256!\nconstant: \n          65537\r\n\n"},
        {"a name of 17", "name: ABCDEFGHIJKLMNOPQ\r\n",
         "Too long name!\nname: ABCDEFGHIJKLMNOP\n                      Q\r\n\n"},
        {"upper_position: LOW", "upper_position: HIGH_BIT LOW\r\n",
         "Unknown parameter in upper_position!\nupper_position: HIGH_BIT \n                         LOW\r\n\n"},
        {"\\ESC must be followed by a blank", "bit_image_mode: \\ESC\\x4b\r\n",
         "Invalid parameter in bit_image_mode!\nbit_image_mode: \\ESC\n                    \\x4b\r\n\n"},
        {"a digit of no base: just after it", "skip_spaces: \\ESC \\x1g\r\n",
         "Invalid parameter in skip_spaces!\nskip_spaces: \\ESC \\x1g\n                      \r\n\n"},
        {"a fault on a continuation line", "bit_image_mode: \\ESC\r\n  \\e K\r\n",
         "Invalid parameter in bit_image_mode!\nbit_image_mode: \\ESC\r\n  \\e\n     K\r\n\n"},
        {"the second line runs to the end of the entry", "send_bit_image: \\q\r\n \\ESC\r\n",
         "Invalid parameter in send_bit_image!\nsend_bit_image: \\q\n                  \r\n \\ESC\r\n\n"},
        {"unknown key word", "nam: X\r\n", "Unknown key_word!\nnam\n   : X\r\n\n"},
        {"unknown key word: the run of letters and _", "bit_mode2: \\ESC\r\n",
         "Unknown key_word!\nbit_mode\n        2: \\ESC\r\n\n"},
        {"no colon: the end of the key word", "dpi 180\r\n", "key_word missing : !\ndpi\n    180\r\n\n"},
        {"no colon on any line of the entry", "pins\r\n 24\r\n", "key_word missing : !\npins\n    \r\n 24\r\n\n"},
        {"the first fault ends the reading", "dpi: 0\r\npins: 3\r\n", "Invalid value for dpi!\ndpi: \n     0\r\n\n"},
        {"an entry at the end without a line end", "dpi: x", "Invalid value for dpi!\ndpi: \n     x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refusal(c.source), c.messages);
    }
}

// Faults of the notation, all "Invalid parameter in %s!\n"; `at` is where the
// first position line ends, counted in the value.
TEST(QuenbyTranslate, SequenceFaults) {
    // `at` counts the characters of `value` that stand before the fault, backslash included.
    struct Case {
        std::string value;
        std::size_t at;
    };
    // Where the fault lies depends on what was being read. In a number or an unknown escape it is
    // just after the character that spoils it: \1a gives 3, past the a, and \x1bK gives 5, past
    // the K. After a complete name or field it is before the character that should have been a
    // blank: \ESCx gives 4 and \d3\d4 gives 3.
    const Case cases[] = {
        {"\\256", 4},  {"\\x100", 5}, {"\\0400", 5}, {"\\x1bK", 5}, {"\\n", 2},   {"\\e", 2},   {"\\\\", 2},
        {"\\08", 3},   {"\\1a", 3},   {"\\esc", 2},  {"\\D3", 2},   {"\\sp", 2},  {"\\b2x", 3}, {"\\B3", 3},
        {"\\d6", 3},   {"\\d", 2},    {"\\ESCx", 4}, {"\\SPx", 3},  {"\\Ex", 3},  {"\\ES", 3},  {"\\d?x", 3},
        {"\\x1b\x0c", 5}, {"\\ESC\x0c", 4}, {"AB \\\xff", 5}, {"\\d3\\d4", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string entry = "bit_image_mode: " + c.value + "\r\n";
        // 16 is the length of "bit_image_mode: ", which turns a place in the value into one in the
        // entry. The expected lines come from position_lines itself, so this test checks the place
        // and not the form.
        EXPECT_EQ(refusal(entry), "Invalid parameter in bit_image_mode!\n" + quenby::position_lines(entry, 16 + c.at));
    }
}

// These checks look at the description as a whole, after its entries have been read without a
// fault. Unlike a fault in an entry, one finding does not hide the next, so `messages` can have
// several lines.
TEST(QuenbyTranslate, PresenceChecks) {
    struct Case {
        const char* what;
        std::string source;
        std::string messages;
    };
    // Findings come in key word order, whatever the order in the source, with the one about
    // constant last. In the row with every message, two fields use M but constant is reported
    // once. The empty file shows which key words are required: constant, line_feed, form_feed,
    // after_bit_image and bit_row_header are not among them.
    const Case cases[] = {
        {"missing dpi and skip_spaces, in key word order", dot24_with({}, {"skip_spaces", "dpi"}),
         "dpi is not found!\nskip_spaces is not found!\n"},
        {"two form_feed entries", dot24_with({"form_feed: a", "form_feed: b"}), "Too many form_feed!\n"},
        {"three of one key word are reported once", dot24_with({"pins: 8", "pins: 16", "pins: 24"}),
         "Too many pins!\n"},
        {"an upper-case line is a comment", dot24_with({"Name: X"}, {"name"}), "name is not found!\n"},
        {"M without constant", dot24_with({"send_bit_image: \\ESC * \\d3 \\b2M"}), "constant: is not properly defined!\n"},
        {"every message, each once",
         dot24_with({"dpi: 1", "dpi: 2", "line_feed: \\d?M", "form_feed: \\b2M"}, {"name", "normal_mode"}),
         "name is not found!\nToo many dpi!\nnormal_mode is not found!\nconstant: is not properly defined!\n"},
        {"an empty file", "",
         "name is not found!\nupper_position is not found!\npins is not found!\nminimal_unit is not found!\n"
         "maximal_unit is not found!\ndpi is not found!\nbit_image_mode is not found!\nnormal_mode is not found!\n"
         "send_bit_image is not found!\nskip_spaces is not found!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refusal(c.source), c.messages);
    }
}

// An entry starts at a line whose first character is a small letter or an underscore. Lines that
// begin with a blank, and empty lines, continue it.
TEST(QuenbyEntryReader, CutsTheFileIntoEntries) {
    const std::string source =
        "; a comment line\r\n"
        "  blanks before the first entry are no entry\r\n"
        "#define X\r\n"
        "name: A\r\n"
        "\r\n"
        " ; continued comment\r\n"
        "\t\r\n"
        "Pins: 8\r\n"
        "9 lines that begin with a digit are comments\n"
        "_x: y\r\n"
        ";x\r\n"
        "dpi: 1";
    quenby::BufferSource bytes(source);
    quenby::EntryReader reader(bytes);
    std::vector<std::string> entries;
    while (auto e = reader.next()) entries.push_back(e->bytes);
    // The first entry keeps its empty line and the line with the tab, but loses the indented
    // comment between them. `Pins` starts with a capital, so it ends the entry as a comment line
    // does. The last entry is given out although no line end follows it.
    EXPECT_EQ(entries, (std::vector<std::string>{"name: A\r\n\r\n\t\r\n", "_x: y\r\n", "dpi: 1"}));
}

TEST(QuenbyEntryReader, EntriesAreAtMost6999Bytes) {
    // Blanks fill an entry up to its limit; comment lines do not count.
    const std::string head = "bit_image_mode: A";
    // The 2 leaves room for the CR and LF, which count towards the 6999.
    const std::string at_limit = head + std::string(6999 - head.size() - 2, ' ') + "\r\n";
    ASSERT_EQ(at_limit.size(), 6999u);
    const std::string comment = "  ;" + std::string(20000, 'c') + "\r\n";
    // More than 20000 bytes of comment follow an entry that is already full, and it is still
    // accepted. The blanks that fill it add nothing to the sequence, which stays the single A.
    EXPECT_EQ(sequence_of(translated(dot24_with({}, {"bit_image_mode"}) + at_limit + comment), 0), hex("01 00 00 00 41"));

    const std::string over = head + std::string(6999 - head.size() - 1, ' ') + "\r\n";
    // The example already has a bit_image_mode, but the length is found while reading, before
    // repeated key words are looked for. The message quotes the first 60 bytes of the entry: 17 of
    // `head` and 43 blanks.
    EXPECT_EQ(refusal(quenby_test::dot24_source() + over),
              "quenby: cannot translate the entry bit_image_mode: A" + std::string(43, ' ') +
                  "...: it is longer than 6999 bytes\n");
    // A long line between entries is harmless.
    EXPECT_EQ(translated("#" + std::string(100000, '#') + "\r\n" + quenby_test::dot24_source()),
              quenby_test::dot24_config());
}

// A source that never ends: `start`, then `fill` for ever. It counts what
// was taken from it.
class EndlessSource final : public quenby::ByteSource {
public:
    EndlessSource(std::string start, char fill) : start_(std::move(start)), fill_(fill) {}
    int get() override {
        // The count serves as the read position too, so it goes up on each call, also after
        // `start_` is used up.
        const std::size_t at = taken_++;
        // The cast keeps bytes of 0x80 and above from coming out negative. No end of input is ever
        // reported.
        return static_cast<unsigned char>(at < start_.size() ? start_[at] : fill_);
    }
    std::size_t taken() const { return taken_; }

private:
    std::string start_;
    char fill_;
    std::size_t taken_ = 0;
};

// Reading stops at the bound: an entry at its first byte past 6999, any
// other line past 1 MiB. So even an input that never ends is refused at once
// (a huge first line costs no more than its first bytes).
TEST(QuenbyEntryReader, AnEndlessLineIsRefusedAtItsBound) {
    const std::string dot24 = quenby_test::dot24_source();
    // Builds the refusal for a line outside the entries' own limit; 1048576 is 1 << 20.
    auto too_long_line = [](int line) {
        return "quenby: cannot translate line " + std::to_string(line) + ": it is longer than 1048576 bytes\n";
    };
    // `most_taken` is about how many bytes may be read before the refusal. It is what shows that
    // the reader stops at its bound and does not collect the line first.
    struct Case {
        const char* what;
        std::string start;
        char fill;
        std::string messages;
        std::size_t most_taken;
    };
    const std::vector<Case> cases = {
        {"an entry's first line", "name: ", 'a',
         "quenby: cannot translate the entry name: " + std::string(54, 'a') + "...: it is longer than 6999 bytes\n", 7000},
        {"a continuation line", dot24 + "bit_row_header: A\r\n ", 'B',
         "quenby: cannot translate the entry bit_row_header: A: it is longer than 6999 bytes\n", dot24.size() + 7000},
        {"zero bytes, as from /dev/zero", "", '\0', too_long_line(1), (1u << 20) + 1},
        {"a comment after the entries", dot24 + "; ", 'c', too_long_line(11), dot24.size() + (1u << 20)},
        {"a comment line of a continued entry", dot24 + "form_feed: \\x0c\r\n  ;", 'c', too_long_line(12),
         dot24.size() + 20 + (1u << 20)},
        {"blanks that might begin a comment", dot24 + "form_feed: \\x0c\r\n", ' ', too_long_line(12),
         dot24.size() + 20 + (1u << 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a source of its own, because the count is never set back.
        EndlessSource source(c.start, c.fill);
        const quenby::Translation t = quenby::translate(source);
        EXPECT_FALSE(t.ok);
        EXPECT_EQ(t.messages, c.messages);
        // The 2 allows for a little reading past the bound; the exact count is not fixed here.
        EXPECT_LE(source.taken(), c.most_taken + 2);
    }

    // A comment line of 1 MiB is still harmless; one byte more is refused.
    const std::string at_limit = "#" + std::string((1u << 20) - 1, '#');
    // The line end is not counted in the 1 MiB: the line has exactly 1 << 20 bytes before its LF.
    EXPECT_EQ(translated(at_limit + "\n" + dot24), quenby_test::dot24_config());
    EXPECT_EQ(refusal("\n" + at_limit + "#\n" + dot24), too_long_line(2));
}

// Whatever the bytes, the translator ends, and what it accepts is a file of
// the layout: every sequence a chain of chunks within the image.
TEST(QuenbyTranslate, AnyBytesEndCleanly) {
    // A fixed start value makes the rounds the same on each run, so a failure can be repeated. The
    // bytes are taken from bit 16 up because the lowest bits of such a generator repeat after
    // short periods.
    std::uint32_t state = 12345;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return static_cast<std::uint8_t>(state >> 16);
    };
    // These are mostly characters that mean something in the notation. Purely random bytes would
    // nearly always fail at the first one and leave the deeper paths untried.
    const std::string alphabet = "\\ \t\r\n;:ab_dESCPxX0123456789MTIDK?*\x0c\x80";
    for (int round = 0; round < 3000; ++round) {
        std::string source = quenby_test::dot24_source();
        const std::size_t extra = next() % 64;
        std::string entry = std::string(quenby::kKeyWords[next() % quenby::kKeyWordCount]) + ":";
        for (std::size_t i = 0; i < extra; ++i) {
            // About one byte in four is drawn from all 256 values. Either source can give a line
            // end, so one round may add several lines, not just one entry.
            entry += next() % 4 == 0 ? static_cast<char>(next()) : alphabet[next() % alphabet.size()];
        }
        // The new entry goes before or after the example, so both a fault at the start and one
        // after valid entries are tried.
        source.insert(next() % 2 ? 0 : source.size(), entry + "\r\n");
        const quenby::Translation t = quenby::translate(source);
        // A refused round shows just that the translator came to an end. A second entry for a key
        // word the example already has is refused too, so the checks below are reached mainly
        // through the optional key words.
        if (!t.ok) continue;
        ASSERT_LE(t.image.size(), quenby::kImageSize);
        // Every sequence is a chain of chunks that ends within the image.
        for (std::size_t k = 0; k < 8; ++k) EXPECT_NO_THROW(sequence_of(t.image, k)) << k;
    }
}

}  // namespace
