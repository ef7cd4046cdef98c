// talmer keeps its merged files open across blocks (a few at a time): a
// batch file whose blocks go to 40 pages in turn, run twice, gives every
// page's files exactly what opening, appending and closing for every block
// gives: the prolog once, the blocks of the page in order, twice, and the
// batch line of the page's last block.
#include <string>

#include <gtest/gtest.h>

#include "bytes.h"
#include "cli.h"

namespace {

TEST(ManyMergedFiles, EveryPageGetsItsBlocksInOrder) {
    constexpr int kPages = 40;
    std::string batch;
    std::string expected_ps[kPages + 1];
    std::string expected_bat[kPages + 1];
    for (int i = 0; i < 3 * kPages; ++i) {
        const int page = 1 + (i * 7) % kPages;
        const std::string n = std::to_string(i);
        batch += "REM Page: " + std::to_string(page) + "\r\nREM fig.ps 1 \r\necho block " + n +
                 " > tmp$.ps\r\necho (fig.ps) run >> tmp$.ps\r\ngs -q -sOUTPUTFILE=b" + n + ".pbm -g" + n +
                 "x20 -r72 tmp$.ps\r\n\r\n";
        expected_ps[page] += "userdict begin\r\ngsave\r\n[" + n + " 20] (b" + n +
                             ".pbm) SetDeviceForTavrel\r\nblock " + n + " \r\n(fig.ps) run \r\ngrestore\r\nend\r\n";
        char ps[32];
        std::snprintf(ps, sizeof ps, "p%05d$$.ps", page);
        expected_bat[page] = std::string("gs -q -r72 -- ") + ps + "\r\n";
    }
    kt_test::TempDir dir;
    kt_test::write_text(dir / "gs_exec.bat", batch);
    kt_test::RunOptions options;
    options.cwd = dir.path();
    for (int run = 0; run < 2; ++run) {
        const kt_test::RunResult r = kt_test::run_program(kt_test::program_path("talmer"), {}, options);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
    // The prolog (its text is checked with talmer's own tests) is the same
    // for every page and comes once, before the page's blocks.
    std::string prolog;
    for (int page = 1; page <= kPages; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        char ps[32], bat[32];
        std::snprintf(ps, sizeof ps, "p%05d$$.ps", page);
        std::snprintf(bat, sizeof bat, "gs_%05d.bat", page);
        const std::string merged = kt_test::read_text(dir / ps);
        const std::string blocks = expected_ps[page] + expected_ps[page];
        ASSERT_GT(merged.size(), blocks.size());
        const std::string head = merged.substr(0, merged.size() - blocks.size());
        if (page == 1) prolog = head;
        EXPECT_EQ(head, prolog);
        EXPECT_EQ(head.rfind("userdict begin\r\n  /SetDeviceForTavrel {\r\n", 0), 0u) << head;
        const std::string tail = "  } bind def\r\nend\r\n";
        EXPECT_TRUE(head.size() > tail.size() && head.compare(head.size() - tail.size(), tail.size(), tail) == 0)
            << head;
        EXPECT_EQ(merged.substr(head.size()), blocks);
        EXPECT_EQ(kt_test::read_text(dir / bat), expected_bat[page]);
    }
}

}  // namespace
