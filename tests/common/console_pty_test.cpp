// The console is the controlling terminal: questions and keys are read there
// (a pseudo-terminal in these tests), never from standard input, and a
// process without a terminal gets no answers and never waits. The raw
// console's settings are watched while a program holds a RawConsole, is
// stopped as by Ctrl-Z, goes on, and ends.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/console.h"
#include "common/program.h"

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

// Runs `body` in a child in a session of its own: with a pseudo-terminal as
// its controlling terminal and `typed` typed at it, or (typed none) without
// any terminal; standard input a pipe holding `input`. Returns what the body
// returned, or "waited" when it did not end within ten seconds.
std::string in_session(const std::optional<std::string>& typed, const std::string& input,
                       const std::function<std::string()>& body) {
    int master = -1, slave = -1;
    if (typed && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "no pseudo-terminal";
    if (typed && write(master, typed->data(), typed->size()) != static_cast<ssize_t>(typed->size()))
        return "typing failed";
    int in[2], report[2];
    if (pipe(in) != 0 || pipe(report) != 0) return "no pipe";
    if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) return "no input";
    close(in[1]);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        if (typed) ioctl(slave, TIOCSCTTY, 0);
        dup2(in[0], STDIN_FILENO);
        const std::string said = body();
        (void)!write(report[1], said.data(), said.size());
        _exit(0);
    }
    close(in[0]);
    close(report[1]);
    if (slave >= 0) close(slave);
    std::string said;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            said = "waited";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    char buffer[4096];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    close(report[0]);
    if (master >= 0) close(master);
    return said;
}

// What standard input still holds.
std::string rest_of_input() {
    std::string rest;
    for (int c; (c = std::getc(stdin)) != EOF;) rest.push_back(static_cast<char>(c));
    return rest;
}

// Asks one question on the keyboard console: "prompts|answer|left on standard input".
std::string ask_keyboard(common::AnswerStyle style) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* to = open_memstream(&text, &size);
    const common::Console console{to, to};  // the keyboard
    const bool yes = common::ask_yes_no(console, to, "Go(y/n)? ", style);
    std::fclose(to);
    std::string said(text, size);
    std::free(text);
    return said + "|" + (yes ? "yes" : "no") + "|" + rest_of_input();
}

TEST(Console, WithoutATerminalNoKeyIsWaitingAndNoQuestionWaits) {
    using common::AnswerStyle;
    for (AnswerStyle style : {AnswerStyle::key, AnswerStyle::line}) {
        // The answer a script left on standard input is not taken, and the
        // question is answered no at once.
        EXPECT_EQ(in_session(std::nullopt, "y\n", [style] { return ask_keyboard(style); }), "Go(y/n)? |no|y\n");
    }
    const std::string keys = in_session(std::nullopt, "xy", [] {
        std::string said = common::has_terminal() ? "terminal " : "none ";
        said += common::key_waiting() ? "waiting " : "idle ";
        {
            const common::RawConsole raw;  // harmless
            said += std::to_string(common::read_key()) + " " + std::to_string(common::read_terminal_byte());
        }
        return said + " " + rest_of_input();
    });
    EXPECT_EQ(keys, "none idle -1 -1 xy");
}

TEST(Console, QuestionsAndKeysReadTheTerminal) {
    using common::AnswerStyle;
    struct Case {
        const char* typed;
        AnswerStyle style;
        const char* expected;  // prompts|answer|what standard input kept
    };
    const Case cases[] = {
        // One key, raw; other keys passed over without asking again.
        {"y", AnswerStyle::key, "Go(y/n)? |yes|n\n"},
        {"abN", AnswerStyle::key, "Go(y/n)? |no|n\n"},
        // A line as the terminal edits it: another answer asks again.
        {"q\ny\n", AnswerStyle::line, "Go(y/n)? Go(y/n)? |yes|n\n"},
        {"n\n", AnswerStyle::line, "Go(y/n)? |no|n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(in_session(std::string(c.typed), "n\n", [&c] { return ask_keyboard(c.style); }), c.expected);
    }
    const std::string keys = in_session(std::string("k"), "", [] {
        std::string said = common::has_terminal() && common::terminal_in_foreground() ? "terminal " : "none ";
        const common::RawConsole raw;
        for (int i = 0; i < 200 && !common::key_waiting(); ++i) usleep(5000);
        said += common::key_waiting() ? "waiting " : "idle ";
        said += static_cast<char>(common::read_key());
        return said + (common::key_waiting() ? " waiting" : " idle");
    });
    EXPECT_EQ(keys, "terminal waiting k idle");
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
