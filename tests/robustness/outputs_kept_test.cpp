// What a program's output does to the file it replaces: the mode, owner and
// group stay; a writable file in a folder that takes no new file is written
// in place; and a stopping signal at any moment of a long write leaves the
// old file byte for byte and no temporary file behind. Run for every program
// of the suite that writes a named file (sorbel both ways, romdump, ardith,
// quenby, wendal).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bytes.h"
#include "cli.h"

namespace {

using kt_test::Bytes;
using kt_test::TempDir;
namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
const fs::path kJ78 = "/usr/share/fonts/X11/misc/j78-16.pcf.gz";

// A kanji bitmap font of 7802 glyphs of 16 by 16 dots, every glyph different.
Bytes bitmap_font16() {
    Bytes b(7802 * 32);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>((i * 37 + i / 32 * 5) >> 2);
    return b;
}

fs::path tex_pk_font() {
    return "/usr/share/texlive/texmf-dist/fonts/pk/ljfour/public/cm/dpi600/cmr8.pk";
}

// One program run that writes `output` in its folder from the inputs that
// `setup` makes there.
struct Writer {
    const char* what;
    const char* program;
    std::vector<std::string> args;
    std::string output;
    std::function<void(const fs::path&)> setup;
    std::map<std::string, std::optional<std::string>> env{};
    const fs::path* needs = nullptr;  // a file the case cannot go without
};

std::vector<Writer> writers() {
    auto sorbel_font = [](const fs::path& d) { kt_test::write_bytes(d / "font", bitmap_font16()); };
    return {
        {"sorbel making", "sorbel", {"font", "out.pk", "16", "16", "+-4"}, "out.pk", sorbel_font},
        {"sorbel recovering", "sorbel", {"in.pk", "out", "r", "", "+-4"}, "out",
         [](const fs::path& d) {
             kt_test::write_bytes(d / "font", bitmap_font16());
             kt_test::RunOptions o;
             o.cwd = d;
             ASSERT_EQ(kt_test::run_program(kt_test::program_path("sorbel"), {"font", "in.pk", "16", "16", "+-4"}, o)
                           .status,
                       0);
             fs::remove(d / "font");
         }},
        {"romdump", "romdump", {}, "kfont16", nullptr, {{"ROMDUMP_FONT", kJ78.string()}}, &kJ78},
        {"ardith", "ardith", {"src", "out", "16", "-m", "-fmap"}, "out",
         [](const fs::path& d) {
             kt_test::write_bytes(d / "src", Bytes(200 * 32, 0x5A));
             kt_test::write_text(d / "map", "0 8481 8750\n");
         }},
        {"quenby", "quenby", {"esc24"}, "esc24.cfg",
         [](const fs::path& d) { fs::copy_file(kt_test::source_dir() / "src/quenby/examples/esc24.src", d / "esc24.src"); }},
        {"wendal", "wendal", {"cmr8.pk"}, "cmr8.pkd",
         [](const fs::path& d) { fs::copy_file(tex_pk_font(), d / "cmr8.pk"); }},
    };
}

kt_test::RunResult run_writer(const Writer& w, const fs::path& dir, bool as_nobody = false) {
    kt_test::RunOptions options;
    options.cwd = dir;
    options.env = w.env;
    options.timeout_seconds = 60;
    const std::string program = kt_test::program_path(w.program);
    if (!as_nobody) return kt_test::run_program(program, w.args, options);
    std::vector<std::string> args = {"--reuid=65534", "--regid=65534", "--clear-groups", program};
    args.insert(args.end(), w.args.begin(), w.args.end());
    return kt_test::run_program(kt_test::find_on_path("setpriv"), args, options);
}

struct stat stat_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    return st;
}

bool skipped(const Writer& w) { return w.needs != nullptr && !fs::exists(*w.needs); }

TEST(OutputsKept, TheReplacedFileKeepsItsModeAndOwner) {
    if (!fs::exists(tex_pk_font())) GTEST_SKIP() << "no TeX Live PK font";
    const bool root = geteuid() == 0;
    for (const Writer& w : writers()) {
        if (skipped(w)) continue;
        for (mode_t mode : {0600, 0751}) {
            SCOPED_TRACE(std::string(w.what) + ", mode " + std::to_string(mode));
            TempDir dir;
            if (w.setup) w.setup(dir.path());
            const fs::path out = dir / w.output;
            kt_test::write_text(out, "old");
            ASSERT_EQ(chmod(out.c_str(), mode), 0);
            // As root, the file of another user stays that user's.
            if (root) {
                ASSERT_EQ(chown(out.c_str(), kNobody, kNobody), 0);
            }
            const kt_test::RunResult r = run_writer(w, dir.path());
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            const struct stat st = stat_of(out);
            EXPECT_EQ(st.st_mode & 07777, mode);
            if (root) {
                EXPECT_EQ(st.st_uid, kNobody);
                EXPECT_EQ(st.st_gid, kNobody);
            }
            EXPECT_NE(kt_test::read_text(out), "old");
        }
    }
}

TEST(OutputsKept, AWritableFileInAFolderThatTakesNoNewFileIsWrittenInPlace) {
    if (!fs::exists(tex_pk_font())) GTEST_SKIP() << "no TeX Live PK font";
    const bool root = geteuid() == 0;
    // Root writes any folder: the programs run as nobody then.
    if (root && kt_test::find_on_path("setpriv").empty()) GTEST_SKIP() << "setpriv is needed to run as nobody";
    for (const Writer& w : writers()) {
        if (skipped(w)) continue;
        SCOPED_TRACE(w.what);
        TempDir top;
        fs::permissions(top.path(), fs::perms(0755));
        const fs::path dir = top / "shut";
        fs::create_directory(dir);
        if (w.setup) w.setup(dir);
        const fs::path out = dir / w.output;
        kt_test::write_text(out, "old");
        fs::create_hard_link(out, top / "other-name");
        fs::permissions(out, fs::perms(0666));
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path() != out) fs::permissions(entry.path(), fs::perms(0644));
        }
        const std::string before = kt_test::list_folder(dir);
        const ino_t inode = stat_of(out).st_ino;
        fs::permissions(dir, fs::perms(0555));
        const kt_test::RunResult r = run_writer(w, dir, root);
        fs::permissions(dir, fs::perms(0755));
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(kt_test::read_text(out), "old");
        // The same file took the new content: its other name shows it too.
        EXPECT_EQ(stat_of(out).st_ino, inode);
        EXPECT_EQ(kt_test::read_bytes(top / "other-name"), kt_test::read_bytes(out));
        EXPECT_EQ(kt_test::list_folder(dir), before);
    }
}

// A long write, stopped by a signal at four moments.
struct LongWrite {
    const char* what;
    const char* program;
    std::vector<std::string> args;
    std::string output;
    std::uint64_t bytes;  // about what the run writes in all
};

// Bytes the process has written so far, from /proc/<pid>/io; -1 when gone.
std::int64_t written_by(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    std::int64_t value = 0;
    while (io >> key >> value) {
        if (key == "wchar:") return value;
    }
    return -1;
}

bool temporary_present(const fs::path& dir, const std::string& output) {
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind("." + output + ".", 0) == 0) return true;
    }
    return false;
}

pid_t start(const std::string& program, const std::vector<std::string>& args, const fs::path& dir) {
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

TEST(OutputsKept, AStopSignalAtAnyMomentLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    // 7806 glyphs of 400 by 400 dots, 20000 bytes each: 156 MB. The huge
    // format keeps them whole (the rows do not repeat), so the Kanji PK file
    // is about as large.
    {
        std::ofstream font((dir / "font400").string(), std::ios::binary);
        std::string row(20000, '\0');
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<char>(i * 37 + 11);
        for (int k = 0; k < 7806; ++k) font << row.substr(k % 50) << row.substr(0, k % 50);
    }
    kt_test::write_text(dir / "map", "0 8481 29566\n");
    const std::vector<LongWrite> runs = {
        {"a 156 MB sorbel make", "sorbel", {"font400", "out.pk", "400", "400", "H"}, "out.pk", 156000000},
        {"ardith -m at 400 dots", "ardith", {"font400", "out", "400", "-m", "-fmap"}, "out", 156000000},
    };
    for (const LongWrite& run : runs) {
        const std::string program = kt_test::program_path(run.program);
        // The whole output, from a run left to finish: a signal that comes
        // after the program has put its finished file in place (between the
        // last poll and the signal) finds the new file there, whole.
        std::uintmax_t whole_size = 0;
        {
            const pid_t pid = start(program, run.args, dir.path());
            int status = 0;
            waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run.what;
            whole_size = fs::file_size(dir / run.output);
        }
        // Under the sanitizers (ten times slower) one signal shows the same.
        const std::vector<int> signals =
            kt_test::kSanitized ? std::vector<int>{SIGTERM} : std::vector<int>{SIGINT, SIGTERM, SIGHUP};
        for (int signal_number : signals) {
            // The moments: as the file appears, and after a quarter, 60% and
            // 95% of the bytes.
            for (double share : {0.0, 0.25, 0.6, 0.95}) {
                SCOPED_TRACE(std::string(run.what) + ", signal " + std::to_string(signal_number) + " after " +
                             std::to_string(share));
                kt_test::write_text(dir / run.output, "old");
                const std::string before = kt_test::list_folder(dir.path());
                const pid_t pid = start(program, run.args, dir.path());
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                const auto threshold = static_cast<std::int64_t>(share * static_cast<double>(run.bytes));
                bool ready = false;
                while (!ready && std::chrono::steady_clock::now() < deadline) {
                    int status = 0;
                    if (waitpid(pid, &status, WNOHANG) == pid) {
                        ADD_FAILURE() << "the run ended before the signal";
                        break;
                    }
                    ready = share == 0.0 ? temporary_present(dir.path(), run.output) : written_by(pid) >= threshold;
                    if (!ready) std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
                kill(pid, ready ? signal_number : SIGKILL);
                int status = 0;
                waitpid(pid, &status, 0);
                if (!ready) continue;
                // Ended by the signal, as a stopped program is.
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
                    << (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status)) : "signalled");
                EXPECT_EQ(kt_test::list_folder(dir.path()), before);
                // The old file, or (signalled after the finished file was put
                // in place) the whole new one; never a part of it.
                const std::uintmax_t size = fs::file_size(dir / run.output);
                if (size != whole_size) {
                    // (Sizes first: a wrong file of 156 MB is not printed.)
                    EXPECT_EQ(size, 3u) << "neither the old file nor the whole new one";
                    if (size == 3) {
                        EXPECT_EQ(kt_test::read_text(dir / run.output), "old");
                    }
                }
            }
        }
    }
}

}  // namespace
