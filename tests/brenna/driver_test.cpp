// brenna's page driver as a user meets it: page files that appear only when
// whole and only for pages with rows, files of other runs kept as they were,
// questions at the terminal and none without one, the names of -o, standard
// output, the header hint, BigTIFF, and TIFF strips without EOLs.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "bytes.h"
#include "cli.h"
#include "brenna.h"
#include "brenna_run.h"
#include "g3_bits.h"
#include "page_image.h"
#include "pbm_writer.h"
#include "terminal_run.h"
#include "tiff_file.h"

namespace {

namespace fs = std::filesystem;
using g3_test::G3Bits;
using g3_test::pack_runs;
using kt_test::Bytes;
using kt_test::TempDir;

using brenna_test::create_line;
using brenna_test::kBanner;
using brenna_test::kStart;
const std::string kNoTerminal =
    "Continue(y/n)? \nbrenna: cannot ask whether to go on: there is no terminal to answer (-i goes on without asking, -r repairs "
    "damaged lines)\n";
const std::string kPrecious = "PRECIOUS\n";

kt_test::RunResult shell(const fs::path& dir, const std::string& command, int timeout = 60) {
    kt_test::RunOptions o;
    o.cwd = dir;
    o.timeout_seconds = timeout;
    o.env["BRENNA"] = kt_test::program_path("brenna");
    return kt_test::run_program("/bin/sh", {"-c", command}, o);
}

kt_test::RunResult brenna(const fs::path& dir, const std::vector<std::string>& args) {
    return brenna_test::brenna(dir, args, 30);
}

bool have(std::initializer_list<const char*> tools) { return kt_test::have_programs(tools); }


// Rows of a test page: a black bar that moves.
std::vector<int> runs_of(int page, int row) {
    const int white = (page * 37 + row * 11) % 800;
    const int black = 1 + (row * 7) % 40;
    return {white, black, 1728 - white - black};
}

// Bare G3 data of `pages` pages of `rows` rows each, every page ended by its RTC.
Bytes g3_pages(int pages, int rows) {
    G3Bits bits;
    for (int p = 1; p <= pages; ++p) {
        bits.eol();
        for (int r = 0; r < rows; ++r) bits.line(runs_of(p, r));
        bits.rtc();
    }
    return bits.bytes();
}

// The PBM file brenna writes for page `page` of g3_pages, named `fax` in its comment.
Bytes expected_pbm(const std::string& fax, int page, int rows) {
    const std::string head = brenna::pbm_final_header(fax, page, 1728, 1728, rows);
    Bytes file(head.begin(), head.end());
    for (int r = 0; r < rows; ++r) {
        const Bytes row = pack_runs(runs_of(page, r), 1728);
        file.insert(file.end(), row.begin(), row.end());
    }
    return file;
}

// One page: a damaged line after two rows (a make-up code followed by
// another), then two more rows.
Bytes damaged_page() {
    G3Bits bits;
    bits.eol();
    for (int r = 0; r < 2; ++r) bits.line(runs_of(1, r));
    bits.white_make_up(64).white_make_up(64).white(0).eol();
    for (int r = 2; r < 4; ++r) bits.line(runs_of(1, r));
    bits.rtc();
    return bits.bytes();
}

using brenna_test::Bitmap;
using brenna_test::tiff_file;
using brenna_test::read_pbm;

// The rows of page `page` of g3_pages as a bitmap.
Bitmap page_bitmap(int page, int rows) {
    Bitmap b{1728, rows, {}};
    for (int r = 0; r < rows; ++r) {
        const Bytes row = pack_runs(runs_of(page, r), 1728);
        b.rows.insert(b.rows.end(), row.begin(), row.end());
    }
    return b;
}

// Files of other runs, and files of pages that have no rows, are never
// touched; a run that fails leaves the files it would have replaced as they
// were.
TEST(BrennaDriver, FilesOfPagesWithoutRowsAndOfFailedRunsStayAsTheyWere) {
    TempDir dir;
    kt_test::write_bytes(dir / "two.g3", g3_pages(2, 0));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        Bytes fax;
        std::string fax_name;
        std::vector<std::string> precious;  // files of these names are there before the run
        int status;
        std::string err;
        std::vector<std::string> made;  // the pages written, byte for byte those of g3_pages(1, 20)
    };
    // A file whose data is in the other bit order: its first line is damaged.
    const Bytes one = g3_pages(1, 20);
    // A TIFF file whose strip lies past its end.
    const Bytes strip_past_end = tiff_file(Bytes(40, 0x55), {1728, 20, false, 2, 0, 4, 0, 100000});
    const Case cases[] = {
        {"the page after the last one", {"-s=0", "a.g3"}, one, "a.g3", {"fax02.pbm"}, 0, "", {"fax01.pbm"}},
        {"a page that has no rows (its first line is damaged), no terminal", {"-s=0", "-m", "a.g3"}, one, "a.g3",
         {"fax01.pbm", "fax02.pbm"}, 1, "Illegal data 00000000..!\nHint: the data reads cleanly without -m.\n" + kNoTerminal,
         {}},
        {"a TIFF file whose strip lies past its end", {"a.tif"}, strip_past_end, "a.tif", {"fax01.pbm"}, 1,
         "brenna: cannot decode line 1 of page 1 of a.tif: the data is damaged\n" + kNoTerminal, {}},
        {"pages of no rows, -i", {"-s=0", "-i", "-w=2048", "a.g3"}, one, "a.g3", {"fax01.pbm"}, 0,
         [] {
             std::string e;
             for (int i = 0; i < 20; ++i) e += "Illegal size 1728 of line 1!\n";
             return e;
         }(),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir run;
        kt_test::write_bytes(run / c.fax_name, c.fax);
        for (const std::string& name : c.precious) kt_test::write_text(run / name, kPrecious);
        const kt_test::RunResult r = brenna(run.path(), c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        for (const std::string& name : c.precious) {
            if (std::find(c.made.begin(), c.made.end(), name) == c.made.end()) {
                EXPECT_EQ(kt_test::read_text(run / name), kPrecious) << name;
            }
        }
        for (const std::string& name : c.made) EXPECT_TRUE(kt_test::read_bytes(run / name) == expected_pbm(c.fax_name, 1, 20));
        // Nothing else is left, temporary files included.
        std::vector<std::string> names = c.precious;
        names.insert(names.end(), c.made.begin(), c.made.end());
        names.push_back(c.fax_name);
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        std::string listed;
        for (const std::string& n : names) listed += (listed.empty() ? "" : " ") + n;
        EXPECT_EQ(kt_test::list_folder(run.path()), listed);
    }
}

// The reproducer with a peer's data: a white page of pbmtog3.
TEST(BrennaDriver, AUsersFax02SurvivesAOnePageRun) {
    if (!have({"pbmmake", "pbmtog3"})) GTEST_SKIP() << "netpbm is not installed";
    TempDir dir;
    const kt_test::RunResult r = shell(dir.path(),
                                       "pbmmake -white 1728 2200 | pbmtog3 -reversebits > p.g3 && echo PRECIOUS > "
                                       "fax02.pbm && \"$BRENNA\" -s=0 p.g3");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kStart + create_line("fax01.pbm", 1728, 2200));
    EXPECT_EQ(kt_test::read_text(dir / "fax02.pbm"), kPrecious);
    EXPECT_EQ(kt_test::list_folder(dir.path()), "fax01.pbm fax02.pbm p.g3");
}

// A page file replaced keeps its mode; in a folder the user cannot write, a
// page file the user may write is written in place.
TEST(BrennaDriver, ReplacedPagesKeepTheirModeAndAReadOnlyFolderIsWritten) {
    const Bytes one = g3_pages(1, 5);
    for (mode_t mode : {0600, 0640, 0755}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        kt_test::write_bytes(dir / "a.g3", one);
        kt_test::write_text(dir / "fax01.pbm", kPrecious);
        ASSERT_EQ(chmod((dir / "fax01.pbm").c_str(), mode), 0);
        const kt_test::RunResult r = brenna(dir.path(), {"-s=0", "a.g3"});
        EXPECT_EQ(r.status, 0) << r.err;
        struct stat st {};
        ASSERT_EQ(stat((dir / "fax01.pbm").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_TRUE(kt_test::read_bytes(dir / "fax01.pbm") == expected_pbm("a.g3", 1, 5));
    }
    // As an ordinary user: root writes any folder.
    const std::string setpriv = kt_test::find_on_path("setpriv");
    if (geteuid() == 0 && setpriv.empty()) GTEST_SKIP() << "setpriv (util-linux) is needed to run as nobody";
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    fs::create_directory(dir / "shut");
    kt_test::write_bytes(dir / "a.g3", one);
    // The old page, longer than the new one.
    kt_test::write_text(dir / "shut" / "fax01.pbm", std::string(5000, 'x'));
    fs::permissions(dir / "shut" / "fax01.pbm", fs::perms(0666));
    fs::permissions(dir / "a.g3", fs::perms(0644));
    fs::permissions(dir / "shut", fs::perms(0555));
    const std::string program = kt_test::program_path("brenna");
    std::vector<std::string> args = {"-s=0", "-d=shut/", "a.g3"};
    kt_test::RunOptions o;
    o.cwd = dir.path();
    kt_test::RunResult r;
    if (geteuid() == 0) {
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", program});
        r = kt_test::run_program(setpriv, args, o);
    } else {
        r = kt_test::run_program(program, args, o);
    }
    fs::permissions(dir / "shut", fs::perms(0755));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kStart + create_line("shut/fax01.pbm", 1728, 5));
    EXPECT_TRUE(kt_test::read_bytes(dir / "shut" / "fax01.pbm") == expected_pbm("a.g3", 1, 5));
    EXPECT_EQ(kt_test::list_folder(dir / "shut"), "fax01.pbm");
}

// The question reads the terminal, never standard input: a script loop
// keeps its input; without a terminal the run ends at once.
TEST(BrennaDriver, TheQuestionReadsTheTerminal) {
    TempDir dir;
    kt_test::write_bytes(dir / "a.g3", damaged_page());
    kt_test::write_bytes(dir / "b.g3", g3_pages(1, 3));
    fs::create_directory(dir / "a");
    fs::create_directory(dir / "b");
    {
        SCOPED_TRACE("a while-read loop, answered at the terminal");
        brenna_test::TerminalRun run;
        run.cwd = dir.path();
        run.answers = {"y"};
        run.input = "a.g3\nb.g3\n";
        const brenna_test::TerminalResult r = brenna_test::run_on_terminal(
            "/bin/sh",
            {"-c", "while read f; do \"$0\" -s=0 -d=${f%.g3}/ $f; done", kt_test::program_path("brenna")}, run);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.questions, 1);
        EXPECT_EQ(r.out, kStart + create_line("a/fax01.pbm", 1728, 4) + kStart + create_line("b/fax01.pbm", 1728, 3));
        EXPECT_EQ(read_pbm(dir / "b" / "fax01.pbm"), page_bitmap(1, 3));
        EXPECT_EQ(read_pbm(dir / "a" / "fax01.pbm").height, 4);
    }
    {
        SCOPED_TRACE("no terminal: the run ends with the line of -i, and never waits");
        if (!have({"setsid"})) GTEST_SKIP() << "setsid (util-linux) is not installed";
        const kt_test::RunResult r = shell(dir.path(), "setsid -w \"$BRENNA\" -s=0 a.g3 < /dev/null", 20);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Multiple MAKE UP Codes!\n" + kNoTerminal);
        // The rows before the fault stay a whole image.
        EXPECT_EQ(read_pbm(dir / "fax01.pbm"), page_bitmap(1, 2));
    }
}

// -o names the page files; -o=- puts the pages on standard output and what
// the run says there on standard error.
TEST(BrennaDriver, OutputNames) {
    TempDir dir;
    kt_test::write_bytes(dir / "x.g3", g3_pages(3, 4));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
        std::vector<std::string> files;  // made, pages 1 on (or the one of -p)
        int first_page = 1;
    };
    const auto creates = [](const std::vector<std::string>& names) {
        std::string s = kStart;
        for (const auto& n : names) s += create_line(n, 1728, 4);
        return s;
    };
    const std::string refused = "brenna: cannot use ";
    const Case cases[] = {
        {"%02d", {"-s=0", "-o=letter-%02d.pbm", "x.g3"}, 0, creates({"letter-01.pbm", "letter-02.pbm", "letter-03.pbm"}),
         "", {"letter-01.pbm", "letter-02.pbm", "letter-03.pbm"}},
        {"%d, into a folder, the extension the user's", {"-s=0", "-o=out/p%d.bin", "x.g3"}, 0,
         creates({"out/p1.bin", "out/p2.bin", "out/p3.bin"}), "", {"out/p1.bin", "out/p2.bin", "out/p3.bin"}},
        {"%03d and %% for a percent sign", {"-s=0", "-o=100%%-%03d.pbm", "x.g3"}, 0,
         creates({"100%-001.pbm", "100%-002.pbm", "100%-003.pbm"}), "", {"100%-001.pbm", "100%-002.pbm", "100%-003.pbm"}},
        {"no conversion, one page of -p", {"-s=0", "-p=2", "-o=second.pbm", "x.g3"}, 0, creates({"second.pbm"}), "",
         {"second.pbm"}, 2},
        {"no conversion and no -p", {"-s=0", "-o=letter.pbm", "x.g3"}, 1, kBanner,
         refused + "-o=letter.pbm: the name has no %d for the page number, and -p= names no one page\n", {}},
        {"two conversions", {"-s=0", "-o=%d-%d.pbm", "x.g3"}, 1, kBanner,
         refused + "-o=%d-%d.pbm: the name may hold one %d, %02d or %03d for the page number (%% for a %)\n", {}},
        {"another conversion", {"-s=0", "-o=%s.pbm", "x.g3"}, 1, kBanner,
         refused + "-o=%s.pbm: the name may hold one %d, %02d or %03d for the page number (%% for a %)\n", {}},
        {"-o and -d", {"-s=0", "-d=out/", "-o=p%d.pbm", "x.g3"}, 1, kBanner,
         refused + "-o=p%d.pbm and -d: -o's name holds the folder\n", {}},
        {"an empty name", {"-s=0", "-o=", "x.g3"}, 1, kBanner, refused + "-o=: the name is empty\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir run;
        kt_test::write_bytes(run / "x.g3", g3_pages(3, 4));
        fs::create_directory(run / "out");
        const kt_test::RunResult r = brenna(run.path(), c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        std::string listed;
        std::vector<std::string> names = c.files;
        for (std::size_t k = 0; k < c.files.size(); ++k) {
            const Bitmap got = read_pbm(run / c.files[k]);
            EXPECT_EQ(got, page_bitmap(c.first_page + static_cast<int>(k), 4)) << c.files[k];
        }
        names.push_back("x.g3");
        names.push_back("out");
        std::vector<std::string> top;
        for (const std::string& n : names) top.push_back(n.substr(0, n.find('/')));
        std::sort(top.begin(), top.end());
        top.erase(std::unique(top.begin(), top.end()), top.end());
        for (const std::string& n : top) listed += (listed.empty() ? "" : " ") + n;
        EXPECT_EQ(kt_test::list_folder(run.path()), listed);
    }
    // Standard output: one image after another, as netpbm reads them.
    const kt_test::RunResult r = brenna(dir.path(), {"-o=-", "-s=0", "x.g3"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, kStart + create_line("standard output", 1728, 4) + create_line("standard output", 1728, 4) +
                         create_line("standard output", 1728, 4));
    const Bytes stream(r.out.begin(), r.out.end());
    std::size_t end = 0;
    const std::vector<Bitmap> pages = brenna_test::read_pbms(stream, &end);
    ASSERT_EQ(pages.size(), 3u);
    for (int p = 1; p <= 3; ++p) EXPECT_EQ(pages[static_cast<std::size_t>(p - 1)], page_bitmap(p, 4)) << p;
    EXPECT_EQ(end, stream.size());
    EXPECT_EQ(kt_test::list_folder(dir.path()), "x.g3");
    if (!have({"pnmsplit", "giftopnm"})) GTEST_SKIP() << "netpbm is not installed";
    const kt_test::RunResult split = shell(dir.path(), "\"$BRENNA\" -o=- -s=0 x.g3 | pnmsplit - p%d.pbm");
    EXPECT_EQ(split.status, 0) << split.err;
    for (int p = 1; p <= 3; ++p) EXPECT_EQ(read_pbm(dir / ("p" + std::to_string(p - 1) + ".pbm")), page_bitmap(p, 4));
    // GIF: one page only, which giftopnm reads.
    const kt_test::RunResult gif = shell(dir.path(), "\"$BRENNA\" -g -o=- -s=0 x.g3 | giftopnm > g.pbm");
    EXPECT_EQ(gif.status, 0) << gif.err;
    EXPECT_EQ(read_pbm(dir / "g.pbm"), page_bitmap(1, 4));
}

// Bare G3 data read with the default header skip loses its first rows: when
// the bytes skipped begin with an EOL, one line says that -s=0 keeps them.
TEST(BrennaDriver, HeaderThatIsFaxData) {
    const std::string hint = "Hint: the 16 bytes skipped as the header begin with an EOL: -s=0 reads them as fax data.\n";
    G3Bits msb_page;
    msb_page.eol();
    for (int r = 0; r < 30; ++r) msb_page.line(runs_of(1, r));
    msb_page.rtc();
    Bytes header(16, 'G');
    Bytes with_header = header;
    const Bytes data = g3_pages(1, 30);
    with_header.insert(with_header.end(), data.begin(), data.end());
    Bytes zeros_header(16, 0);
    zeros_header.insert(zeros_header.end(), data.begin(), data.end());
    const struct {
        const char* what;
        std::vector<std::string> args;
        Bytes fax;
        bool hinted;
    } cases[] = {
        {"bare data, least significant bit first", {"a.fax"}, data, true},
        {"bare data, most significant bit first", {"-m", "a.fax"}, msb_page.msb_bytes(), true},
        {"bare data read in the other bit order", {"-m", "-i", "a.fax"}, data, false},
        {"a header of text", {"a.fax"}, with_header, false},
        {"a header of zeros", {"a.fax"}, zeros_header, false},
        {"-s=0", {"-s=0", "a.fax"}, data, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        kt_test::write_bytes(dir / "a.fax", c.fax);
        const kt_test::RunResult r = brenna(dir.path(), c.args);
        EXPECT_EQ(r.err.rfind(hint, 0) == 0, c.hinted) << r.err;
        EXPECT_EQ(r.err.find("Hint: the 16"), r.err.rfind("Hint: the 16")) << "once";
    }
}

// A BigTIFF file (64-bit offsets) is read as its classic twin.
TEST(BrennaDriver, BigTiff) {
    if (!have({"pamtotiff", "tiffcp"})) GTEST_SKIP() << "netpbm or libtiff-tools is not installed";
    TempDir dir;
    const Bitmap page = page_bitmap(1, 40);
    Bytes pbm = kt_test::bytes_of("P4\n1728 40\n");
    pbm.insert(pbm.end(), page.rows.begin(), page.rows.end());
    kt_test::write_bytes(dir / "a.pbm", pbm);
    ASSERT_EQ(shell(dir.path(), "pamtotiff -g4 a.pbm > g4.tif && tiffcp -8 g4.tif big.tif && tiffcp -8 -B -c g3:2d "
                                "g4.tif big-mm.tif")
                  .status,
              0);
    for (const char* name : {"big.tif", "big-mm.tif"}) {
        const Bytes big = kt_test::read_bytes(dir / name);
        ASSERT_GE(big.size(), 4u);
        EXPECT_TRUE(big[2] == 43 || big[3] == 43) << name << ": tiffcp -8 made no BigTIFF file";
    }
    for (const char* name : {"g4.tif", "big.tif", "big-mm.tif"}) {
        SCOPED_TRACE(name);
        const std::string out = std::string(name) + ".out";
        fs::create_directory(dir / out);
        const kt_test::RunResult r = brenna(dir.path(), {"-d=" + out + "/", name});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_pbm(dir / out / "fax01.pbm"), page);
    }
}

// One-dimensional G3 strips whose lines have no EOLs: each line's codes
// follow the last line's directly. They decode to the pixels coded.
TEST(BrennaDriver, OneDimensionalTiffStripsWithoutEols) {
    TempDir dir;
    const int rows = 25;
    G3Bits bits;
    for (int r = 0; r < rows; ++r)
        for (std::size_t k = 0; k < runs_of(1, r).size(); ++k)
            k % 2 == 0 ? bits.white(runs_of(1, r)[k]) : bits.black(runs_of(1, r)[k]);
    // The strip is written least significant bit first (fill order 2).
    kt_test::write_bytes(dir / "a.tif", tiff_file(bits.bytes(), {1728, rows, false, 2, 0, 3, 0}));
    const kt_test::RunResult r = brenna(dir.path(), {"a.tif"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kStart + create_line("fax01.pbm", 1728, rows));
    EXPECT_EQ(read_pbm(dir / "fax01.pbm"), page_bitmap(1, rows));
}

// A stopping signal while a page is written removes the page's temporary
// file; the file of its name stays as it was.
TEST(BrennaDriver, AStopSignalLeavesNoTemporaryFile) {
    G3Bits bits;
    bits.eol();
    for (int r = 0; r < 12000; ++r) bits.line(runs_of(1, r % 50));
    const Bytes& data = bits.bytes();
    ASSERT_GT(data.size(), 40000u);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        TempDir dir;
        kt_test::write_text(dir / "fax01.pbm", kPrecious);
        ASSERT_EQ(mkfifo((dir / "in.g3").c_str(), 0600), 0);
        const std::string program = kt_test::program_path("brenna");
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(dir.path().c_str()) != 0) _exit(126);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execl(program.c_str(), program.c_str(), "-s=0", "in.g3", static_cast<char*>(nullptr));
            _exit(127);
        }
        // The first rows go in, and the pipe stays open: the page is being written.
        const int fifo = open((dir / "in.g3").c_str(), O_WRONLY);
        ASSERT_GE(fifo, 0);
        ASSERT_EQ(write(fifo, data.data(), 40000), 40000);
        bool writing = false;
        for (int i = 0; i < 1000 && !writing; ++i) {
            for (const auto& e : fs::directory_iterator(dir.path()))
                if (e.path().filename().string().rfind(".fax01.pbm.", 0) == 0) writing = true;
            if (!writing) usleep(10000);
        }
        EXPECT_TRUE(writing) << "no temporary page file appeared";
        kill(pid, signal_number);
        int status = 0;
        waitpid(pid, &status, 0);
        close(fifo);
        EXPECT_EQ(kt_test::list_folder(dir.path()), "fax01.pbm in.g3");
        EXPECT_EQ(kt_test::read_text(dir / "fax01.pbm"), kPrecious);
    }
}

// The library says everything through the console it is given: the Create
// lines on its `out`, the messages on its `err`, the answers from its `in`.
TEST(BrennaDriver, TheRunSpeaksThroughItsConsole) {
    TempDir dir;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::FILE* in = std::tmpfile();
    ASSERT_TRUE(out != nullptr && err != nullptr && in != nullptr);
    std::fputs("n\n", in);
    std::rewind(in);
    const common::Console console{out, err, in};
    auto text_of = [](std::FILE* f) {
        std::string text;
        std::rewind(f);
        for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
        return text;
    };
    brenna::Options options;
    options.header_size = 0;
    options.output_dir = dir.path().string() + "/";
    options.fax_file = "a.g3";
    Bytes data = g3_pages(1, 3);
    const Bytes damaged = damaged_page();
    data.insert(data.end(), damaged.begin(), damaged.end());
    brenna::BufferSource source(data.data(), data.size());
    const brenna::Result r = brenna::convert(options, source, console);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.failure, brenna::Failure::answered_no);
    EXPECT_EQ(text_of(out), create_line(options.output_dir + "fax01.pbm", 1728, 3));
    EXPECT_EQ(text_of(err),
              "Multiple MAKE UP Codes!\nHint: -r repairs damaged lines, as fax receivers do, and goes on without "
              "asking.\nContinue(y/n)? ");
    EXPECT_EQ(read_pbm(dir / "fax02.pbm"), page_bitmap(1, 2));
    for (std::FILE* f : {out, err, in}) std::fclose(f);
}

}  // namespace
