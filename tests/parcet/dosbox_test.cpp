// gs_exec.bat run for real by a DOS command interpreter (DOSBox, headless):
// the echo lines re-create every part file with the same PostScript tokens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

#include "bytes.h"
#include "cli.h"

namespace {

using kt_test::TempDir;
namespace fs = std::filesystem;

// DOSBox without a window, sound or anything it does not need; quick to start.
const char kDosboxConf[] =
    "[sdl]\noutput=surface\n"
    "[dosbox]\nmemsize=16\n"
    "[cpu]\ncore=normal\ncycles=max\n"
    "[mixer]\nnosound=true\n"
    "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
    "[midi]\nmpu401=none\nmididevice=none\n"
    "[sblaster]\nsbtype=none\n"
    "[gus]\ngus=false\n"
    "[joystick]\njoysticktype=none\n"
    "[serial]\nserial1=disabled\nserial2=disabled\n"
    "[dos]\nxms=false\nems=false\numb=false\n"
    "[ipx]\nipx=false\n"
    "[autoexec]\n";

// Runs `batch` in DOSBox with drive C: on `dir`.
kt_test::RunResult run_in_dosbox(const std::string& dosbox, const fs::path& dir, const std::string& batch) {
    TempDir home;  // DOSBox keeps its own settings in the home folder
    kt_test::write_text(home / "dosbox.conf", kDosboxConf);
    kt_test::RunOptions options;
    options.cwd = dir;
    options.env["SDL_VIDEODRIVER"] = "dummy";
    options.env["SDL_AUDIODRIVER"] = "dummy";
    options.env["HOME"] = home.path().string();
    options.timeout_seconds = 60;
    return kt_test::run_program(dosbox,
                                {"-conf", (home / "dosbox.conf").string(), "-c", "mount c " + dir.string(), "-c", "c:",
                                 "-c", "call " + batch, "-c", "exit"},
                                options);
}

// DOSBox creates files with upper-case names: find one whatever its case.
fs::path find_ignoring_case(const fs::path& dir, const std::string& name) {
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    for (const auto& entry : fs::directory_iterator(dir))
        if (lower(entry.path().filename().string()) == lower(name)) return entry.path();
    return {};
}

std::vector<std::string> tokens(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::string words_line(int count, const char* word) {
    std::string line;
    for (int i = 0; i < count; ++i) line += std::string(i ? " " : "") + word + std::to_string(i);
    return line;
}

TEST(ParcetDosbox, BatchFileRecreatesThePartFiles) {
    const std::string dosbox = kt_test::find_on_path("dosbox");
    if (dosbox.empty()) GTEST_SKIP() << "dosbox is not installed";
    const std::string parcet = kt_test::program_path("parcet");
    TempDir dir;

    // Parts with "%" (comments, DSC lines, in strings), blank lines, long
    // lines of words and long tokens, CR LF and LF line ends.
    const std::map<std::string, std::string> parts = {
        {"prolog.ps", "%!PS-Adobe-2.0\r\n%%BoundingBox: 0 0 100 100\r\n\r\n/pct (100%) def\r\n" +
                          words_line(40, "/w") + "\r\n"},
        // A line of 59 characters, a blank and a long name: cut at the blank
        // so that its echo line keeps within 127 characters.
        {"tmp$$.ps", "\n\n" + words_line(30, "n") + " pop pop\n  \n" + std::string(59, 'h') + " /" +
                         std::string(90, 'T') + " def\n(50%% done) pop\nshowpage"},
        {"setup.ps", "%% setup\n/scale 2 def\n\n"},
        {"tmp$.ps", "%!\n/a 1 def\n(fig.ps) run\n"},
    };
    for (const auto& [name, text] : parts) kt_test::write_text(dir / name, text);

    kt_test::RunOptions options;
    options.cwd = dir.path();
    options.env["page"] = "1";
    ASSERT_EQ(kt_test::run_program(parcet, {"-q", "-sOUTPUTFILE=a%d.pbm", "prolog.ps", "tmp$$.ps"}, options).status, 0);
    options.env["page"] = "2";
    ASSERT_EQ(kt_test::run_program(parcet, {"-q", "setup.ps", "tmp$.ps"}, options).status, 0);

    // A part whose text would redirect is refused and leaves the batch file as it was.
    const kt_test::Bytes batch = kt_test::read_bytes(dir / "gs_exec.bat");
    kt_test::write_text(dir / "bad.ps", "1 2 > 3\n");
    EXPECT_EQ(kt_test::run_program(parcet, {"-q", "bad.ps", "tmp$$.ps"}, options).status, 1);
    kt_test::write_text(dir / "bad.ps", "a | b\n");
    EXPECT_EQ(kt_test::run_program(parcet, {"-q", "bad.ps", "tmp$$.ps"}, options).status, 1);
    // So is a token too long for any echo line, and a file part's line that does not fit.
    kt_test::write_text(dir / "bad.ps", "/tok " + std::string(200, 'T') + " def\n");
    EXPECT_EQ(kt_test::run_program(parcet, {"-q", "bad.ps", "tmp$$.ps"}, options).status, 1);
    kt_test::write_text(dir / "bad.ps", std::string(150, 'L') + "\n(fig.ps) run\n");
    EXPECT_EQ(kt_test::run_program(parcet, {"-q", "bad.ps", "tmp$.ps"}, options).status, 1);
    EXPECT_EQ(kt_test::read_bytes(dir / "gs_exec.bat"), batch);
    fs::remove(dir / "bad.ps");

    // No line is longer than the DOS command interpreter reads.
    {
        std::istringstream lines(std::string(batch.begin(), batch.end()));
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            EXPECT_LE(line.size(), 127u) << line;
        }
    }
    for (const auto& entry : parts) fs::remove(dir / entry.first);
    const kt_test::RunResult r = run_in_dosbox(dosbox, dir.path(), "gs_exec.bat");
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.err;

    for (const auto& [name, text] : parts) {
        SCOPED_TRACE(name);
        const fs::path made = find_ignoring_case(dir.path(), name);
        ASSERT_FALSE(made.empty()) << "not re-created";
        const std::string again = kt_test::read_text(made);
        EXPECT_EQ(tokens(again), tokens(text)) << again;
        EXPECT_EQ(again.find("ECHO"), std::string::npos);
    }
    EXPECT_TRUE(find_ignoring_case(dir.path(), "bad.ps").empty());
    EXPECT_EQ(kt_test::read_bytes(dir / "gs_exec.bat"), batch);
}

}  // namespace

namespace {

// A blank part file, inline and in a file part, is made empty when the batch
// runs, in place of the stale file an earlier page left; and a batch file
// whose last block a killed run left half written is repaired by the next
// run, so that DOS runs every whole block and the new one.
TEST(ParcetDosbox, BlankPartsAndATornBlock) {
    const std::string dosbox = kt_test::find_on_path("dosbox");
    if (dosbox.empty()) GTEST_SKIP() << "dosbox is not installed";
    const std::string parcet = kt_test::program_path("parcet");
    TempDir dir;
    kt_test::RunOptions options;
    options.cwd = dir.path();
    options.env["page"] = "1";
    kt_test::write_text(dir / "first.ps", "/first 1 def\n");
    kt_test::write_text(dir / "tmp$$.ps", "showpage\n");
    ASSERT_EQ(kt_test::run_program(parcet, {"-q", "first.ps", "tmp$$.ps"}, options).status, 0);
    // A run killed in the middle of its block's second echo line.
    const std::string whole = kt_test::read_text(dir / "gs_exec.bat");
    kt_test::write_text(dir / "gs_exec.bat", whole + "REM Page: 9\r\nREM tmp$$.ps\r\necho /torn 1 def > tmp$$.ps\r\necho /to");

    options.env["page"] = "2";
    kt_test::write_text(dir / "blank.ps", " \t\f\v\n\n");
    kt_test::write_text(dir / "tmp$$.ps", "  \n");
    const kt_test::RunResult inline_run = kt_test::run_program(parcet, {"-q", "blank.ps", "tmp$$.ps"}, options);
    ASSERT_EQ(inline_run.status, 0) << inline_run.err;
    EXPECT_NE(inline_run.err.find("removed its last 64 bytes"), std::string::npos) << inline_run.err;
    options.env["page"] = "3";
    kt_test::write_text(dir / "empty.ps", "");
    kt_test::write_text(dir / "tmp$.ps", "(fig.ps) run\n");
    ASSERT_EQ(kt_test::run_program(parcet, {"-q", "empty.ps", "tmp$.ps"}, options).status, 0);

    // Stale files in their places; the batch file only, run as DOS would.
    for (const char* name : {"first.ps", "blank.ps", "empty.ps", "tmp$.ps"}) fs::remove(dir / name);
    kt_test::write_text(dir / "tmp$$.ps", "stale page\r\n");
    kt_test::write_text(dir / "empty.ps", "stale\r\n");
    kt_test::write_text(dir / "done.bat", "call gs_exec.bat\r\necho done > done.txt\r\n");
    // There is no gs in DOS: each gs line says so, and the batch file goes on.
    const kt_test::RunResult r = run_in_dosbox(dosbox, dir.path(), "done.bat");
    ASSERT_FALSE(r.timed_out);
    ASSERT_FALSE(find_ignoring_case(dir.path(), "done.txt").empty()) << "the batch file did not run to its end";
    EXPECT_EQ(tokens(kt_test::read_text(find_ignoring_case(dir.path(), "first.ps"))), tokens("/first 1 def"));
    for (const char* name : {"blank.ps", "tmp$$.ps", "empty.ps"}) {
        SCOPED_TRACE(name);
        const fs::path made = find_ignoring_case(dir.path(), name);
        ASSERT_FALSE(made.empty());
        EXPECT_EQ(fs::file_size(made), 0u);
    }
    EXPECT_EQ(tokens(kt_test::read_text(find_ignoring_case(dir.path(), "tmp$.ps"))), tokens("(fig.ps) run"));
    // The torn block is gone: its line would have written tmp$$.ps.
    EXPECT_EQ(kt_test::read_text(dir / "gs_exec.bat").find("torn"), std::string::npos);
}

}  // namespace
