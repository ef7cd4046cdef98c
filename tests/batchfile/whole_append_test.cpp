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
