// What talmer takes from a batch file's blocks: gs lines, output file
// patterns, the files a merged file writes and runs.
#include <gtest/gtest.h>

#include "batch_reader.h"

namespace {

// The output file and -g words are taken out of the kept words, and a line is accepted only when
// it gives both an output file and a full size. Reading stops at the first file name or at "--".
TEST(TalmerBatchReader, GsLines) {
    const std::vector<std::string> old_spelling = {"-sOUTPUTFILE="};
    // The spelling is matched by case: the last two rows hold the same line, refused with the
    // first list and accepted with this one.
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
        // For refused lines only the return value is checked; the other fields of those rows are
        // never compared.
        if (!r.ok) continue;
        EXPECT_EQ(gs.kept_words, r.kept);
        EXPECT_EQ(gs.output_file, r.output);
        EXPECT_EQ(gs.width, r.width);
        EXPECT_EQ(gs.height, r.height);
    }
}

TEST(TalmerBatchReader, OutputFilePattern) {
    EXPECT_EQ(talmer::output_file_pattern("a.pbm"), "a.pbm");
    EXPECT_EQ(talmer::output_file_pattern("100%%.pbm"), "100%.pbm");
    EXPECT_EQ(talmer::output_file_pattern("p%d.pbm"), "p*.pbm");
    // A whole conversion, with flags, width and length letter, becomes one star, while "%%" stands
    // for a plain percent sign.
    EXPECT_EQ(talmer::output_file_pattern("p%03d-%ld.gif"), "p*-*.gif");
    // A percent sign with nothing after it also becomes a star.
    EXPECT_EQ(talmer::output_file_pattern("end%"), "end*");
}

TEST(TalmerBatchReader, DeviceOutputFiles) {
    const std::string merged =
        "userdict begin\r\n[1 2] (a.pbm) SetDeviceForTavrel\r\n[3 4] (b\\(1\\)\\\\.pbm) SetDeviceForTavrel\r\n"
        "[1 2] (a.pbm) SetDeviceForTavrel\r\n(x.pbm) SetDeviceForTavrel\r\n[5 6] (open SetDeviceForTavrel\n";
    // The repeated a.pbm is listed once, and b\(1\)\\.pbm loses its escapes to give b(1)\.pbm. The
    // line without a size in brackets and the one whose parenthesis never closes yield nothing.
    EXPECT_EQ(talmer::device_output_files(merged), (std::vector<std::string>{"a.pbm", "b(1)\\.pbm"}));
}

}  // namespace
