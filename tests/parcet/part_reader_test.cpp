// The readers of parcet on text in memory: pieces, run lines, what echo can
// carry, and the search for earlier blocks of a part in gs_exec.bat.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "batchfile/format.h"
#include "part_reader.h"
#include "words.h"

namespace {

using parcet::Carry;
using parcet_test::nine_letter_words;

TEST(ParcetPartReader, CutPieces) {
    const std::string words = nine_letter_words(15);
    ASSERT_EQ(words.size(), 149u);
    struct Row {
        const char* what;
        std::string text;
        std::vector<std::string> pieces;
    };
    const std::vector<Row> rows = {
        {"a space is kept, the line end closes the piece", "a b\n", {"a b"}},
        {"CR LF is one line end", "a b\r\nc\r\n", {"a b", "c"}},
        {"a CR alone ends a line as well", "a\rb\n", {"a", "b"}},
        // A space ends a piece only once 60 characters are in it, and is dropped.
        {"149 characters give 69, 69 and 9", words + "\n",
         {words.substr(0, 69), words.substr(70, 69), words.substr(140, 9)}},
        {"a tab ends a long piece too", std::string(60, 'x') + "\ty", {std::string(60, 'x'), "y"}},
        {"a long word is never cut", std::string(300, 'w') + " z", {std::string(300, 'w'), "z"}},
        {"an empty line is an empty piece", "a\n\nb\n", {"a", "", "b"}},
        {"a last line without a line end", "a\nlast", {"a", "last"}},
        {"an empty file has no piece", "", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(parcet::cut_pieces(r.text), r.pieces);
    }
}

TEST(ParcetPartReader, SplitLines) {
    EXPECT_EQ(parcet::split_lines("a\r\nb\nc\rd"), (std::vector<std::string_view>{"a", "b", "c", "d"}));
    EXPECT_EQ(parcet::split_lines("a\n\n"), (std::vector<std::string_view>{"a", ""}));
    EXPECT_TRUE(parcet::split_lines("").empty());
}

TEST(ParcetPartReader, RunLineName) {
    struct Row {
        std::string line;
        bool run;
        std::string name;
    };
    const std::vector<Row> rows = {
        {"(fig.ps) run", true, "fig.ps"},
        {"(a)b) run", true, "a"},  // up to the first ")"
        {"() run", true, ""},
        {"(fig.ps) run ", false, ""},
        {" (fig.ps) run", false, ""},
        {"(fig.ps) runs", false, ""},
        {") run", false, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        std::string name = "?";
        EXPECT_EQ(parcet::run_line_name(r.line, name), r.run);
        EXPECT_EQ(name, r.name);
    }
}

TEST(ParcetPartReader, WhatEchoCanCarry) {
    struct Row {
        std::string piece;
        Carry carry;
    };
    const std::vector<Row> rows = {
        {"%!PS", Carry::ok},       {"/a 1 def", Carry::ok},     {"online", Carry::ok},
        {"on off", Carry::ok},     {"a /? b", Carry::ok},       {"", Carry::blank},
        {"  \t ", Carry::blank},   {"a > b", Carry::redirection}, {"<<", Carry::redirection},
        {"a|b", Carry::redirection}, {"on", Carry::echo_switch}, {"  OFF ", Carry::echo_switch},
        {"oN", Carry::echo_switch}, {"/?", Carry::echo_switch}, {" /?x", Carry::echo_switch},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.piece);
        EXPECT_EQ(parcet::check_piece(r.piece), r.carry);
    }
    EXPECT_TRUE(parcet::fits_batch_line("-sOUTPUTFILE=a%d.pbm"));
    EXPECT_FALSE(parcet::fits_batch_line("a>b"));
    EXPECT_FALSE(parcet::fits_batch_line("1\r\ndel x"));
}

TEST(ParcetPartReader, SearchBlocks) {
    const std::vector<std::string> stored = {"echo (fig.ps) run > tmp$.ps", "gs -q tmp$.ps"};
    const std::string same =
        "REM Page: 1\r\nREM fig.ps \r\necho (fig.ps) run > tmp$.ps\r\ngs -q tmp$.ps\r\n\r\n";
    const std::string other =
        "REM Page: 1\r\nREM fig.ps \r\necho (fig.ps) run > tmp$.ps\r\ngs -r9 tmp$.ps\r\n\r\n";
    const std::string longer_name =
        "REM Page: 1\r\nREM fig.ps2 \r\necho (fig.ps) run > tmp$.ps\r\ngs -q tmp$.ps\r\n\r\n";
    struct Row {
        const char* what;
        std::string batch;
        bool same;
        int differing;
    };
    const std::vector<Row> rows = {
        {"empty batch file", "", false, 0},
        {"the same block", same, true, 0},
        {"the same block, LF line ends", "REM fig.ps 2 \necho (fig.ps) run > tmp$.ps\ngs -q tmp$.ps\n", true, 0},
        {"another gs line", other, false, 1},
        {"two differing blocks, then the same", other + other + same, true, 2},
        {"a name that begins with the part name is another", longer_name, false, 0},
        {"the file ends inside the block", "REM fig.ps \r\necho (fig.ps) run > tmp$.ps", false, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const parcet::BlockSearch s = parcet::search_blocks(r.batch, "fig.ps", stored);
        EXPECT_EQ(s.same_block, r.same);
        EXPECT_EQ(s.differing, r.differing);
    }
}

// Pieces cut to fit their echo line: at the last white space of a piece
// that would grow too long ("%" counting twice), never inside a word.
TEST(ParcetPartReader, CutPiecesToFit) {
    struct Row {
        const char* what;
        std::string text;
        std::size_t room;
        bool fits;
        std::vector<std::string> pieces;
    };
    const std::vector<Row> rows = {
        {"short pieces are as before", "a b\nc\n", 10, true, {"a b", "c"}},
        {"a full piece ends at a blank", "aa bb cc dd\n", 8, true, {"aa bb cc", "dd"}},
        {"cut at the last blank", "aa bb ccc dd\n", 8, true, {"aa bb", "ccc dd"}},
        {"a tab is white space too", "aaaa\tbbbb\n", 6, true, {"aaaa", "bbbb"}},
        {"exactly the room", "abcdef\n", 6, true, {"abcdef"}},
        {"a word longer than the room", "abcdefg\n", 6, false, {}},
        {"a word too long after a cut", "ab cdefghi\n", 6, false, {"ab"}},
        {"% counts twice", "%%% x\n", 6, true, {"%%%", "x"}},
        {"% counts twice, no blank", "%%%%\n", 6, false, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<std::string> pieces;
        EXPECT_EQ(parcet::cut_pieces(r.text, r.room, pieces), r.fits);
        EXPECT_EQ(pieces, r.pieces);
    }
}

TEST(ParcetPartReader, RefusedBytesAndTheirLines) {
    std::string refused;
    for (int b = 0; b < 256; ++b)
        if (parcet::is_refused_byte(static_cast<unsigned char>(b))) refused += static_cast<char>(b);
    std::string expected;
    for (int b = 0; b < 32; ++b)
        if (!(b >= 8 && b <= 13)) expected += static_cast<char>(b);
    EXPECT_EQ(refused, expected);  // 00-07, 0e-1f: escape too

    // CR LF, LF and a CR alone each end one line.
    const std::string text = "a\r\nb\nc\rd\r\n\x1a";
    std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    ASSERT_NE(file, nullptr);
    parcet::PartFile part(file);
    std::string lines;
    char c = 0;
    parcet::PartFile::Next next;
    while ((next = part.next(c)) == parcet::PartFile::Next::byte)
        if (c != '\r' && c != '\n') lines += c + std::to_string(part.line());
    EXPECT_EQ(lines, "a1b2c3d4");
    EXPECT_EQ(next, parcet::PartFile::Next::refused);
    EXPECT_EQ(c, '\x1a');
    EXPECT_EQ(part.line(), 5);
    std::fclose(file);
}

TEST(ParcetPartReader, PartFileNames) {
    using parcet::NameProblem;
    struct Row {
        std::string name;
        NameProblem problem;
    };
    const std::vector<Row> rows = {
        {"tmp$$.ps", NameProblem::none},   {"tmp$.ps", NameProblem::none},    {"fig1.ps", NameProblem::none},
        {"a.eps", NameProblem::none},      {"sub/fig.ps", NameProblem::none}, {"console.ps", NameProblem::none},
        {"com0", NameProblem::none},       {"lpt10.ps", NameProblem::none},   {"batch.ps", NameProblem::none},
        {"x.ba", NameProblem::none},       {"gs.bat", NameProblem::runs},     {"GS.Exe", NameProblem::runs},
        {"x.com", NameProblem::runs},      {"x.bath", NameProblem::runs},     {"x.ps.bat", NameProblem::runs},
        {".bat", NameProblem::runs},       {"con", NameProblem::device},      {"CON.PS", NameProblem::device},
        {"nul.ps", NameProblem::device},   {"sub\\aux", NameProblem::device}, {"com1", NameProblem::device},
        {"LPT9.txt", NameProblem::device}, {"clock$", NameProblem::device},   {"con ", NameProblem::device},
        {"gs_exec.bat", NameProblem::batch_file}, {"GS_EXEC.BAT", NameProblem::batch_file},
        {"a/b/Gs_Exec.bAt", NameProblem::batch_file}, {"gs_exec.bat.x", NameProblem::batch_file},
        {"C:\\AUTOEXEC.BAT", NameProblem::drive}, {"a:x.ps", NameProblem::drive}, {"con:", NameProblem::drive},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(parcet::check_part_file_name(r.name), r.problem);
    }
}

// A line of gs_exec.bat known only by its beginning matches no stored line.
TEST(ParcetPartReader, SearchWithLinesCutShort) {
    const std::vector<std::string> stored = {"echo (fig.ps) run > tmp$.ps", "gs -q tmp$.ps"};
    parcet::BlockSearcher search("fig.ps", stored);
    search.feed("REM fig.ps ");
    search.feed("echo (fig.ps) run > tmp$.ps", false);
    search.feed("REM fig.ps 1 ");
    search.feed("echo (fig.ps) run > tmp$.ps");
    search.feed("gs -q tmp$.ps");
    search.finish();
    EXPECT_TRUE(search.same_block());
    EXPECT_EQ(search.differing(), 1);
}

}  // namespace

namespace {

using Status = parcet::InlineLines::Status;

struct Lines {
    Status status = Status::ok;
    std::string out;   // the echo lines, when ok
    long line = 0;     // refused_byte, word_too_long
    int byte = 0;      // refused_byte
    bool wrote = false;
};

// The echo lines of a part file one byte at a time, through PartFile's line
// count, PieceCutter and the checks of each piece: what InlineLines, which
// takes blocks of bytes, must give.
Lines reference_lines(std::string_view text, const std::string& name, std::size_t room) {
    parcet::PieceCutter cutter(room);
    std::vector<std::string> pieces;
    Lines r;
    bool first = true;
    auto put = [&]() {
        for (const std::string& piece : pieces) {
            switch (parcet::check_piece(piece)) {
                case parcet::Carry::blank: continue;
                case parcet::Carry::redirection: return Status::redirection;
                case parcet::Carry::echo_switch: return Status::echo_switch;
                case parcet::Carry::ok: break;
            }
            r.out += batchfile::echo_line(piece, first, name) + "\r\n";
            first = false;
        }
        pieces.clear();
        return Status::ok;
    };
    long line = 1;
    int previous = -1;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (previous == '\n' || (previous == '\r' && c != '\n')) ++line;
        previous = c;
        if (parcet::is_refused_byte(c)) return {Status::refused_byte, {}, line, c, false};
        if (!cutter.feed(ch, pieces)) return {Status::word_too_long, {}, line, 0, false};
        if ((r.status = put()) != Status::ok) return {r.status, {}, 0, 0, false};
    }
    cutter.finish(pieces);
    if ((r.status = put()) != Status::ok) return {r.status, {}, 0, 0, false};
    r.wrote = !first;
    return r;
}

// InlineLines fed in blocks of `block` bytes.
Lines block_lines(std::string_view text, const std::string& name, std::size_t room, std::size_t block) {
    parcet::InlineLines lines(name, room);
    Lines r;
    for (std::size_t at = 0; at < text.size() && r.status == Status::ok; at += block)
        r.status = lines.feed(text.data() + at, std::min(block, text.size() - at), r.out);
    if (r.status == Status::ok) r.status = lines.finish(r.out);
    if (r.status != Status::ok) r.out.clear();
    if (r.status == Status::refused_byte || r.status == Status::word_too_long) r.line = lines.line();
    if (r.status == Status::refused_byte) r.byte = lines.byte();
    if (r.status == Status::ok) r.wrote = lines.wrote();
    return r;
}

void expect_same(std::string_view text, const std::string& name, std::size_t room, std::size_t block) {
    const Lines want = reference_lines(text, name, room);
    const Lines got = block_lines(text, name, room, block);
    ASSERT_EQ(got.status, want.status) << "room " << room << ", blocks of " << block;
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.line, want.line);
    EXPECT_EQ(got.byte, want.byte);
    EXPECT_EQ(got.wrote, want.wrote);
}

// The block-wise lines equal the byte-wise ones: the texts where pieces end
// (60 characters, a line end, a full echo line, "%" counted twice), where
// the checks refuse, and texts made at random of the bytes that matter.
TEST(ParcetInlineLines, EqualTheLinesMadeByteByByte) {
    const std::string words = "abcdefghi abcdefghj abcdefghk abcdefghl abcdefghm abcdefghn abcdefgho abcdefghp";
    const std::vector<std::string> texts = {
        "",
        "a b\n",
        words + " " + words + "\n",
        std::string(59, 'x') + " " + std::string(60, 'y') + "\n",
        std::string(59, 'x') + "  \t y\r\n",
        std::string(40, '%') + " " + std::string(40, '%') + " %%\n",
        std::string(57, '%') + "\n",
        "\n\n  \t\n\f\v\r\r\n",
        "a\rb\r\nc\n\rd",
        "x\n  Off \n",
        "  /?help\n",
        "ON\n",
        "1 2 gt\n3 4 > 5\n",
        "ok\n\x1b[1m\n",
        "a\r\n\x1a",
        "/tok " + std::string(200, 'T') + " def\n",
        words + " " + std::string(100, 'w') + "\n",
        std::string(61, 'a') + " \n" + std::string(300, ' ') + "b\n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        for (const std::size_t room : {std::size_t{110}, std::size_t{62}, std::size_t{8}, std::size_t{0}})
            for (const std::size_t block : {std::size_t{1}, std::size_t{3}, std::size_t{4096}})
                expect_same(text, "tmp$$.ps", room, block);
    }
    // Texts at random from an alphabet of the bytes that matter.
    const std::string alphabet = "aaaaabcdeffnoO/?%  \t\n\r\v\f>|\x01\x1b\x7f\x08\xe3";
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        const std::size_t length = random() % 400;
        const bool long_words = i % 3 == 0;
        for (std::size_t k = 0; k < length; ++k) {
            // Long runs without blanks now and then, and few of the refused bytes.
            char c = alphabet[random() % alphabet.size()];
            if ((long_words && (c == ' ' || c == '\n')) || ((c == '\x01' || c == '\x1b') && random() % 8 != 0)) c = 'z';
            text += c;
        }
        SCOPED_TRACE(i);
        expect_same(text, i % 2 ? "tmp$$.ps" : "a%b.ps", 20 + random() % 100, 1 + random() % 64);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
