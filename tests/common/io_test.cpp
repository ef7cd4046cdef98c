// The shared I/O layer: whole reads with a limit, bounded lines, writes that
// take every byte, byte fields, and outputs that replace a file only when
// complete.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include "bytes.h"
#include "cli.h"
#include "common/bytes.h"
#include "common/files.h"

namespace {

using kt_test::Bytes;
using kt_test::TempDir;
namespace fs = std::filesystem;

// The hex text shows the byte order itself. Reading back alone would not, because a put and a get
// that were both reversed would still agree.
TEST(ByteFields, BothOrdersAtEveryWidth) {
    std::uint8_t b[4];
    common::put_le16(b, 0x1234);
    EXPECT_EQ(kt_test::to_hex(Bytes(b, b + 2)), "34 12");
    EXPECT_EQ(common::get_le16(b), 0x1234);
    common::put_be16(b, 0x1234);
    EXPECT_EQ(kt_test::to_hex(Bytes(b, b + 2)), "12 34");
    EXPECT_EQ(common::get_be16(b), 0x1234);
    common::put_le32(b, 0x89ABCDEF);
    EXPECT_EQ(kt_test::to_hex(Bytes(b, b + 4)), "ef cd ab 89");
    EXPECT_EQ(common::get_le32(b), 0x89ABCDEFu);
    common::put_be32(b, 0x89ABCDEF);
    EXPECT_EQ(kt_test::to_hex(Bytes(b, b + 4)), "89 ab cd ef");
    EXPECT_EQ(common::get_be32(b), 0x89ABCDEFu);
    std::vector<std::uint8_t> v;
    common::append_le16(v, 0xFFFE);
    common::append_le32(v, 1);
    EXPECT_EQ(kt_test::to_hex(v), "fe ff 01 00 00 00");

    // The view covers the six bytes just appended. From offset 4 two are left, and a length of 99
    // is cut to those two; a start at the end or past it gives an empty view.
    const common::ByteView view(v);
    EXPECT_EQ(view.sub(4).size, 2u);
    EXPECT_EQ(view.sub(4, 99).size, 2u);
    EXPECT_TRUE(view.sub(6).empty());
    EXPECT_TRUE(view.sub(60, 2).empty());
}

TEST(ReadWholeFile, LimitsAndRefusals) {
    TempDir dir;
    kt_test::write_text(dir / "ten", "0123456789");
    fs::create_directory(dir / "folder");
    struct Case {
        std::string name;
        std::size_t limit;
        common::ReadStatus status;
        std::string content;
    };
    // The limit is inclusive: ten bytes pass with limit 10, and with limit 9 the result is
    // too_large with no partial content.
    const Case cases[] = {
        {(dir / "ten").string(), 10, common::ReadStatus::ok, "0123456789"},
        {(dir / "ten").string(), 9, common::ReadStatus::too_large, ""},
        {(dir / "missing").string(), 100, common::ReadStatus::cannot_open, ""},
        {(dir / "folder").string(), 100, common::ReadStatus::cannot_open, ""},
        {"/dev/null", 100, common::ReadStatus::ok, ""},
        // A device that never ends is cut at the limit, not read forever.
        {"/dev/zero", 1 << 20, common::ReadStatus::too_large, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " limit " + std::to_string(c.limit));
        // The string starts with old text to show that a refused read clears it as well.
        std::string text = "old";
        EXPECT_EQ(common::read_whole_file(c.name, c.limit, text), c.status);
        EXPECT_EQ(text, c.content);
        std::vector<std::uint8_t> bytes;
        EXPECT_EQ(common::read_whole_file(c.name, c.limit, bytes), c.status);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.content);
    }
    // On Linux fopen can open a folder for reading and only the read fails, so open_input has to
    // refuse it itself. Clearing errno first keeps an earlier error from passing for EISDIR.
    errno = 0;
    EXPECT_FALSE(common::open_input((dir / "folder").string()));
    EXPECT_EQ(errno, EISDIR);
}

TEST(ReadLine, LinesEndsAndBounds) {
    TempDir dir;
    kt_test::write_text(dir / "f", "ab\r\n\nexactly8\n123456789\nlast");
    common::File f = common::open_input((dir / "f").string());
    ASSERT_TRUE(f);
    std::string line;
    using S = common::LineStatus;
    // The bound of 8 counts the characters before the newline, so "exactly8" is still a whole
    // line. "123456789" comes in two calls: eight characters with too_long, then "9" as an
    // ordinary line.
    EXPECT_EQ(common::read_line(f.get(), line, 8), S::line);
    EXPECT_EQ(line, "ab\r");  // the CR is the caller's to read
    EXPECT_EQ(common::read_line(f.get(), line, 8), S::line);
    EXPECT_EQ(line, "");
    EXPECT_EQ(common::read_line(f.get(), line, 8), S::line);
    EXPECT_EQ(line, "exactly8");
    EXPECT_EQ(common::read_line(f.get(), line, 8), S::too_long);
    EXPECT_EQ(line, "12345678");
    EXPECT_EQ(common::read_line(f.get(), line, 8), S::line);  // the rest of the long line
    EXPECT_EQ(line, "9");
    // Text without a newline before the end of the file is reported as last, and only the next
    // call reports end.
    EXPECT_EQ(common::read_line(f.get(), line, 8), S::last);
    EXPECT_EQ(line, "last");
    EXPECT_EQ(common::read_line(f.get(), line, 8), S::end);

    // The device gives no newline and no end, so only the bound can stop the read.
    common::File zero = common::open_input("/dev/zero");
    ASSERT_TRUE(zero);
    EXPECT_EQ(common::read_line(zero.get(), line, 4096), S::too_long);
}

TEST(WriteAll, EveryByteOrAFailure) {
    TempDir dir;
    const std::string big(1 << 20, 'x');
    const int fd = ::open((dir / "f").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // One system write may take fewer bytes than asked, so success has to mean that the full
    // mebibyte was written, as the file size confirms.
    EXPECT_TRUE(common::write_all(fd, big.data(), big.size()));
    ::close(fd);
    EXPECT_EQ(fs::file_size(dir / "f"), big.size());

    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    EXPECT_FALSE(common::write_all(full, "x", 1));
    ::close(full);
    common::File stream = common::open_file("/dev/full", "wb");
    ASSERT_TRUE(stream);
    // Buffered: the failure shows at the latest when the stream is closed.
    const bool written = common::write_all(stream.get(), big);
    // If the write already failed, the close is not tried; if the bytes were only buffered, the
    // close has to fail. Either way the pair must not report success.
    EXPECT_FALSE(written && common::close_file(stream));
}

TEST(ReplacingOutput, TheOldFileStaysUntilTheNewIsComplete) {
    TempDir dir;
    const std::string name = (dir / "out").string();
    kt_test::write_text(dir / "out", "old");

    {  // abandoned (a failed run): the old file as it was, nothing else left
        // Leaving this scope without a commit destroys the object, which has to remove the
        // temporary file and leave the target alone.
        common::ReplacingOutput out;
        ASSERT_TRUE(out.open(name));
        ASSERT_TRUE(common::write_all(out.file(), std::string("partial")));
        EXPECT_EQ(kt_test::read_text(dir / "out"), "old");
        // The temporary file lies in the target's own folder, and so on its file system; a rename
        // cannot cross from one file system to another.
        EXPECT_EQ(fs::path(out.temporary_name()).parent_path(), dir.path());
    }
    EXPECT_EQ(kt_test::read_text(dir / "out"), "old");
    EXPECT_EQ(kt_test::list_folder(dir.path()), "out");

    common::ReplacingOutput out;
    ASSERT_TRUE(out.open(name));
    ASSERT_TRUE(common::write_all(out.file(), std::string("new")));
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(kt_test::read_text(dir / "out"), "new");
    EXPECT_EQ(kt_test::list_folder(dir.path()), "out");

    // The usual mode of a new file, not mkstemp's 0600.
    const mode_t mask = umask(022);
    common::ReplacingOutput fresh;
    ASSERT_TRUE(fresh.open((dir / "fresh").string()));
    ASSERT_TRUE(fresh.commit());
    umask(mask);
    // A new file asks for 0666, and the umask 022 takes the write right from group and others,
    // which leaves 0644. The umask is set for the test so that the result does not depend on the
    // user's own setting.
    EXPECT_EQ(fs::status(dir / "fresh").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    // Nowhere to write: no file at all.
    common::ReplacingOutput nowhere;
    EXPECT_FALSE(nowhere.open((dir / "no" / "such" / "out").string()));
}

TEST(ReplacingOutput, LinksStayLinksAndDevicesAreWrittenAsTheyAre) {
    TempDir dir;
    fs::create_directory(dir / "real");
    kt_test::write_text(dir / "real" / "font", "old");
    // The link's text is relative, so it must be resolved from the folder that holds the link, not
    // from the working directory.
    fs::create_symlink("real/font", dir / "link");
    common::ReplacingOutput out;
    ASSERT_TRUE(out.open((dir / "link").string()));
    ASSERT_TRUE(common::write_all(out.file(), std::string("new")));
    ASSERT_TRUE(out.commit());
    // Replacing the link itself would leave a plain file here and the old text in real/font.
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(kt_test::read_text(dir / "real" / "font"), "new");

    common::ReplacingOutput null;
    // A device must be written directly: putting a finished file in its place would turn /dev/null
    // into a regular file.
    ASSERT_TRUE(null.open("/dev/null"));
    ASSERT_TRUE(common::write_all(null.file(), std::string("x")));
    EXPECT_TRUE(null.commit());
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    common::ReplacingOutput full;
    ASSERT_TRUE(full.open("/dev/full"));
    const bool written = common::write_all(full.file(), std::string(1 << 16, 'x'));
    EXPECT_FALSE(written && full.commit());
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST(ReplacingOutput, AFileSizeLimitLeavesTheOldFile) {
    TempDir dir;
    const std::string name = (dir / "out").string();
    kt_test::write_text(dir / "out", "old");
    // The size limit holds for a whole process, so it is set in a child and does not touch the
    // test runner.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ ends the process; when it is ignored, the write past 4096 bytes fails
        // with an error that the code can return.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        // Exit code 2 means the output could not be opened, 1 that the write or the commit failed,
        // 0 that both succeeded. The parent expects 1.
        int code = 2;
        {
            // The inner block ends the output's life before _exit, which runs no destructors;
            // otherwise the temporary file would stay behind.
            common::ReplacingOutput out;
            if (out.open(name)) {
                const bool written = common::write_all(out.file(), std::string(1 << 16, 'x'));
                code = written && out.commit() ? 0 : 1;
            }
        }
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(kt_test::read_text(dir / "out"), "old");
    EXPECT_EQ(kt_test::list_folder(dir.path()), "out");
}

// Runs `body` in a child process and returns its exit status, or 128 and
// the signal that ended it.
int in_child(const std::function<int()>& body) {
    // Emptying the stdio buffers before the fork keeps the child from inheriting pending output
    // that it could write a second time.
    std::fflush(nullptr);
    const pid_t child = fork();
    // _exit keeps the child from returning into the test runner and running the remaining tests
    // there.
    if (child == 0) _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Replaces the file `name` with `text`, as every program's output does.
bool replace(const std::string& name, const std::string& text) {
    common::ReplacingOutput out;
    // Each step runs only if the one before succeeded, so nothing incomplete is committed; after a
    // failure the destructor discards the output.
    return out.open(name) && common::write_all(out.file(), text) && out.commit();
}

TEST(ReplacingOutput, TheReplacedFileKeepsItsModeAndOwner) {
    TempDir dir;
    const std::string name = (dir / "out").string();
    const mode_t mask = umask(022);
    // 0444 shows that the old file need not be writable, and 02750 carries the set-group-ID bit,
    // which a change of owner can clear.
    for (mode_t mode : {0600, 0755, 0640, 0604, 0444, 02750}) {
        SCOPED_TRACE(mode);
        kt_test::write_text(dir / "out", "old");
        ASSERT_EQ(chmod(name.c_str(), mode), 0);
        ASSERT_TRUE(replace(name, "new"));
        struct stat st {};
        ASSERT_EQ(stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(kt_test::read_text(dir / "out"), "new");
    }
    // The umask belongs to the process, so it is restored before the skip below can leave the
    // test.
    umask(mask);
    if (geteuid() != 0) GTEST_SKIP() << "the owner of another user's file needs root";
    kt_test::write_text(dir / "theirs", "old");
    const std::string theirs = (dir / "theirs").string();
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(theirs.c_str(), 0640), 0);
    ASSERT_TRUE(replace(theirs, "new"));
    struct stat st {};
    ASSERT_EQ(stat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(ReplacingOutput, AGroupThatCannotBeKeptGetsNoRights) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
    TempDir dir;
    // The child runs as another user and needs the right to create its temporary file in this
    // folder.
    fs::permissions(dir.path(), fs::perms::all);
    const std::string name = (dir / "out").string();
    kt_test::write_text(dir / "out", "old");
    // Root's file, in a folder anyone may write; nobody replaces it.
    ASSERT_EQ(chmod(name.c_str(), 0664), 0);
    const int status = in_child([&] {
        // The group has to change first: once the user ID is no longer root's, setgid would be
        // refused.
        if (setgid(65534) != 0 || setuid(65534) != 0) return 2;
        return replace(name, "new") ? 0 : 1;
    });
    ASSERT_EQ(status, 0);
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    // The mode 0664 becomes 0604. Owner and others keep their rights, but the new file belongs to
    // a different group, so the group digit drops to 0.
    EXPECT_EQ(st.st_mode & 07777, 0604u);  // root's group rights are not handed to nobody's group
}

TEST(ReplacingOutput, AFolderThatTakesNoNewFileIsWrittenInPlace) {
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    fs::create_directory(dir / "shut");
    const std::string name = (dir / "shut" / "out").string();
    // The old text is longer than the new one, so a write in place that did not shorten the file
    // would leave a tail.
    kt_test::write_text(dir / "shut" / "out", "the old content, longer than the new");
    // The second name shows later whether the same file was written: a replaced file would leave
    // the old text under this name.
    fs::create_hard_link(dir / "shut" / "out", dir / "link");
    fs::permissions(dir / "shut" / "out", fs::perms(0666));
    // Without the write right on the folder no temporary file can be created in it, while the file
    // itself stays writable for everyone. This comes last because the file and its link must exist
    // before.
    fs::permissions(dir / "shut", fs::perms(0555));
    struct stat before {};
    ASSERT_EQ(stat(name.c_str(), &before), 0);
    // Root writes any folder: the case runs as nobody then.
    auto as_user = [](const std::function<int()>& body) {
        return in_child([&] {
            // Only root has to change user, since the folder's mode does not bind it; an ordinary
            // user is already held by it.
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 2;
            return body();
        });
    };
    // Abandoned, and a file that got no content: the old file as it was.
    EXPECT_EQ(as_user([&] {
                  common::ReplacingOutput out;
                  // Writing in place has no temporary file, so its name must be empty.
                  if (!out.open(name) || !out.in_place() || !out.temporary_name().empty()) return 1;
                  // These bytes must not reach the target before a commit, or abandoning could not
                  // bring the old text back.
                  common::write_all(out.file(), std::string(100000, 'x'));
                  out.abandon();
                  common::ReplacingOutput empty;
                  // Opening alone must not empty the target; this output ends uncommitted as the
                  // function returns.
                  return empty.open(name) ? 0 : 1;
              }),
              0);
    EXPECT_EQ(kt_test::read_text(dir / "shut" / "out"), "the old content, longer than the new");
    // Committed: the new content in the same file.
    EXPECT_EQ(as_user([&] { return replace(name, "new") ? 0 : 1; }), 0);
    EXPECT_EQ(kt_test::read_text(dir / "shut" / "out"), "new");
    EXPECT_EQ(kt_test::read_text(dir / "link"), "new");
    struct stat after {};
    ASSERT_EQ(stat(name.c_str(), &after), 0);
    // The same inode number means the file was rewritten, not replaced, which is also why the link
    // shows the new text and the mode is still 0666.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0666u);
    EXPECT_EQ(kt_test::list_folder(dir / "shut"), "out");
    // A file that may not be written either: refused, nothing changed.
    fs::permissions(dir / "shut", fs::perms(0755));
    fs::permissions(dir / "shut" / "out", fs::perms(0644));
    fs::permissions(dir / "shut", fs::perms(0555));
    // Run as an ordinary user, the test owns the file and 0644 lets it write, so the refusal can
    // only be seen when root steps down to another user.
    if (geteuid() == 0) {
        EXPECT_EQ(as_user([&] { return replace(name, "other") ? 0 : 1; }), 1);
        EXPECT_EQ(kt_test::read_text(dir / "shut" / "out"), "new");
    }
}

TEST(ReplacingOutput, AStopSignalRemovesTheTemporaryFile) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(signal_number);
        TempDir dir;
        const std::string name = (dir / "out").string();
        kt_test::write_text(dir / "out", "old");
        const int status = in_child([&] {
            // Two outputs are open at once, one over an existing file and one for a new name, so
            // the signal must clean up more than one temporary file.
            common::ReplacingOutput first, second;
            if (!first.open(name) || !second.open((dir / "new").string())) return 1;
            common::write_all(first.file(), std::string(100000, 'x'));
            // The flush puts partial content on disk, so there is a real unfinished file to remove
            // when the signal comes.
            std::fflush(first.file());
            raise(signal_number);
            // This is reached only if the signal did not end the process; the status 0 then fails
            // the check below.
            return 0;
        });
        // The run ends as the signal ends a program, without its temporary files.
        EXPECT_EQ(status, 128 + signal_number);
        // The second target was never committed, so neither it nor a temporary file may be listed.
        EXPECT_EQ(kt_test::list_folder(dir.path()), "out");
        EXPECT_EQ(kt_test::read_text(dir / "out"), "old");
    }
    // A signal ignored from the start (nohup) stays ignored.
    TempDir dir;
    const int status = in_child([&] {
        // The signal is ignored before the output is opened, so opening must respect that setting
        // and not put a handler in its place.
        signal(SIGHUP, SIG_IGN);
        common::ReplacingOutput out;
        if (!out.open((dir / "out").string())) return 1;
        raise(SIGHUP);
        // The raised signal has no effect and the run goes on to commit; nothing was written, yet
        // the file must exist afterwards.
        return out.commit() ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(kt_test::list_folder(dir.path()), "out");
}

}  // namespace
