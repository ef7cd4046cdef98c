// What every program of the suite does alike, as a Linux user expects it:
// --help and --version print and touch nothing, a standard output that takes
// nothing makes the run fail, and an input that never ends (a link to
// /dev/zero) ends the run with a message under a memory limit, not a signal.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bytes.h"
#include "cli.h"

namespace {

using kt_test::kSanitized;
using kt_test::TempDir;
namespace fs = std::filesystem;

const char* const kPrograms[] = {"sorbel", "romdump", "ardith", "wendal", "quenby", "brenna", "parcet", "talmer"};

// Files a careless run would overwrite or read: each program's fixed output
// names and a few inputs, so that "touches no file" means something.
void bait(const fs::path& dir) {
    kt_test::write_text(dir / "kfont16", "old kfont16");
    kt_test::write_text(dir / "gs_exec.bat", "REM old\r\n");
    kt_test::write_text(dir / "--help.src", "old");
    kt_test::write_text(dir / "--version.src", "old");
    kt_test::write_text(dir / "--help", "old");
}

// True when `help` has a line of its own for `option`: the option after the
// two blanks of the indent, then blanks, then the words that explain it.
bool has_option_line(const std::string& help, const std::string& option) {
    std::size_t at = 0;
    while (at < help.size()) {
        std::size_t end = help.find('\n', at);
        if (end == std::string::npos) end = help.size();
        const std::string line = help.substr(at, end - at);
        at = end + 1;
        if (line.rfind("  " + option + " ", 0) != 0) continue;
        if (line.find_first_not_of(' ', 2 + option.size()) != std::string::npos) return true;
    }
    return false;
}

// A lone --help or --version prints its text on standard output, ends with
// 0 and touches no file. --version gives the program, its version and year;
// --help has a line for each option (a sample of each program's, those the
// DOS usage texts lacked among them).
TEST(Conventions, HelpAndVersion) {
    struct Case {
        const char* program;
        const char* version;
        std::vector<const char*> options;
    };
    const Case cases[] = {
        {"sorbel", "sorbel ver 1.8 (1990-93), for POSIX systems\n",
         {"orig_file", "pk_file", "width", "height", "+number", "H", "f", "r", "--help", "--version"}},
        {"romdump", "romdump 1.0, for POSIX systems\n",
         {"ROMDUMP_FONT", "ROMDUMP_SIZE", "ROMDUMP_FACE", "--help", "--version"}},
        {"ardith", "ardith 1.0 (June 1990), for POSIX systems\n",
         {"original_file", "font_file", "width, height", "-m", "-fdata_file", "-sshift", "-t", "--help", "--version"}},
        {"wendal", "wendal 1.1 (1991), for POSIX systems\n", {"file_name", "--help", "--version"}},
        {"quenby", "quenby 2.3 (1990-93), for POSIX systems\n", {"file", "-r file", "--help", "--version"}},
        {"brenna", "brenna 1.2 (Sep. 1993), for POSIX systems\n",
         {"fax_file", "-s=<top_skip>", "-d=<dir>", "-p=<page>", "-w=<width>", "-w=?", "-w", "-i", "-r", "-o=<name>",
          "-g", "-m", "-2", "-4", "--help", "--version"}},
        {"parcet", "parcet 0.4 (Mar 7 1993), for POSIX systems\n", {"gs_options", "part_files", "--help", "--version"}},
        {"talmer", "talmer 0.1 (April 1993), for POSIX systems\n",
         {"-h", "-p<page_number>", "-n", "batch file", "--help", "--version"}},
    };
    for (const Case& c : cases) {
        for (const char* flag : {"--help", "--version"}) {
            SCOPED_TRACE(std::string(c.program) + " " + flag);
            TempDir dir;
            bait(dir.path());
            const std::string before = kt_test::list_folder(dir.path());
            kt_test::RunOptions options;
            options.cwd = dir.path();
            const kt_test::RunResult r = kt_test::run_program(kt_test::program_path(c.program), {flag}, options);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            if (std::string(flag) == "--version") {
                EXPECT_EQ(r.out, c.version);
            } else {
                for (const char* option : c.options) EXPECT_TRUE(has_option_line(r.out, option)) << option;
            }
            EXPECT_EQ(kt_test::list_folder(dir.path()), before);
            EXPECT_EQ(kt_test::read_text(dir / "kfont16"), "old kfont16");
            EXPECT_EQ(kt_test::read_text(dir / "gs_exec.bat"), "REM old\r\n");
            EXPECT_EQ(kt_test::read_text(dir / "--help.src"), "old");
        }
    }
}

// Runs `command` by the shell in a fresh folder prepared by `setup`.
kt_test::RunResult shell(const std::string& command, const std::function<void(const fs::path&)>& setup = {},
                         int timeout = 60) {
    TempDir dir;
    if (setup) setup(dir.path());
    kt_test::RunOptions options;
    options.cwd = dir.path();
    options.timeout_seconds = timeout;
    return kt_test::run_program("/bin/sh", {"-c", command}, options);
}

TEST(Conventions, AStandardOutputThatTakesNothingFailsTheRun) {
    const std::string sorbel = kt_test::program_path("sorbel");
    const std::string ardith = kt_test::program_path("ardith");
    const std::string wendal = kt_test::program_path("wendal");
    const std::string brenna = kt_test::program_path("brenna");
    auto font_files = [](const fs::path& d) {
        kt_test::write_bytes(d / "src", kt_test::Bytes(64, 0x55));
        kt_test::write_bytes(d / "tgt", kt_test::Bytes(7801 * 32, 0));
        kt_test::write_text(d / "map", "0 8481 8482\n");
        kt_test::write_bytes(d / "font", kt_test::Bytes(32 * 4, 0x0F));
    };
    std::vector<std::string> commands = {
        "'" + sorbel + "' font out.kpk 16 16 +-7802",
        "'" + ardith + "' src tgt 16 -fmap -t",
    };
    const fs::path pk = "/usr/share/texlive/texmf-dist/fonts/pk/ljfour/public/cm/dpi600/cmr10.pk";
    if (fs::exists(pk)) commands.push_back("'" + wendal + "' " + pk.string());
    if (!kt_test::find_on_path("pbmtog3").empty())
        commands.push_back("pbmmake -white 1728 8 | pbmtog3 -reversebits > f.g3 && '" + brenna + "' -s=0 f.g3");
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const kt_test::RunResult fine = shell(command + " >/dev/null", font_files);
        EXPECT_EQ(fine.status, 0) << fine.err;
        const kt_test::RunResult full = shell(command + " >/dev/full", font_files);
        EXPECT_NE(full.status, 0);
        EXPECT_EQ(full.signal, 0);
        EXPECT_NE(full.err, "");
    }
    EXPECT_EQ(commands.size(), 4u) << "wendal's PK font (texlive-base) or netpbm is missing";
}

TEST(Conventions, AnInputThatNeverEndsIsRefusedWithinTheMemoryLimit) {
    if (kt_test::find_on_path("prlimit").empty()) GTEST_SKIP() << "prlimit (util-linux) is missing";
    if (kSanitized) GTEST_SKIP() << "a memory limit cannot be tried under AddressSanitizer";
    const std::string limit = "prlimit --as=1073741824 ";
    struct Case {
        std::string command;
        std::function<void(const fs::path&)> setup;
    };
    const Case cases[] = {
        {limit + "'" + kt_test::program_path("ardith") + "' src tgt 16 -f/dev/zero",
         [](const fs::path& d) {
             kt_test::write_bytes(d / "src", kt_test::Bytes(64, 0x55));
             kt_test::write_bytes(d / "tgt", kt_test::Bytes(64, 0));
         }},
        {limit + "'" + kt_test::program_path("talmer") + "'",
         [](const fs::path& d) { fs::create_symlink("/dev/zero", d / "gs_exec.bat"); }},
        {limit + "'" + kt_test::program_path("parcet") + "' -sDEVICE=pbmraw -sOutputFile=a.pbm part tmp$$.ps",
         [](const fs::path& d) { fs::create_symlink("/dev/zero", d / "part"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const kt_test::RunResult r = shell(c.command, c.setup, 30);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out + r.err, "");
    }
}

}  // namespace
