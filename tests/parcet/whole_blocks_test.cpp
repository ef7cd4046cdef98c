// Blocks reach gs_exec.bat whole: twenty parcet runs at once give the twenty
// blocks that each run writes alone, each whole; a SIGTERM or SIGINT at any
// moment of a large append leaves the batch file as it was or with the whole
// block; and what runs killed by SIGKILL leave is cut off by the next run.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "bytes.h"
#include "cli.h"

namespace {

namespace fs = std::filesystem;
using kt_test::TempDir;

// Starts parcet in `dir` with `page` set, its streams to /dev/null.
pid_t start_parcet(const std::string& parcet, const fs::path& dir, const std::vector<std::string>& args,
                   const std::string& page) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(parcet.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("page", page.c_str(), 1);
        execv(parcet.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

int wait_status(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// PostScript of about `size` bytes, its words naming the run.
std::string part_text(std::size_t size, int run) {
    std::string text;
    for (int k = 0; text.size() < size; ++k)
        text += "/r" + std::to_string(run) + "w" + std::to_string(k) + " " + std::to_string(k) + " def\n";
    return text;
}

std::vector<std::string> args_of(int run) {
    return {"-q", "-sOUTPUTFILE=p" + std::to_string(run) + ".pbm", "-g10x10", "part" + std::to_string(run) + ".ps",
            "tmp$$.ps"};
}

TEST(ParcetWholeBlocks, TwentyRunsAtOnce) {
    const std::string parcet = kt_test::program_path("parcet");
    constexpr int kRuns = 20;
    TempDir shared;
    kt_test::write_text(shared / "tmp$$.ps", "showpage\n");
    std::vector<std::string> alone(kRuns);
    for (int i = 0; i < kRuns; ++i) {
        const std::size_t size = 200 + static_cast<std::size_t>(i) * (300000 - 200) / (kRuns - 1);
        kt_test::write_text(shared / ("part" + std::to_string(i) + ".ps"), part_text(size, i));
        // The block this run writes alone.
        TempDir own;
        fs::copy_file(shared / ("part" + std::to_string(i) + ".ps"), own / ("part" + std::to_string(i) + ".ps"));
        fs::copy_file(shared / "tmp$$.ps", own / "tmp$$.ps");
        ASSERT_EQ(wait_status(start_parcet(parcet, own.path(), args_of(i), std::to_string(i + 1))), 0);
        alone[i] = kt_test::read_text(own / "gs_exec.bat");
    }
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        fs::remove(shared / "gs_exec.bat");
        std::vector<pid_t> pids;
        for (int i = 0; i < kRuns; ++i) pids.push_back(start_parcet(parcet, shared.path(), args_of(i), std::to_string(i + 1)));
        for (const pid_t pid : pids) {
            const int status = wait_status(pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        // The batch file is the twenty blocks, in some order, each whole.
        const std::string batch = kt_test::read_text(shared / "gs_exec.bat");
        std::vector<bool> seen(kRuns, false);
        std::size_t at = 0;
        while (at < batch.size()) {
            int found = -1;
            for (int i = 0; i < kRuns && found < 0; ++i)
                if (!seen[i] && batch.compare(at, alone[i].size(), alone[i]) == 0) found = i;
            ASSERT_GE(found, 0) << "no whole block at byte " << at;
            seen[found] = true;
            at += alone[found].size();
        }
        for (int i = 0; i < kRuns; ++i) EXPECT_TRUE(seen[i]) << "block " << i << " missing";
    }
}

// The blocks each run of `args_of` writes alone, for runs 0 to count - 1.
std::vector<std::string> blocks_alone(const std::string& parcet, const fs::path& shared, int count) {
    std::vector<std::string> alone(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        TempDir own;
        fs::copy_file(shared / ("part" + std::to_string(i) + ".ps"), own / ("part" + std::to_string(i) + ".ps"));
        fs::copy_file(shared / "tmp$$.ps", own / "tmp$$.ps");
        EXPECT_EQ(wait_status(start_parcet(parcet, own.path(), args_of(i), std::to_string(i + 1))), 0);
        alone[static_cast<std::size_t>(i)] = kt_test::read_text(own / "gs_exec.bat");
    }
    return alone;
}

// Fifty runs at once, every other one killed by SIGKILL at some moment of
// its run, then one run more: gs_exec.bat holds only whole blocks, each run's
// at most once, the last run's at its end.
TEST(ParcetWholeBlocks, RunsKilledAtOnceLeaveOnlyWholeBlocks) {
    const std::string parcet = kt_test::program_path("parcet");
    constexpr int kRuns = 50;
    TempDir shared;
    kt_test::write_text(shared / "tmp$$.ps", "showpage\n");
    for (int i = 0; i <= kRuns; ++i) {
        // The killed runs have the larger parts, so that many die inside their append.
        const std::size_t size = i % 2 == 1 ? 200000 + static_cast<std::size_t>(i) * 40000 : 2000;
        kt_test::write_text(shared / ("part" + std::to_string(i) + ".ps"), part_text(size, i));
    }
    const std::vector<std::string> alone = blocks_alone(parcet, shared.path(), kRuns + 1);
    std::mt19937 random(26);
    int cut = 0;
    // Under the sanitizers each run is many times slower: fewer trials there.
    const int trials = kt_test::kSanitized ? 4 : 20;
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        fs::remove(shared / "gs_exec.bat");
        std::vector<pid_t> pids;
        for (int i = 0; i < kRuns; ++i) pids.push_back(start_parcet(parcet, shared.path(), args_of(i), std::to_string(i + 1)));
        for (int i = 1; i < kRuns; i += 2) {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
            kill(pids[static_cast<std::size_t>(i)], SIGKILL);
        }
        for (const pid_t pid : pids) wait_status(pid);
        const std::string before = kt_test::read_text(shared / "gs_exec.bat");
        ASSERT_EQ(wait_status(start_parcet(parcet, shared.path(), args_of(kRuns), std::to_string(kRuns + 1))), 0);
        const std::string batch = kt_test::read_text(shared / "gs_exec.bat");
        if (batch.compare(0, before.size(), before) != 0) ++cut;
        std::vector<bool> seen(kRuns + 1, false);
        std::size_t at = 0;
        int last = -1;
        while (at < batch.size()) {
            last = -1;
            for (int i = 0; i <= kRuns && last < 0; ++i)
                if (!seen[i] && batch.compare(at, alone[i].size(), alone[i]) == 0) last = i;
            ASSERT_GE(last, 0) << "no whole block at byte " << at;
            seen[last] = true;
            at += alone[last].size();
        }
        EXPECT_EQ(last, kRuns);
        // The runs that were not killed all got in.
        for (int i = 0; i < kRuns; i += 2) EXPECT_TRUE(seen[i]) << "block " << i << " missing";
    }
    std::printf("torn blocks cut off in %d of %d trials\n", cut, trials);
}

// The moments are spread over a whole run and packed near its end, where
// the block is appended.
TEST(ParcetWholeBlocks, StopSignalsDuringALargeAppend) {
    const std::string parcet = kt_test::program_path("parcet");
    TempDir dir;
    kt_test::write_text(dir / "tmp$$.ps", "showpage\n");
    kt_test::write_text(dir / "part0.ps", part_text(40u << 20, 0));
    const std::string before = "REM Page: 1\r\nREM tmp$$.ps\r\necho a > tmp$$.ps\r\ngs -q tmp$$.ps\r\n\r\n";
    kt_test::write_text(dir / "gs_exec.bat", before);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(wait_status(start_parcet(parcet, dir.path(), args_of(0), "2")), 0);
    const auto whole_run = std::chrono::steady_clock::now() - started;
    const std::string after = kt_test::read_text(dir / "gs_exec.bat");
    ASSERT_GT(after.size(), before.size() + (40u << 20));

    const std::vector<double> moments = {0.05, 0.5, 0.8, 0.9, 0.95, 0.98, 1.0, 1.02};
    for (std::size_t m = 0; m < moments.size(); ++m) {
        const int signal = m % 2 == 0 ? SIGTERM : SIGINT;
        SCOPED_TRACE("at " + std::to_string(moments[m]) + " of the run, signal " + std::to_string(signal));
        kt_test::write_text(dir / "gs_exec.bat", before);
        const pid_t pid = start_parcet(parcet, dir.path(), args_of(0), "2");
        std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(whole_run * moments[m]));
        kill(pid, signal);
        const int status = wait_status(pid);
        const std::uintmax_t size = fs::file_size(dir / "gs_exec.bat");
        EXPECT_TRUE(size == before.size() || size == after.size()) << size;
        if (size == after.size()) {
            EXPECT_EQ(kt_test::read_text(dir / "gs_exec.bat"), after);
        } else {
            EXPECT_EQ(kt_test::read_text(dir / "gs_exec.bat"), before);
            // Stopped before the append, or taken back with status 1.
            EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 1));
        }
        EXPECT_EQ(kt_test::list_folder(dir.path()), "gs_exec.bat part0.ps tmp$$.ps");
    }
}

}  // namespace
