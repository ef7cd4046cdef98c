// The batch reader of talmer on text in memory: the line patterns, echo
// text, gs lines and blocks.
#include <gtest/gtest.h>

#include "batch_reader.h"

namespace {

using talmer::BatchReader;

TEST(TalmerBatchReader, Patterns) {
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
        talmer::ScanItems items;
        EXPECT_EQ(talmer::scan(r.text, r.pattern, items), r.count);
        EXPECT_EQ(items.numbers, r.numbers);
        EXPECT_EQ(items.words, r.words);
    }
}

TEST(TalmerBatchReader, EchoText) {
    EXPECT_EQ(talmer::echo_text("echo a b > tmp$$.ps"), "a b ");
    EXPECT_EQ(talmer::echo_text("echo 1 2 > 3 >> tmp$$.ps"), "1 2 ");  // only the text before the first ">"
    EXPECT_EQ(talmer::echo_text("echo %%!PS 100%% %x >> tmp$$.ps"), "%!PS 100% %x ");
    EXPECT_EQ(talmer::echo_text("echo  > tmp$$.ps"), " ");
    EXPECT_EQ(talmer::echo_text("echo no redirection"), "no redirection");
    EXPECT_EQ(talmer::undouble_percent("%%%"), "%%");
}

TEST(TalmerBatchReader, GsLines) {
    const std::vector<std::string> old_spelling = {"-sOUTPUTFILE="};
    const std::vector<std::string> both = {"-sOUTPUTFILE=", "-sOutputFile="};
    struct Row {
        const char* what;
        std::string line;
        bool current;
        bool ok;
        std::vector<std::string> kept;
        std::string output;
        std::int16_t width, height;
    };
    const std::vector<Row> rows = {
        {"the example", "gs -q -sOUTPUTFILE=a.pbm -g100x200 -r300 x.ps tmp$.ps", false, true, {"gs", "-q", "-r300"},
         "a.pbm", 100, 200},
        {"-- ends the options", "gs\t-q  -g1x2 -sOUTPUTFILE=o -- -r9", false, true, {"gs", "-q"}, "o", 1, 2},
        {"options after a file are not read", "gs -g1x2 -sOUTPUTFILE=o f.ps -g3x4", false, true, {"gs"}, "o", 1, 2},
        {"the last of two output files", "gs -sOUTPUTFILE=o -sOUTPUTFILE=p -g1x2", false, true, {"gs"}, "p", 1, 2},
        {"no -g", "gs -sOUTPUTFILE=o f.ps", false, false, {"gs"}, "o", 0, 0},
        {"a -g without a height", "gs -sOUTPUTFILE=o -g100 f.ps", false, false, {"gs"}, "o", 0, 0},
        {"no output file", "gs -g1x2 f.ps", false, false, {"gs"}, "", 1, 2},
        {"-sOutputFile= is an option like others", "gs -sOutputFile=o -g1x2", false, false,
         {"gs", "-sOutputFile=o"}, "", 1, 2},
        {"-sOutputFile= for current Ghostscript", "gs -sOutputFile=o -g1x2", true, true, {"gs"}, "o", 1, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        talmer::GsLine gs;
        EXPECT_EQ(talmer::parse_gs_line(r.line, r.current ? both : old_spelling, gs), r.ok);
        if (!r.ok) continue;
        EXPECT_EQ(gs.kept_words, r.kept);
        EXPECT_EQ(gs.output_file, r.output);
        EXPECT_EQ(gs.width, r.width);
        EXPECT_EQ(gs.height, r.height);
    }
}

TEST(TalmerBatchReader, Blocks) {
    const std::string text =
        "\r\n  \r\nREM Page: 2\r\nREM tmp$$.ps\r\necho a > tmp$$.ps\r\necho b >> tmp$$.ps\r\ngs -q tmp$$.ps\r\n\r\n"
        "REM Page: 3\nREM fig.ps 1 \ngs -r9 tmp$.ps\n";
    BatchReader reader(text);
    talmer::Block b;
    ASSERT_EQ(reader.next(b), BatchReader::Status::block);
    EXPECT_EQ(b.page, 2);
    EXPECT_EQ(b.header, "REM tmp$$.ps");
    EXPECT_EQ(b.echo_lines, (std::vector<std::string>{"echo a > tmp$$.ps", "echo b >> tmp$$.ps"}));
    EXPECT_EQ(b.gs_line, "gs -q tmp$$.ps");
    ASSERT_EQ(reader.next(b), BatchReader::Status::block);
    EXPECT_EQ(b.page, 3);
    EXPECT_EQ(b.header, "REM fig.ps 1 ");
    EXPECT_TRUE(b.echo_lines.empty());
    EXPECT_EQ(reader.next(b), BatchReader::Status::end);

    struct Row {
        const char* what;
        std::string text;
    };
    const std::vector<Row> incorrect = {
        {"no page line", "REM tmp$$.ps\r\necho a > tmp$$.ps\r\ngs x\r\n"},
        {"another line in the block", "REM Page: 1\r\nREM tmp$$.ps\r\nREM x\r\ngs x\r\n"},
        {"an empty line in the block", "REM Page: 1\r\nREM tmp$$.ps\r\n\r\ngs x\r\n"},
        {"the file ends before the gs line", "REM Page: 1\r\nREM tmp$$.ps\r\necho a > tmp$$.ps\r\n"},
        {"the file ends before the header line", "REM Page: 1\r\n"},
        {"gs without a space", "REM Page: 1\r\nREM tmp$$.ps\r\ngs\r\n"},
    };
    for (const Row& r : incorrect) {
        SCOPED_TRACE(r.what);
        BatchReader bad(r.text);
        EXPECT_EQ(bad.next(b), BatchReader::Status::incorrect);
    }
}

TEST(TalmerBatchReader, OutputFilePattern) {
    EXPECT_EQ(talmer::output_file_pattern("a.pbm"), "a.pbm");
    EXPECT_EQ(talmer::output_file_pattern("100%%.pbm"), "100%.pbm");
    EXPECT_EQ(talmer::output_file_pattern("p%d.pbm"), "p*.pbm");
    EXPECT_EQ(talmer::output_file_pattern("p%03d-%ld.gif"), "p*-*.gif");
    EXPECT_EQ(talmer::output_file_pattern("end%"), "end*");
}

TEST(TalmerBatchReader, DeviceOutputFiles) {
    const std::string merged =
        "userdict begin\r\n[1 2] (a.pbm) SetDeviceForTavrel\r\n[3 4] (b\\(1\\)\\\\.pbm) SetDeviceForTavrel\r\n"
        "[1 2] (a.pbm) SetDeviceForTavrel\r\n(x.pbm) SetDeviceForTavrel\r\n[5 6] (open SetDeviceForTavrel\n";
    EXPECT_EQ(talmer::device_output_files(merged), (std::vector<std::string>{"a.pbm", "b(1)\\.pbm"}));
}

}  // namespace
