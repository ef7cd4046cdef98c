// gs_exec.bat as the batch file library writes and reads it: blocks written
// by the writer come back from the reader with the same content, the line
// patterns, and the reader's account of where a wrong block goes wrong.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "batchfile/block_reader.h"
#include "batchfile/format.h"

namespace {

using batchfile::BlockReader;

// A stream over text in memory, for the reader.
struct TextStream {
    explicit TextStream(const std::string& text) : copy(text) {
        // fmemopen may refuse a buffer of length 0, so an empty text is read from an empty
        // temporary file. The stream works directly on the buffer of copy, which must not be
        // changed while it is open.
        file = copy.empty() ? std::tmpfile() : fmemopen(copy.data(), copy.size(), "rb");
    }
    ~TextStream() {
        // fclose must not be given a null pointer, which file is when the open failed. This body
        // runs before the members are destroyed, so the stream is closed while its buffer still
        // exists.
        if (file != nullptr) std::fclose(file);
    }
    std::string copy;
    std::FILE* file = nullptr;
};

// One complete block as read_all collects it: the two head lines, the echo lines in file order and
// the gs line that closes it.
struct ReadBlock {
    std::int16_t page = 0;
    std::string header;
    std::vector<std::string> echo_lines;
    std::string gs_line;
};

// Reads every block; the status after the last one.
BlockReader::Status read_all(BlockReader& reader, std::vector<ReadBlock>& blocks) {
    // Callers use the same vector for several readers, so the blocks of an earlier text must go
    // first.
    blocks.clear();
    for (;;) {
        batchfile::BlockHead head;
        const BlockReader::Status status = reader.begin(head);
        // Either the regular end of the file or a fault in the head of a block; the caller tells
        // them apart by the status.
        if (status != BlockReader::Status::block) return status;
        ReadBlock b{head.page, head.header, {}, {}};
        std::string line;
        BlockReader::Line kind;
        while ((kind = reader.next(line)) == BlockReader::Line::echo) b.echo_lines.push_back(line);
        // A block that breaks off is not added; blocks keeps only those before it.
        if (kind == BlockReader::Line::incorrect) return BlockReader::Status::incorrect;
        // The loop ended on a line that is neither an echo line nor incorrect, so line holds the
        // gs line.
        b.gs_line = line;
        blocks.push_back(b);
    }
}

// The patterns behave much as in sscanf: matching stops at the first mismatch and what was stored
// before it stays. "REM a b 1" gives the word a and then fails on b as a number, so the count is
// 1. The number 70000 is cut to 16 bits, 70000 - 65536 = 4464. Letters must match in case, so
// "100X200" ends after its first number.
TEST(BatchFile, Patterns) {
    struct Row {
        std::string text;
        std::string pattern;
        int count;
        std::vector<std::int16_t> numbers;
        std::vector<std::string> words;
    };
    const std::vector<Row> rows = {
        {"REM Page: 3", "REM Page: %d", 1, {3}, {}},
        {"REMPage:3", "REM Page: %d", 1, {3}, {}},  // a blank of the pattern also matches no white space
        {"REM \t Page:   -12 rest", "REM Page: %d", 1, {-12}, {}},
        {"REM Page: 70000", "REM Page: %d", 1, {4464}, {}},  // kept in 16 bits
        {"REM Page: x", "REM Page: %d", 0, {}, {}},
        {"REM Page:", "REM Page: %d", 0, {}, {}},
        {"rem Page: 1", "REM Page: %d", 0, {}, {}},
        {"REM tmp$$.ps", "REM %s %d", 1, {}, {"tmp$$.ps"}},
        {"REM fig.ps ", "REM %s %d", 1, {}, {"fig.ps"}},
        {"REM fig.ps 1 ", "REM %s %d", 2, {1}, {"fig.ps"}},
        {"REM a b 1", "REM %s %d", 1, {}, {"a"}},
        {"REM", "REM %s %d", 0, {}, {}},
        {"100x200", "%dx%d", 2, {100, 200}, {}},
        {"+100x-2", "%dx%d", 2, {100, -2}, {}},
        {"100X200", "%dx%d", 1, {100}, {}},
        {"x200", "%dx%d", 0, {}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text + " / " + r.pattern);
        // A new object for each row, so no item of an earlier row can be left in it.
        batchfile::ScanItems items;
        EXPECT_EQ(batchfile::scan(r.text, r.pattern, items), r.count);
        EXPECT_EQ(items.numbers, r.numbers);
        EXPECT_EQ(items.words, r.words);
    }
}


TEST(BatchFile, EchoText) {
    EXPECT_EQ(batchfile::echo_text("echo a b > tmp$$.ps"), "a b ");
    EXPECT_EQ(batchfile::echo_text("echo 1 2 > 3 >> tmp$$.ps"), "1 2 ");  // only the text before the first ">"
    // Pairs of percent signs become one, while the single one before x stays as it is.
    EXPECT_EQ(batchfile::echo_text("echo %%!PS 100%% %x >> tmp$$.ps"), "%!PS 100% %x ");
    // The first blank belongs to "echo ", the second is the text: an empty piece comes back as one
    // blank.
    EXPECT_EQ(batchfile::echo_text("echo  > tmp$$.ps"), " ");
    EXPECT_EQ(batchfile::echo_text("echo no redirection"), "no redirection");
    // Pairs are taken from the left: the first two signs become one and the third has no partner,
    // which leaves two.
    EXPECT_EQ(batchfile::undouble_percent("%%%"), "%%");
}


TEST(BatchFile, Blocks) {
    // The first block has CR LF line ends and blank lines around it, the second has plain LF and
    // no echo lines. Both must read alike, with the line ends removed.
    const std::string text =
        "\r\n  \r\nREM Page: 2\r\nREM tmp$$.ps\r\necho a > tmp$$.ps\r\necho b >> tmp$$.ps\r\ngs -q tmp$$.ps\r\n\r\n"
        "REM Page: 3\nREM fig.ps 1 \ngs -r9 tmp$.ps\n";
    TextStream in(text);
    BlockReader reader(in.file);
    std::vector<ReadBlock> b;
    ASSERT_EQ(read_all(reader, b), BlockReader::Status::end);
    // The accesses to b[0] and b[1] below need both blocks.
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].page, 2);
    EXPECT_EQ(b[0].header, "REM tmp$$.ps");
    EXPECT_EQ(b[0].echo_lines, (std::vector<std::string>{"echo a > tmp$$.ps", "echo b >> tmp$$.ps"}));
    EXPECT_EQ(b[0].gs_line, "gs -q tmp$$.ps");
    EXPECT_EQ(b[1].page, 3);
    // The blank at the end belongs to the header and must survive the removal of the line end.
    EXPECT_EQ(b[1].header, "REM fig.ps 1 ");
    EXPECT_TRUE(b[1].echo_lines.empty());

    struct Row {
        const char* what;
        std::string text;
        long line;
        std::string description;
    };
    const std::string block = "REM Page: 1\r\nREM tmp$$.ps\r\necho a > tmp$$.ps\r\ngs x\r\n\r\n";
    const std::vector<Row> incorrect = {
        {"no page line", "REM tmp$$.ps\r\necho a > tmp$$.ps\r\ngs x\r\n", 1,
         "line 1: a page line `REM Page: <number>' was expected"},
        {"the second block without its page line", block + "REM tmp$$.ps\r\necho b > tmp$$.ps\r\ngs y\r\n", 6,
         "line 6: a page line `REM Page: <number>' was expected"},
        {"another line in the block", "REM Page: 1\r\nREM tmp$$.ps\r\nREM x\r\ngs x\r\n", 3,
         "line 3: an echo line `echo ...' or the gs line `gs ...' was expected"},
        {"an empty line in the block", "REM Page: 1\r\nREM tmp$$.ps\r\n\r\ngs x\r\n", 3,
         "line 3: an echo line `echo ...' or the gs line `gs ...' was expected"},
        // A block the file ends in was left by a run that did not finish:
        // its first line is named.
        {"the file ends before the gs line", block + "REM Page: 1\r\nREM tmp$$.ps\r\necho a > tmp$$.ps\r\n", 6,
         "line 6: the file ends inside the block that begins here (a parcet run did not finish it; the next run cuts it off)"},
        {"the file ends before the header line", "REM Page: 1\r\n", 1, "line 1: the file ends inside the block that begins here (a parcet run did not finish it; the next run cuts it off)"},
        {"the gs line without its line end", block + "REM Page: 2\r\nREM tmp$$.ps\r\ngs -q tmp$", 6, "line 6: the file ends inside the block that begins here (a parcet run did not finish it; the next run cuts it off)"},
        {"gs without a space", "REM Page: 1\r\nREM tmp$$.ps\r\ngs\r\n", 3,
         "line 3: an echo line `echo ...' or the gs line `gs ...' was expected"},
        {"a line longer than the bound", block + "REM Page: 2\r\n" + std::string(70000, 'x'), 7,
         "line 7: the line is longer than 65536 characters"},
    };
    for (const Row& r : incorrect) {
        SCOPED_TRACE(r.what);
        TextStream bad(r.text);
        BlockReader bad_reader(bad.file);
        // Complete blocks ahead of the faulty one still count as read; the status tells only how
        // the whole file ended.
        EXPECT_EQ(read_all(bad_reader, b), BlockReader::Status::incorrect);
        EXPECT_EQ(bad_reader.problem().line, r.line);
        EXPECT_EQ(batchfile::describe(bad_reader.problem()), r.description);
    }
}

// Blocks written by the writer, read back by the reader: the same page, the
// same header, echo lines that carry each piece back (with the blank before
// the redirection), and the same arguments.
TEST(BatchFile, WrittenBlocksReadBack) {
    struct Written {
        std::string page;
        std::string name;  // empty: an inline part
        int count;
        std::vector<std::pair<std::string, std::string>> pieces;  // piece, part file
        std::vector<std::string> args;
    };
    // The rows cover percent signs in text, part names and arguments, an empty piece, two part
    // files in one block, a negative page, a count that is written and one that is left out, and a
    // block without echo lines.
    const std::vector<Written> written = {
        {"1", "", 0, {{"%!PS 100%", "tmp$$.ps"}, {"1 2 add", "tmp$$.ps"}, {"", "tmp$$.ps"}},
         {"-q", "-sOUTPUTFILE=p%03d.pbm", "-g10x20", "tmp$$.ps"}},
        {"12", "fig.ps", 0, {{"%%Title: x", "a%b.ps"}, {"(fig.ps) run", "tmp$.ps"}}, {"-r72", "a%b.ps", "tmp$.ps"}},
        {"-3", "fig.ps", 2, {}, {"tmp$.ps"}},
        {"7", "", 0, {{std::string(60, 'w'), "tmp$$.ps"}}, {"-dNOPAUSE", "tmp$$.ps"}},
    };
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    batchfile::BlockWriter writer(file);
    for (const Written& w : written) {
        writer.page(w.page);
        if (w.name.empty()) {
            writer.inline_header();
        } else {
            writer.file_header(w.name, w.count);
        }
        // Holds the part file of the piece before. A change of part asks for ">", which starts the
        // file anew, and a repeat for ">>". The pieces of one part must therefore stand together:
        // going back to an earlier part would start it again.
        std::string previous;
        for (const auto& [piece, part] : w.pieces) {
            writer.echo(piece, part != previous, part);
            previous = part;
        }
        writer.gs(w.args);
    }
    ASSERT_TRUE(writer.ok());
    // A stream that was written to must be repositioned before it is read; this also sends the
    // buffered output to the file.
    std::rewind(file);
    BlockReader reader(file);
    std::vector<ReadBlock> blocks;
    ASSERT_EQ(read_all(reader, blocks), BlockReader::Status::end);
    std::fclose(file);
    ASSERT_EQ(blocks.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(i);
        const Written& w = written[i];
        EXPECT_EQ(blocks[i].page, std::stoi(w.page));
        // The header line keeps a blank at its end, and a count of 0 is left out: "REM fig.ps "
        // against "REM fig.ps 2 ".
        EXPECT_EQ(blocks[i].header, w.name.empty() ? "REM tmp$$.ps"
                                                   : "REM " + w.name + (w.count ? " " + std::to_string(w.count) : "") + " ");
        ASSERT_EQ(blocks[i].echo_lines.size(), w.pieces.size());
        std::string previous;
        for (std::size_t k = 0; k < w.pieces.size(); ++k) {
            const std::string& line = blocks[i].echo_lines[k];
            // The blank before the redirection sign is part of what echo prints, so each piece
            // comes back one blank longer.
            EXPECT_EQ(batchfile::echo_text(line), w.pieces[k].first + " ");
            // The same rule as in the writing loop, worked out again from the table, so a wrong
            // sign is not found in the line and the name cut out behind it does not match.
            const std::string redirection = w.pieces[k].second != previous ? " > " : " >> ";
            previous = w.pieces[k].second;
            // The search runs from the end, because the redirection is the last thing on the line;
            // the rest is the part name with its percent signs doubled.
            EXPECT_EQ(batchfile::undouble_percent(line.substr(line.rfind(redirection) + redirection.size())),
                      w.pieces[k].second);
            EXPECT_LE(line.size(), batchfile::kMaxBatchLine);
        }
        // The gs line's words, "%%" undone, are the arguments.
        std::vector<std::string> words;
        const std::string gs = batchfile::undouble_percent(blocks[i].gs_line);
        // Splits at single blanks. Two blanks in a row would give an empty word and fail the
        // comparison with the arguments.
        for (std::size_t at = 0; at < gs.size();) {
            const std::size_t end = gs.find(' ', at);
            words.push_back(gs.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? gs.size() : end + 1;
        }
        // front() and begin() + 1 need at least one word.
        ASSERT_FALSE(words.empty());
        EXPECT_EQ(words.front(), "gs");
        EXPECT_EQ(std::vector<std::string>(words.begin() + 1, words.end()), w.args);
    }
}

TEST(BatchFile, LinesAndRoom) {
    EXPECT_EQ(batchfile::echo_line("%!PS 100%", true, "tmp$$.ps"), "echo %%!PS 100%% > tmp$$.ps");
    // An empty piece leaves two blanks in a row, the one after echo and the one before the
    // redirection.
    EXPECT_EQ(batchfile::echo_line("", false, "a%b"), "echo  >> a%%b");
    EXPECT_EQ(batchfile::file_header_line("fig.ps", 0), "REM fig.ps ");
    EXPECT_EQ(batchfile::file_header_line("fig.ps", 2), "REM fig.ps 2 ");
    EXPECT_EQ(batchfile::gs_line({"-q", "a%d"}), "gs -q a%%d");
    // The room of a piece makes its echo line exactly 127 characters at most.
    const std::size_t room = batchfile::echo_piece_room("tmp$$.ps");
    // "echo " and " >> " take 9 characters and the name 8, which leaves 127 - 17 = 110 for the
    // piece.
    EXPECT_EQ(batchfile::echo_line(std::string(room, 'x'), false, "tmp$$.ps").size(), 127u);
    // The name counts with its percent sign doubled, a%%b, so it takes 4 characters and not 3.
    EXPECT_EQ(batchfile::echo_piece_room("a%b"), 127u - 9 - 4);
    // A name longer than the line leaves no room; the result must be 0 and not an unsigned number
    // that wrapped around.
    EXPECT_EQ(batchfile::echo_piece_room(std::string(200, 'n')), 0u);
    EXPECT_EQ(batchfile::double_percent("%%x%"), "%%%%x%%");
    // Four characters, three of them percent signs, make 4 + 3 = 7.
    EXPECT_EQ(batchfile::doubled_length("%%x%"), 7u);
}

}  // namespace

namespace {

// The reader takes the file in large blocks: lines that cross a block's end,
// a line of the longest length allowed there, and one byte more.
TEST(BatchFile, LinesAcrossTheReadersBlocks) {
    std::string text;
    std::vector<std::string> echo;
    // Builds a little over 3 MB. The page number is kept below 30000 so that it fits the 16 bits
    // in which the reader holds it.
    for (int b = 0; text.size() < (3u << 20); ++b) {
        text += "REM Page: " + std::to_string(b % 30000) + "\r\nREM tmp$$.ps\r\n";
        for (int i = 0; i < 7; ++i) {
            // The lengths run through 0 to 299 and change from block to block, so the ends of the
            // reader's buffer fall at many different places in a line.
            echo.push_back("echo " + std::string(static_cast<std::size_t>((b * 7 + i) % 300), 'a' + i % 26) + " >> x");
            // Both kinds of line end are mixed, so a CR and its LF may also be parted by the end
            // of a buffer.
            text += echo.back() + (i % 2 ? "\r\n" : "\n");
        }
        text += "gs x\r\n\r\n";
    }
    {
        TextStream in(text);
        BlockReader reader(in.file);
        std::vector<ReadBlock> blocks;
        ASSERT_EQ(read_all(reader, blocks), BlockReader::Status::end);
        std::vector<std::string> got;
        for (const ReadBlock& b : blocks) got.insert(got.end(), b.echo_lines.begin(), b.echo_lines.end());
        // Comparing all echo lines in one list shows a lost, doubled or split line wherever it
        // happens.
        EXPECT_EQ(got, echo);
    }
    // A line of kMaxReadLine characters (its CR not counted here) that ends
    // past the first block read, and one a character longer.
    const std::string head = "REM Page: 1\r\nREM tmp$$.ps\r\n" + std::string(200000, '\n');
    for (const std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(extra);
        // "echo " takes 5 of the allowed characters; extra adds the one that goes over the limit.
        const std::string line = "echo " + std::string(batchfile::kMaxReadLine - 5 + extra, 'L');
        TextStream in(head + line + "\ngs x\n");
        BlockReader reader(in.file);
        batchfile::BlockHead block;
        ASSERT_EQ(reader.begin(block), BlockReader::Status::block);
        // The empty lines are no lines of a block.
        std::string got;
        EXPECT_EQ(reader.next(got), BlockReader::Line::incorrect);
        EXPECT_EQ(reader.problem().line, 3);
    }
    {
        const std::string line = "echo " + std::string(batchfile::kMaxReadLine - 5, 'L');
        for (const std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
            SCOPED_TRACE(extra);
            std::string blanks;
            for (int i = 0; i < 95000; ++i) blanks += " \n";
            TextStream in(blanks + "REM Page: 1\r\nREM tmp$$.ps\r\n" + line +
                          std::string(extra, 'L') + "\ngs x");
            BlockReader reader(in.file);
            batchfile::BlockHead block;
            ASSERT_EQ(reader.begin(block), BlockReader::Status::block);
            std::string got;
            if (extra == 0) {
                // A line of exactly the allowed length must come back whole.
                EXPECT_EQ(reader.next(got), BlockReader::Line::echo);
                EXPECT_EQ(got, line);
                // The gs line without its line end is a torn block.
                EXPECT_EQ(reader.next(got), BlockReader::Line::incorrect);
                EXPECT_EQ(reader.problem().expected, batchfile::Expected::torn_block);
                // A torn block is reported at its page line, not at the line where the file ends.
                EXPECT_EQ(reader.problem().line, 95001);
            } else {
                EXPECT_EQ(reader.next(got), BlockReader::Line::incorrect);
                EXPECT_EQ(reader.problem().expected, batchfile::Expected::shorter_line);
                // A line that is too long is reported at its own number, unlike a torn block.
                EXPECT_EQ(reader.problem().line, 95003);
            }
        }
    }
}

}  // namespace
