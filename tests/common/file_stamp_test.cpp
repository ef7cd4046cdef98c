// Reading and setting a file's modification time on open files.
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "bytes.h"
#include "cli.h"
#include "common/file_stamp.h"
#include "common/files.h"

namespace {

// A failed stat is recorded as a test failure but does not stop the caller, which then gets the
// zeros that st starts with.
struct timespec mtime_of(const std::string& name) {
    struct stat st {};
    EXPECT_EQ(stat(name.c_str(), &st), 0);
    return st.st_mtim;
}

TEST(FileStamp, CopiedAfterTheLastWriteWithEveryNanosecond) {
    kt_test::TempDir dir;
    const std::string from = (dir / "from").string();
    const std::string to = (dir / "to").string();
    kt_test::write_text(from, "source");
    // The first entry is the access time, which UTIME_OMIT leaves alone; the second sets the
    // modification time.
    const struct timespec old_times[2] = {{0, UTIME_OMIT}, {675780896, 123456789}};  // 1991-06-01
    ASSERT_EQ(utimensat(AT_FDCWD, from.c_str(), old_times, 0), 0);

    common::File in = common::open_file(from, "rb");
    common::File out = common::open_file(to, "wb");
    ASSERT_TRUE(in && out);
    // Still buffered when the stamp is copied: the copy writes it first.
    std::fputs("index", out.get());
    // The order matters: a write that reached the file after the stamp was set would move its time
    // to now. The buffered bytes therefore go out first, and closing has nothing left to write.
    ASSERT_TRUE(common::copy_file_stamp(in.get(), out.get()));
    ASSERT_TRUE(common::close_file(out));

    EXPECT_EQ(kt_test::read_text(to), "index");
    const struct timespec t = mtime_of(to);
    EXPECT_EQ(t.tv_sec, 675780896);
    EXPECT_EQ(t.tv_nsec, 123456789);

    const std::optional<std::timespec> read = common::file_stamp(fileno(in.get()));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->tv_sec, 675780896);
}

TEST(FileStamp, FailuresAreReported) {
    // Descriptor -1 is never open, so reading and setting both fail; null streams are refused as
    // well.
    EXPECT_FALSE(common::file_stamp(-1));
    EXPECT_FALSE(common::set_file_stamp(-1, {0, 0}));
    EXPECT_FALSE(common::copy_file_stamp(nullptr, nullptr));
    // A stream whose buffered bytes cannot be written gets no stamp.
    kt_test::TempDir dir;
    kt_test::write_text(dir / "from", "x");
    common::File in = common::open_file((dir / "from").string(), "rb");
    common::File full = common::open_file("/dev/full", "wb");
    ASSERT_TRUE(in && full);
    // The text only enters the stream's buffer here. The device reports that it is full when
    // copy_file_stamp flushes, and that makes the copy fail.
    std::fputs("lost", full.get());
    EXPECT_FALSE(common::copy_file_stamp(in.get(), full.get()));
}

}  // namespace
