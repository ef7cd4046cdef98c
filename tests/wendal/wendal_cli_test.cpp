// wendal run as a program: every message with its exit status, the names it
// forms, the ".pkd" file byte for byte and its date stamp.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "cli.h"
#include "pk_fixture.h"

namespace {

using namespace wendal_test;
using kt_test::TempDir;
namespace fs = std::filesystem;

const std::string kUsage =
    "\t<<< wendal: Utility for long PK files used by ornalu/tavrel >>>\n"
    "\t\t\t\t\tver 1.1, 1991, for POSIX systems\n"
    "Usage: wendal file_name\n";

// The PK file of characters 65 to 90 that most cases start from: each
// packet's offset is 23 + 8 x (code - 65) (a preamble of 23 bytes, then short
// packets of 5 body bytes).
Bytes letters() {
    Bytes b = preamble("test");
    for (int code = 65; code <= 90; ++code) append(b, short_packet(code, 5));
    append(b, post());
    return b;
}

std::string codes(int first, int last) {
    std::string out;
    char text[16];
    for (int code = first; code <= last; ++code) {
        std::snprintf(text, sizeof text, "%8d", code);
        out += text;
    }
    return out;
}

// The ".pkd" file's start for a recorded name: pre, 63, the comment.
Bytes pkd_head(const std::string& recorded, int first, int last) {
    Bytes b;
    put(b, 247, 1);
    put(b, 63, 1);
    put(b, recorded.size() + 5, 1);
    put(b, static_cast<std::uint32_t>(first), 2);
    put(b, static_cast<std::uint32_t>(last), 2);
    for (char c : recorded) b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(0);
    append(b, kt_test::hex("00a00000 12345678 00084d5d 00084d5e"));  // ds, cs, hppp, vppp of preamble()
    return b;
}

struct Case {
    const char* what;
    std::vector<std::string> args;
    std::function<void(const fs::path&)> setup;
    std::string out;
    int status;
    std::function<void(const fs::path&)> check;
    std::string err = {};
};

void run_cases(const std::vector<Case>& cases) { kt_test::expect_cli_cases(kt_test::program_path("wendal"), cases); }

auto file(const std::string& name, const Bytes& bytes) {
    return [name, bytes](const fs::path& d) {
        if (fs::path(name).has_parent_path()) fs::create_directories(d / fs::path(name).parent_path());
        kt_test::write_bytes(d / name, bytes);
    };
}

auto pkd_is(const std::string& name, const Bytes& bytes) {
    return [name, bytes](const fs::path& d) { EXPECT_EQ(kt_test::to_hex(kt_test::read_bytes(d / name)), kt_test::to_hex(bytes)); };
}

auto no_file(const std::string& name) {
    return [name](const fs::path& d) { EXPECT_FALSE(fs::exists(fs::symlink_status(d / name))) << name; };
}

TEST(WendalCli, UsageAndFilesThatAreRefused) {
    const Bytes kanji_pk = kt_test::hex("00 00 f7 4b 10 00 10 00 02 00" + std::string(44, '0'));
    run_cases({
        {"no argument", {}, nullptr, kUsage, 1, nullptr},
        {"two arguments", {"x.pk", "y.pk"}, file("x.pk", letters()), kUsage, 1, no_file("x.pkd")},
        {"a missing PK file", {"nosuch.pk"}, nullptr, "Error: Cannot open PK file nosuch.pk\n", 1,
         no_file("nosuch.pkd")},
        {"a folder is no PK file", {"fonts"}, [](const fs::path& d) { fs::create_directory(d / "fonts"); },
         "Error: Cannot open PK file fonts\n", 1, no_file("fonts.pkd")},
        {"a kanji PK file", {"k16.pk"}, file("k16.pk", kanji_pk), "Error: k16.pk is not PK format font file.\n", 1,
         no_file("k16.pkd")},
        {"an empty file", {"e.pk"}, file("e.pk", {}), "Error: e.pk is not PK format font file.\n", 1,
         no_file("e.pkd")},
        {"a .pkd file", {"old.pk"}, file("old.pk", kt_test::hex("f7 3f 09")),
         "Error: old.pk is not PK format font file.\n", 1, no_file("old.pkd")},
        {"a .pkd name that cannot be made", {"x.pk"},
         [](const fs::path& d) {
             kt_test::write_bytes(d / "x.pk", letters());
             fs::create_directory(d / "x.pkd");
         },
         "Error: Cannot create x.pkd\n", 1, nullptr},
        // A PK file called x.pkd would be its own ".pkd" file: it stays whole.
        {"the PK file is its own .pkd name", {"x.pkd"}, file("x.pkd", letters()), "", 1, pkd_is("x.pkd", letters()),
         "wendal: cannot create x.pkd: it is the PK file x.pkd itself\n"},
        {"the same, through a link and a directory", {"sub/font.pk"},
         [](const fs::path& d) {
             kt_test::write_bytes(d / "font.pkd", letters());
             fs::create_directory(d / "sub");
             fs::create_symlink("../font.pkd", d / "sub/font.pk");
         },
         "", 1, pkd_is("font.pkd", letters()), "wendal: cannot create font.pkd: it is the PK file sub/font.pk itself\n"},
    });
}

TEST(WendalCli, TheIndexByteForByte) {
    // Characters 65 to 90: a 78-byte table, 25 + 4 + 78 = 107 bytes.
    Bytes x = pkd_head("x.pk", 65, 90);
    for (int code = 65; code <= 90; ++code) put(x, 23 + 8 * (code - 65), 3);
    x.push_back(245);
    ASSERT_EQ(x.size(), 107u);

    // Gaps between the first and last code hold 0 0 0; codes 0 and 255 reach
    // the ends of the table.
    Bytes gaps_pk = preamble("test");
    append(gaps_pk, short_packet(0, 1));     // at 23
    append(gaps_pk, short_packet(255, 1));   // at 27
    append(gaps_pk, short_packet(100, 1));   // at 31
    append(gaps_pk, post());
    Bytes gaps = pkd_head("gaps.pk", 0, 255);
    for (int code = 0; code <= 255; ++code) put(gaps, code == 0 ? 23 : code == 255 ? 27 : code == 100 ? 31 : 0, 3);
    gaps.push_back(245);

    // A duplicate is counted twice; the later offset stays.
    Bytes dup_pk = preamble("test");
    append(dup_pk, short_packet(66, 5));  // at 23
    append(dup_pk, short_packet(65, 5));  // at 31
    append(dup_pk, short_packet(66, 5));  // at 39
    append(dup_pk, post());
    Bytes dup = pkd_head("dup.pk", 65, 66);
    put(dup, 31, 3);
    put(dup, 39, 3);
    dup.push_back(245);

    // Bytes that are no command are reported, and the scan goes on.
    Bytes odd_pk = preamble("test");
    append(odd_pk, kt_test::hex("fa f7"));
    append(odd_pk, short_packet(65, 0));  // at 25
    append(odd_pk, post());
    Bytes odd = pkd_head("odd.pk", 65, 65);
    put(odd, 25, 3);
    odd.push_back(245);

    run_cases({
        {"characters 65 to 90", {"x.pk"}, file("x.pk", letters()),
         codes(65, 90) + "\nCreate x.pkd (26 characters: 65 - 90) for x.pk\n", 0, pkd_is("x.pkd", x)},
        {"gaps and both ends of the table", {"gaps.pk"}, file("gaps.pk", gaps_pk),
         "       0     255     100\nCreate gaps.pkd (3 characters: 0 - 255) for gaps.pk\n", 0,
         pkd_is("gaps.pkd", gaps)},
        {"a duplicate", {"dup.pk"}, file("dup.pk", dup_pk),
         "      66      65      66\nCreate dup.pkd (3 characters: 65 - 66) for dup.pk\n", 0, pkd_is("dup.pkd", dup)},
        {"unexpected codes", {"odd.pk"}, file("odd.pk", odd_pk),
         "Error: Unexpected code 250!Error: Unexpected code 247!      65\nCreate odd.pkd (1 characters: 65 - 65) for "
         "odd.pk\n",
         0, pkd_is("odd.pkd", odd)},
    });
}

TEST(WendalCli, TheNamesFormedFromTheArgument) {
    auto x_with = [](const std::string& recorded) {
        Bytes b = pkd_head(recorded, 65, 90);
        for (int code = 65; code <= 90; ++code) put(b, 23 + 8 * (code - 65), 3);
        b.push_back(245);
        return b;
    };
    const std::string longdir(70, 'd');
    run_cases({
        // On this system "c:\fonts\x.pk" is one file name; the drive is dropped,
        // "\fonts\x.pk" (11 characters, a comment of 16) recorded.
        {"drive and backslashes", {"c:\\fonts\\x.pk"}, file("c:\\fonts\\x.pk", letters()),
         codes(65, 90) + "\nCreate x.pkd (26 characters: 65 - 90) for \\fonts\\x.pk\n", 0,
         [x_with](const fs::path& d) {
             const Bytes pkd = kt_test::read_bytes(d / "x.pkd");
             EXPECT_EQ(pkd, x_with("\\fonts\\x.pk"));
             EXPECT_EQ(pkd[2], 16);
         }},
        {"a directory: the .pkd file goes to the current one", {"fonts/x.pk"}, file("fonts/x.pk", letters()),
         codes(65, 90) + "\nCreate x.pkd (26 characters: 65 - 90) for fonts/x.pk\n", 0,
         [x_with](const fs::path& d) {
             EXPECT_EQ(kt_test::read_bytes(d / "x.pkd"), x_with("fonts/x.pk"));
             EXPECT_FALSE(fs::exists(d / "fonts/x.pkd"));
         }},
        {"leading blanks", {"  x.pk"}, file("  x.pk", letters()),
         codes(65, 90) + "\nCreate x.pkd (26 characters: 65 - 90) for x.pk\n", 0, pkd_is("x.pkd", x_with("x.pk"))},
        {"no extension", {"x"}, file("x", letters()), codes(65, 90) + "\nCreate x.pkd (26 characters: 65 - 90) for x\n",
         0, pkd_is("x.pkd", x_with("x"))},
        {"a long name is cut to DOS's 8 + 3", {"abcdefghij.pkfont"}, file("abcdefghij.pkfont", letters()),
         codes(65, 90) + "\nCreate abcdefgh.pkd (26 characters: 65 - 90) for abcdefgh.pkf\n", 0,
         pkd_is("abcdefgh.pkd", x_with("abcdefgh.pkf"))},
        {"a long directory keeps its first 65 characters", {longdir + "/x.pk"}, file(longdir + "/x.pk", letters()),
         codes(65, 90) + "\nCreate x.pkd (26 characters: 65 - 90) for " + longdir.substr(0, 65) + "\\x.pk\n", 0,
         pkd_is("x.pkd", x_with(longdir.substr(0, 65) + "\\x.pk"))},
        // Names longer than DOS allowed are split whole: the name is found at the end.
        {"a path of more than 80 characters", {"a/" + longdir + "/font.pk"}, file("a/" + longdir + "/font.pk", letters()),
         codes(65, 90) + "\nCreate font.pkd (26 characters: 65 - 90) for " + ("a/" + longdir).substr(0, 65) +
             "\\font.pk\n",
         0, no_file("a.pkd")},
    });
}

TEST(WendalCli, RunsThatEndEarly) {
    const Bytes pre = preamble("test");
    Bytes cut_in_packet = pre;
    append(cut_in_packet, short_packet(65, 5));
    append(cut_in_packet, short_packet(66, 5));
    cut_in_packet.resize(cut_in_packet.size() - 2);
    Bytes no_post = pre;
    append(no_post, short_packet(65, 5));
    Bytes large = pre;
    append(large, short_packet(65, 5));
    append(large, long_packet(256, 5));
    append(large, post());
    Bytes negative = pre;
    append(negative, long_packet(-5, 5));
    append(negative, post());
    Bytes none = pre;
    append(none, xxx(1, "only a special"));
    append(none, no_op());
    append(none, post());
    Bytes cut_in_comment = {247, 89, 10, 'a'};

    // A run that ends early makes no index, and an index of an earlier run
    // stays byte for byte (a cut one would begin with the mark the drivers
    // trust).
    const Bytes old_index = kt_test::hex("f7 3f 0d 00 41 00 5a");
    auto with_old_index = [&old_index](const Bytes& pk) {
        return [pk, old_index](const fs::path& d) {
            kt_test::write_bytes(d / "x.pk", pk);
            kt_test::write_bytes(d / "x.pkd", old_index);
        };
    };
    const auto kept = pkd_is("x.pkd", old_index);
    run_cases({
        {"no character", {"x.pk"}, file("x.pk", none), "\nEroor: No character in x.pk", 1, no_file("x.pkd")},
        {"no character, an old index", {"x.pk"}, with_old_index(none), "\nEroor: No character in x.pk", 1, kept},
        {"the end inside a packet", {"x.pk"}, with_old_index(cut_in_packet), "      65      66Error: Reading PK file\n",
         1, kept},
        {"the end inside the comment", {"x.pk"}, with_old_index(cut_in_comment), "Error: Reading PK file\n", 1, kept},
        {"the end inside ds to vppp", {"x.pk"}, file("x.pk", Bytes(pre.begin(), pre.end() - 3)),
         "Error: Reading PK file\n", 1, no_file("x.pkd")},
        {"the end before post", {"x.pk"}, with_old_index(no_post), "      65\n", 1, kept,
         "wendal: cannot read x.pk: it ends before its postamble\n"},
        {"code 256", {"x.pk"}, with_old_index(large), "      65\nError: Large character code 256!\n", 1, kept},
        {"a negative code", {"x.pk"}, with_old_index(negative), "", 1, kept,
         "wendal: cannot index x.pk: negative character code -5\n"},
    });
}

TEST(WendalCli, APacketBeyond24BitsMakesNoIndex) {
    Bytes big = preamble("test");
    append(big, short_packet(65, 0));
    const std::size_t body = static_cast<std::size_t>((1u << 24) - big.size() - 9);
    append(big, long_packet(66, body));
    ASSERT_EQ(big.size(), 1u << 24);
    append(big, short_packet(67, 0));
    append(big, post());
    run_cases({
        {"a packet at 16777216", {"big.pk"}, file("big.pk", big), "      65      66\n", 1, no_file("big.pkd"),
         "wendal: cannot index big.pk: character 67 begins at offset 16777216, beyond the 16777215 bytes that "
         "big.pkd can record\n"},
    });
}

TEST(WendalCli, TheIndexTakesThePkFilesStamp) {
    TempDir dir;
    kt_test::write_bytes(dir / "x.pk", letters());
    const struct timespec times[2] = {{0, UTIME_OMIT}, {675780896, 500000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "x.pk").c_str(), times, 0), 0);
    kt_test::RunOptions options;
    options.cwd = dir.path();
    const kt_test::RunResult r = kt_test::run_program(kt_test::program_path("wendal"), {"x.pk"}, options);
    ASSERT_EQ(r.status, 0);
    struct stat st {};
    ASSERT_EQ(stat((dir / "x.pkd").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 675780896);
    EXPECT_EQ(st.st_mtim.tv_nsec, 500000000);
}

TEST(WendalCli, AFailedWriteLeavesNoIndex) {
    // A file size limit of 512 bytes takes the header but not the whole
    // table of codes 0 to 255; the shell makes the program ignore SIGXFSZ so
    // that the write fails instead.
    Bytes pk = preamble("test");
    append(pk, short_packet(0, 1));
    append(pk, short_packet(255, 1));
    append(pk, post());
    TempDir dir;
    kt_test::write_bytes(dir / "x.pk", pk);
    kt_test::RunOptions options;
    options.cwd = dir.path();
    const kt_test::RunResult r = kt_test::run_program(
        "/bin/sh", {"-c", "trap '' XFSZ && exec prlimit --fsize=512 \"$0\" x.pk", kt_test::program_path("wendal")},
        options);
    EXPECT_EQ(r.out, "       0     255\nError int creating x.pkd\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(kt_test::list_folder(dir.path()), "x.pk");
}

// The drivers take a .pkd file for good by its first two bytes. A good index
// made before must survive a run whose write fails, byte for byte: under a
// file-size limit (and no help from the shell: the program itself ignores
// SIGXFSZ) nothing of the new index takes its place. Its other names (hard
// links) and its mode stay as they were after a run that succeeds.
TEST(WendalCli, AFailedWriteLeavesTheOldIndexAsItWas) {
    Bytes pk = preamble("test");
    append(pk, short_packet(0, 1));
    append(pk, short_packet(255, 1));
    append(pk, post());
    const std::string wendal = kt_test::program_path("wendal");
    const std::string prlimit = kt_test::find_on_path("prlimit");
    ASSERT_FALSE(prlimit.empty()) << "prlimit (util-linux) is needed";
    for (const int limit : {1, 2, 40, 512, 796}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        TempDir dir;
        kt_test::write_bytes(dir / "x.pk", pk);
        kt_test::RunOptions options;
        options.cwd = dir.path();
        ASSERT_EQ(kt_test::run_program(wendal, {"x.pk"}, options).status, 0);
        const Bytes good = kt_test::read_bytes(dir / "x.pkd");
        ASSERT_EQ(good.size(), 25u + 4 + 3 * 256);
        ASSERT_GT(good.size(), static_cast<std::size_t>(limit));

        const kt_test::RunResult r =
            kt_test::run_program(prlimit, {"--fsize=" + std::to_string(limit), wendal, "x.pk"}, options);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "       0     255\nError int creating x.pkd\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(kt_test::read_bytes(dir / "x.pkd"), good);
        EXPECT_EQ(kt_test::list_folder(dir.path()), "x.pk x.pkd");
    }

    TempDir dir;
    kt_test::write_bytes(dir / "x.pk", letters());
    kt_test::write_bytes(dir / "x.pkd", pk);
    fs::create_hard_link(dir / "x.pkd", dir / "other.pkd");
    fs::permissions(dir / "x.pkd", fs::perms(0600));
    kt_test::RunOptions options;
    options.cwd = dir.path();
    ASSERT_EQ(kt_test::run_program(wendal, {"x.pk"}, options).status, 0);
    EXPECT_EQ(kt_test::read_bytes(dir / "other.pkd"), pk);
    EXPECT_EQ(kt_test::read_bytes(dir / "x.pkd").size(), 25u + 4 + 3 * 26);
    EXPECT_EQ(fs::status(dir / "x.pkd").permissions(), fs::perms(0600));
}

TEST(WendalCli, HelpVersionAndAStandardOutputThatTakesNothing) {
    const std::string wendal = kt_test::program_path("wendal");
    // A lone --help or --version is one of the suite's conventions (see the
    // robustness tests). Only a lone --help is the convention: with another argument it is the usage text.
    kt_test::expect_cli_case(wendal, {{"--help", "x.pk"}, nullptr, std::nullopt, kUsage, "", 1, nullptr});

    // Everything wendal says goes to standard output; when none of it can be
    // written the run is no success, though the index itself was made.
    TempDir dir;
    kt_test::write_bytes(dir / "x.pk", letters());
    kt_test::RunOptions options;
    options.cwd = dir.path();
    const kt_test::RunResult full =
        kt_test::run_program("/bin/sh", {"-c", "exec \"$0\" x.pk >/dev/full", wendal}, options);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "wendal: cannot write to standard output: No space left on device\n");
}

}  // namespace
