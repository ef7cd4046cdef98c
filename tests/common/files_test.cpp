/*
 * Checks the helpers that work on whole files: telling whether two names mean one file, setting a
 * file's length, and closing with a report of late write errors. Each test works on real files in
 * a temporary folder, apart from the full device used for the failing close. Results are read back
 * by name after close_file, since bytes may wait in the stream's buffer until then.
 */
#include "common/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "bytes.h"
#include "cli.h"

namespace {

using kt_test::Bytes;
using kt_test::TempDir;

TEST(SameFile, TellsOneFileThroughEveryName) {
    TempDir dir;
    kt_test::write_text(dir / "font", "x");
    kt_test::write_text(dir / "other", "x");
    std::filesystem::create_symlink(dir / "font", dir / "symlink");
    std::filesystem::create_hard_link(dir / "font", dir / "hardlink");
    std::filesystem::create_directory(dir / "sub");
    const std::string font = (dir / "font").string();

    struct Case {
        std::string other;
        bool same;
    };
    const Case cases[] = {
        {font, true},
        {(dir / "symlink").string(), true},
        {(dir / "hardlink").string(), true},
        {(dir / "sub" / ".." / "font").string(), true},
        {(dir / "other").string(), false},  // same content, another file
        {(dir / "missing").string(), false},
    };
    // Each name is compared twice, once with the font's name and once with an open stream on it;
    // both forms must agree.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.other);
        EXPECT_EQ(common::same_file(font, c.other), c.same);
        common::File open = common::open_file(font, "rb");
        ASSERT_TRUE(open);
        EXPECT_EQ(common::same_file(open.get(), c.other), c.same);
    }
    // Equal names are not enough: a file that does not exist is not the same as itself.
    EXPECT_FALSE(common::same_file((dir / "missing").string(), (dir / "missing").string()));
}

TEST(SetFileLength, GrowsWithZerosAndKeepsWhatWasThere) {
    TempDir dir;
    kt_test::write_bytes(dir / "f", Bytes{1, 2, 3});
    // Mode "r+b" keeps the three bytes; "wb" would empty the file before it could grow.
    common::File f = common::open_file((dir / "f").string(), "r+b");
    ASSERT_TRUE(f);
    ASSERT_TRUE(common::set_file_length(f.get(), 10));
    ASSERT_TRUE(common::close_file(f));
    EXPECT_EQ(kt_test::read_bytes(dir / "f"), (Bytes{1, 2, 3, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(SetFileLength, WritesAfterGrowingLandInPlace) {
    TempDir dir;
    common::File f = common::open_file((dir / "f").string(), "wb");
    ASSERT_TRUE(common::set_file_length(f.get(), 64));
    // The eight letters start at 60 in a file of 64, so four replace zeros and four extend it to
    // 68 bytes.
    ASSERT_EQ(std::fseek(f.get(), 60, SEEK_SET), 0);
    ASSERT_EQ(std::fwrite("abcdefgh", 1, 8, f.get()), 8u);  // past the end: the file grows
    ASSERT_TRUE(common::close_file(f));
    Bytes expected(60, 0);
    for (char c : std::string("abcdefgh")) expected.push_back(static_cast<std::uint8_t>(c));
    EXPECT_EQ(kt_test::read_bytes(dir / "f"), expected);
}

TEST(SetFileLength, RefusesWhatCannotBeDone) {
    EXPECT_FALSE(common::set_file_length(-1, 10));
    TempDir dir;
    common::File f = common::open_file((dir / "f").string(), "wb");
    // The stream is writable, so only the negative length can be the cause here; below, the length
    // is fine and the read-only stream is the cause.
    EXPECT_FALSE(common::set_file_length(f.get(), -1));
    common::File read_only = common::open_file((dir / "f").string(), "rb");
    EXPECT_FALSE(common::set_file_length(read_only.get(), 10));
}

TEST(CloseFile, ReportsAFailedLastFlush) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    common::File f = common::open_file("/dev/full", "wb");
    ASSERT_TRUE(f);
    // Such a short text stays in the buffer, so the error first appears in the flush that
    // close_file makes.
    std::fputs("data that cannot land", f.get());
    EXPECT_FALSE(common::close_file(f));
}

}  // namespace
