/*
 * Runs a program under a pseudo-terminal and plays the user at its keyboard. The child gets the
 * terminal as its controlling terminal, while pipes carry its output and errors, and its input if
 * the case gives one. The parent polls the pipes and the terminal, and types one reply for each
 * question counted in the collected error text. Once both output pipes have closed or the time is
 * up, it reaps the child and fills in the result.
 */
#include "terminal_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace brenna_test {

namespace {

// Does a single read, so a caller must poll again for the rest. With a null `into` the bytes are
// dropped. End of file or an error clears `open`, but an interrupted read leaves it set for
// another try.
void drain(int fd, std::string* into, bool& open) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
        if (into != nullptr) into->append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
        open = false;
    }
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

}  // namespace

// Empty lines are kept, and a last line needs no newline: "y\n\nx" gives "y", "" and "x".
std::vector<std::string> answer_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
        lines.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    if (from < text.size()) lines.push_back(text.substr(from));
    return lines;
}

TerminalResult run_on_terminal(const std::string& program, const std::vector<std::string>& args,
                               const TerminalRun& run) {
    TerminalResult result;
    int out_pipe[2];
    int err_pipe[2];
    int in_pipe[2] = {-1, -1};
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0 || (run.input && pipe(in_pipe) != 0)) return result;
    int master = -1;
    termios settings{};
    cfmakeraw(&settings);
    // A terminal as a shell leaves it: lines edited, answers echoed.
    settings.c_iflag = ICRNL;
    settings.c_oflag = OPOST | ONLCR;
    settings.c_lflag = ICANON | ECHO | ISIG;
    // The same byte is typed below once the answers are used up.
    settings.c_cc[VEOF] = 4;
    settings.c_cc[VINTR] = 3;
    const pid_t child = forkpty(&master, nullptr, &settings, nullptr);
    if (child < 0) return result;
    if (child == 0) {
        if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(126);
        if (run.input) {
            dup2(in_pipe[0], STDIN_FILENO);
            close(in_pipe[1]);
        }
        // forkpty has put the terminal on all three standard descriptors, so the pipes must
        // replace it here.
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        // Without an input, in_pipe[0] is still -1 and the test below skips it.
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], in_pipe[0]})
            if (fd > STDERR_FILENO) close(fd);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // While the parent held these write ends, the pipes would never report end of file and the
    // loop would run to its deadline.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (run.input) {
        close(in_pipe[0]);
        // Small inputs: they fit into the pipe at once.
        (void)!write(in_pipe[1], run.input->data(), run.input->size());
        close(in_pipe[1]);
    }
    bool out_open = true;
    bool err_open = true;
    bool master_open = true;
    std::size_t answered = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run.timeout_seconds);
    while (out_open || err_open) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            result.timed_out = true;
            break;
        }
        pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {master, POLLIN, 0}};
        const nfds_t count = master_open ? 3 : 2;
        // The 100 ms limit brings the loop back to the deadline check even when the child is
        // silent.
        if (poll(fds, count, 100) < 0 && errno != EINTR) break;
        if (out_open && (fds[0].revents & (POLLIN | POLLHUP))) drain(out_pipe[0], &result.out, out_open);
        if (err_open && (fds[1].revents & (POLLIN | POLLHUP))) drain(err_pipe[0], &result.err, err_open);
        // What the terminal echoes is passed over.
        if (master_open && count == 3 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)))
            drain(master, nullptr, master_open);
        // Counting over the whole text finds a question split between two reads. With two answers,
        // a third question gets Ctrl-D.
        const int asked = count_of(result.err, run.question);
        while (static_cast<int>(answered) < asked) {
            std::string typed = answered < run.answers.size() ? run.answers[answered] + "\n" : std::string("\x04");
            (void)!write(master, typed.data(), typed.size());
            ++answered;
        }
        result.questions = asked;
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(out_pipe[0]);
    close(err_pipe[0]);
    close(master);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

}  // namespace brenna_test
