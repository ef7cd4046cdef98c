// Blocks appended whole: the spool's content lands after the old end in one
// piece, a failed write takes the file back to its old length, the lock
// keeps another run out, and a file made for nothing is removed again.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "batchfile/block_tail.h"
#include "batchfile/whole_append.h"
#include "bytes.h"
#include "cli.h"

namespace {

namespace fs = std::filesystem;
using batchfile::AppendStatus;

TEST(WholeAppend, HeadSpoolAndTailAfterTheOldEnd) {
    kt_test::TempDir dir;
    const std::string name = (dir / "gs_exec.bat").string();
    kt_test::write_text(name, "old\r\n");
    batchfile::Spool spool;
    ASSERT_TRUE(spool.open(dir.path().string()));
    const std::string body(300000, 'b');
    ASSERT_TRUE(std::fwrite(body.data(), 1, body.size(), spool.file()) == body.size() && spool.flush());
    batchfile::LockedFile file;
    ASSERT_TRUE(file.open(name));
    EXPECT_FALSE(file.created());
    EXPECT_EQ(file.append("head ", &spool, " tail"), AppendStatus::ok);
    // The spool is used again for the next block.
    ASSERT_TRUE(spool.clear());
    std::fputs("second", spool.file());
    ASSERT_TRUE(spool.flush());
    EXPECT_EQ(file.append("", &spool), AppendStatus::ok);
    file.close();
    EXPECT_EQ(kt_test::read_text(name), "old\r\nhead " + body + " tail" + "second");
    EXPECT_EQ(kt_test::list_folder(dir.path()), "gs_exec.bat");  // the spool has no name
}

TEST(WholeAppend, AFileMadeForNothingIsRemoved) {
    kt_test::TempDir dir;
    const std::string name = (dir / "pall$$.ps").string();
    batchfile::LockedFile file;
    ASSERT_TRUE(file.open(name));
    EXPECT_TRUE(file.created());
    file.close();
    EXPECT_FALSE(fs::exists(name));
    batchfile::LockedFile folder;
    EXPECT_FALSE(folder.open(dir.path().string()));
}

TEST(WholeAppend, AnotherRunWaitsForTheLock) {
    kt_test::TempDir dir;
    const std::string name = (dir / "gs_exec.bat").string();
    batchfile::LockedFile file;
    ASSERT_TRUE(file.open(name));
    const pid_t child = fork();
    if (child == 0) {
        const int fd = ::open(name.c_str(), O_RDWR);
        _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Past a file-size limit the write fails half-way: the file goes back to its
// old length (in a child, so that the limit stays there).
TEST(WholeAppend, AFailedWriteTakesTheBlockOut) {
    kt_test::TempDir dir;
    const std::string name = (dir / "gs_exec.bat").string();
    const std::string old = std::string(1000, 'o');
    kt_test::write_text(name, old);
    const pid_t child = fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        batchfile::Spool spool;
        if (!spool.open(dir.path().string())) _exit(2);
        // The spool itself is under the limit; the batch file is not.
        const std::string body(3500, 'b');
        if (std::fwrite(body.data(), 1, body.size(), spool.file()) != body.size() || !spool.flush()) _exit(3);
        batchfile::LockedFile file;
        if (!file.open(name)) _exit(4);
        _exit(file.append("head", &spool, "tail") == AppendStatus::failed ? 0 : 5);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(kt_test::read_text(name), old);
}

}  // namespace

namespace {

// Where the last whole block of a batch file ends, and what follows it.
TEST(BlockTail, WholeTornOrNoBlock) {
    using Kind = batchfile::Tail::Kind;
    const std::string block = "REM Page: 1\r\nREM tmp$$.ps\r\necho a > tmp$$.ps\r\nrem > x.ps\r\ngs -q tmp$$.ps\r\n\r\n";
    const std::string file_block = "REM fig.ps 1 \r\necho (fig.ps) run > tmp$.ps\r\ngs tmp$.ps\r\n\r\n";
    // The block that a run killed while appending leaves, cut after n bytes.
    auto cut = [&](std::size_t n) { return block.substr(0, n); };
    struct Row {
        const char* what;
        std::string text;
        Kind kind;
        std::size_t whole_end;  // where the file is cut back to (its length when whole)
        bool closed;
        long line;  // not_a_block: the line named
    };
    const std::string two = block + file_block;
    const std::vector<Row> rows = {
        {"empty", "", Kind::whole, 0, true, 0},
        {"whole blocks", two, Kind::whole, two.size(), true, 0},
        {"blank lines after the last block", two + "\r\n \t\r\n", Kind::whole, two.size() + 6, true, 0},
        {"LF line ends", "REM x \ngs a\n\n", Kind::whole, 13, true, 0},
        {"the closing empty line missing", two.substr(0, two.size() - 2), Kind::whole, two.size() - 2, false, 0},
        {"the closing empty line cut in half", two.substr(0, two.size() - 1), Kind::torn, two.size() - 2, false, 0},
        {"cut inside the page line", two + cut(5), Kind::torn, two.size(), true, 0},
        {"cut after the page line", two + cut(13), Kind::torn, two.size(), true, 0},
        {"cut inside an echo line", two + cut(35), Kind::torn, two.size(), true, 0},
        {"cut inside the line making a file empty", two + cut(50), Kind::torn, two.size(), true, 0},
        {"cut inside the gs line", two + cut(block.size() - 6), Kind::torn, two.size(), true, 0},
        {"cut before the gs line's line feed", two + cut(block.size() - 3), Kind::torn, two.size(), true, 0},
        {"a file part's block cut", block + file_block.substr(0, 20), Kind::torn, block.size(), true, 0},
        {"the only block cut", cut(30), Kind::torn, 0, true, 0},
        {"one letter of a block", block + "R", Kind::torn, block.size(), true, 0},
        {"a block without a page line cut", block + "REM tmp$$.ps\r\necho b", Kind::torn, block.size(), true, 0},
        // Text that no block holds is never cut.
        {"a line of another maker", two + "@echo off\r\n", Kind::not_a_block, two.size(), true, 11},
        {"a word cut short", two + "hello", Kind::not_a_block, two.size(), true, 11},
        {"a comment that is no header line", block + "REM done\r\n", Kind::not_a_block, block.size(), true, 7},
        {"a page line and then another", block + "REM Page: 2\r\ncall x\r\n", Kind::not_a_block, block.size(), true, 8},
        {"a block's body line of another kind", block + "REM tmp$$.ps\r\ndel *.*\r\necho", Kind::not_a_block,
         block.size(), true, 8},
        {"no block at all", "copy a b\r\n", Kind::not_a_block, 0, true, 1},
    };
    kt_test::TempDir dir;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        kt_test::write_text(dir / "gs_exec.bat", r.text);
        const int fd = ::open((dir / "gs_exec.bat").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        const batchfile::Tail tail = batchfile::check_tail(fd, static_cast<std::int64_t>(r.text.size()));
        ::close(fd);
        EXPECT_EQ(tail.kind, r.kind);
        EXPECT_EQ(tail.whole_end, static_cast<std::int64_t>(r.whole_end));
        if (r.kind == Kind::not_a_block) {
            EXPECT_EQ(tail.problem.line, r.line);
        } else {
            EXPECT_EQ(tail.closed, r.closed);
        }
    }
}

// The last gs line is looked for from the end back: found past many windows
// of a torn block, and across the edge of a window.
TEST(BlockTail, LongTornBlocks) {
    const std::string block = "REM Page: 1\r\nREM tmp$$.ps\r\necho a > tmp$$.ps\r\ngs -q tmp$$.ps\r\n\r\n";
    kt_test::TempDir dir;
    for (const std::size_t lines : {std::size_t{0}, std::size_t{1}, std::size_t{200}, std::size_t{100000}}) {
        SCOPED_TRACE(lines);
        std::string text = block + "REM Page: 2\r\nREM tmp$$.ps\r\n";
        for (std::size_t i = 0; i < lines; ++i) text += "echo " + std::to_string(i) + " >> tmp$$.ps\r\n";
        text += "echo 12";
        kt_test::write_text(dir / "gs_exec.bat", text);
        const int fd = ::open((dir / "gs_exec.bat").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        const batchfile::Tail tail = batchfile::check_tail(fd, static_cast<std::int64_t>(text.size()));
        ::close(fd);
        EXPECT_EQ(tail.kind, batchfile::Tail::Kind::torn);
        EXPECT_EQ(tail.whole_end, static_cast<std::int64_t>(block.size()));
    }
    // "gs " split by the edge of the 4096-byte window read first.
    for (std::size_t shift = 0; shift < 6; ++shift) {
        SCOPED_TRACE(shift);
        std::string text = "REM x \r\ngs a\r\n\r\nREM y \r\ngs " + std::string(4096 - shift, 'b') + "\r\n";
        kt_test::write_text(dir / "gs_exec.bat", text);
        const int fd = ::open((dir / "gs_exec.bat").c_str(), O_RDONLY);
        const batchfile::Tail tail = batchfile::check_tail(fd, static_cast<std::int64_t>(text.size()));
        ::close(fd);
        EXPECT_EQ(tail.kind, batchfile::Tail::Kind::whole);
        EXPECT_FALSE(tail.closed);
    }
}

}  // namespace
