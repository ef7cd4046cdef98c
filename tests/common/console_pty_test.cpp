// The raw console on a real terminal: a pseudo-terminal whose settings the
// test watches while a program on it holds a RawConsole, is stopped as by
// Ctrl-Z, goes on, and ends.
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/console.h"

namespace {

bool echoing(int master) {
    termios t{};
    tcgetattr(master, &t);
    return (t.c_lflag & ECHO) != 0;
}

template <class Condition>
bool eventually(Condition condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

char process_state(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

// The program under test runs as a job of its own in the foreground of the
// terminal (as a shell starts it), so that a stop signal really stops it.
[[noreturn]] void session_leader() {
    signal(SIGTTOU, SIG_IGN);
    pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        while (tcgetpgrp(STDIN_FILENO) != getpgrp()) usleep(1000);
        {
            common::RawConsole raw;
            (void)common::read_key();  // "a": raw mode is on
            raise(SIGTSTP);            // as Ctrl-Z would
            (void)common::read_key();  // "b": raw again after going on
        }
        pause();  // restored: wait to be killed
        _exit(0);
    }
    setpgid(job, job);
    tcsetpgrp(STDIN_FILENO, job);
    pause();
    _exit(0);
}

TEST(ConsolePty, RawModeLeavesTheTerminalWhileStoppedAndAtTheEnd) {
    int master = -1;
    pid_t leader = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(leader, 0);
    if (leader == 0) session_leader();

    pid_t job = -1;
    ASSERT_TRUE(eventually([&] {
        job = tcgetpgrp(master);
        return job > 0 && job != leader;
    }));
    ASSERT_TRUE(eventually([&] { return !echoing(master); })) << "raw mode did not begin";
    ASSERT_EQ(write(master, "a", 1), 1);
    ASSERT_TRUE(eventually([&] { return process_state(job) == 'T'; })) << "the job did not stop";
    EXPECT_TRUE(echoing(master)) << "the stopped job left the terminal raw";
    kill(job, SIGCONT);
    EXPECT_TRUE(eventually([&] { return !echoing(master); })) << "raw mode did not come back";
    ASSERT_EQ(write(master, "b", 1), 1);
    EXPECT_TRUE(eventually([&] { return echoing(master); })) << "the terminal was not restored";
    kill(job, SIGKILL);
    kill(leader, SIGKILL);
    waitpid(leader, nullptr, 0);
    close(master);
}

}  // namespace
