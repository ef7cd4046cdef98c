/*
 * Runs a program in a child process with its streams on pipes, feeds and drains them in one poll
 * loop until both outputs close or time runs out, and returns the collected text with the exit
 * status or signal. run_in, run_shell and the case runners only fill in a RunOptions; run_program
 * does all the process work. For typed keys it also opens a pseudo-terminal and watches /proc to
 * learn when they have been consumed. A case runs between its setup and check steps in a TempDir
 * that outlives both. The remaining functions find programs through an environment variable, the
 * build's table or PATH.
 */
#include "cli.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace kt_test {

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kt-test-XXXXXX").string();
    // mkdtemp replaces the X's inside the string itself, so path_ can be taken from it only
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Every call below reports through an error code, since a destructor must not throw; what
    // cannot be removed is left without a word.
    std::error_code ec;
    // Folders made read-only by a test must become writable again to go.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // The rights are added before the iterator advances, because advancing is what opens this
        // folder and steps into it.
        if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // The walk yields only what lies below path_, so the top folder needs a call of its own.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

namespace {

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// True when the program has read every key typed at its terminal and waits
// in a read of the terminal for more: the process sleeps in the read system
// call (number 0 on Linux) on a descriptor that leads to the terminal, and
// nothing it could read is left there.
bool typed_keys_read(pid_t pid, int slave) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream syscall(proc + "/syscall");
    std::string number, fd;
    // The line reads like "0 0x3 ...": the call number, then its arguments in hex. For a process
    // that is not blocked it is the single word "running", so the second extraction fails and the
    // answer is false.
    if (!(syscall >> number >> fd) || number != "0") return false;
    const char* terminal = ttyname(slave);
    std::error_code ec;
    // Base 16 accepts the 0x prefix: "0x3" becomes 3, and the link /proc/<pid>/fd/3 names what is
    // being read.
    const fs::path reading = fs::read_symlink(proc + "/fd/" + std::to_string(std::stoul(fd, nullptr, 16)), ec);
    // The terminal by its own name, or as /dev/tty (the program's controlling terminal is this one).
    if (ec || terminal == nullptr || (reading != fs::path(terminal) && reading != "/dev/tty")) return false;
    int queued = 0;
    return ioctl(slave, FIONREAD, &queued) == 0 && queued == 0;
}

}  // namespace

RunResult run_in(const fs::path& dir, const std::string& program, const std::vector<std::string>& args,
                 int timeout_seconds) {
    RunOptions o;
    o.cwd = dir;
    o.timeout_seconds = timeout_seconds;
    return run_program(program, args, o);
}

RunResult run_shell(const fs::path& dir, const std::string& command) {
    RunOptions o;
    o.cwd = dir;
    return run_program("/bin/sh", {"-c", command}, o);
}

// The program must be given as a path, since execve does not search PATH; a relative one is
// resolved after the change to cwd. Failures before the fork throw, while a failed chdir or execve
// shows up as status 126 or 127.
RunResult run_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
    int out_pipe[2], err_pipe[2], in_pipe[2];
    if (pipe(out_pipe) || pipe(err_pipe) || pipe(in_pipe)) throw std::runtime_error("pipe failed");

    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        std::string key = entry.substr(0, entry.find('='));
        // Inherited entries named in options.env are dropped here whether they are to be replaced
        // or unset. With {A: "1", B: nullopt}, both old values go and only "A=1" is added below.
        if (options.env.count(key) == 0) env_strings.push_back(entry);
    }
    for (const auto& [key, value] : options.env)
        if (value) env_strings.push_back(key + "=" + *value);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // These pointers lead into env_strings, which must not grow or change from here until the
    // execve.
    for (std::string& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    int master = -1, slave = -1;
    if (options.typed) {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
        // Typed ahead: the terminal holds the keys until the program reads them.
        if (!options.typed->empty() &&
            write(master, options.typed->data(), options.typed->size()) != static_cast<ssize_t>(options.typed->size()))
            throw std::runtime_error("typing at the terminal failed");
    }

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // A new session has no controlling terminal, which cuts the program off from the one the
        // tests run in and is the condition for TIOCSCTTY to give it the slave.
        setsid();
        if (slave >= 0) {
            ioctl(slave, TIOCSCTTY, 0);
            close(slave);
            close(master);
            // The terminal hangs up once the typed keys are read (see below):
            // as under nohup, that reads as the end of the keys.
            signal(SIGHUP, SIG_IGN);
        }
        if (options.input) {
            dup2(in_pipe[0], STDIN_FILENO);
        } else {
            int null_fd = open("/dev/null", O_RDONLY);
            dup2(null_fd, STDIN_FILENO);
        }
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        // The originals must go once duplicated: with its own copy of in_pipe[1] open, the program
        // would never see the end of its input.
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], in_pipe[0], in_pipe[1]}) close(fd);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        execve(program.c_str(), argv.data(), envp.data());
        // _exit skips the exit handlers and stream buffers copied from the test process, which
        // would otherwise run or be flushed a second time.
        _exit(127);
    }
    // While the parent held these write ends, its reads would never report end of file and the
    // loop below could not finish before the deadline.
    close(out_pipe[1]);
    close(err_pipe[1]);
    close(in_pipe[0]);

    RunResult result;
    std::string input = options.input.value_or("");
    std::size_t written = 0;
    int in_fd = in_pipe[1];
    // A program may exit without reading its input; the write then fails with EPIPE instead of
    // killing the tests. The setting stays in force after the return.
    signal(SIGPIPE, SIG_IGN);
    if (!options.input || input.empty()) {
        close(in_fd);
        in_fd = -1;
    } else {
        // A blocking write of a long input could deadlock: the parent stuck on a full input pipe,
        // the program stuck on a full output pipe nobody drains.
        set_nonblocking(in_fd);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
    bool out_open = true, err_open = true;
    char buffer[65536];
    // The keys count as read only when the program is still waiting for more
    // a while later: a key written to the terminal reaches the program's side
    // of it a moment after the write, and a glance in that moment sees none.
    bool waiting = false;
    std::chrono::steady_clock::time_point waiting_since{};
    // The loop ends when both outputs are closed, not when the program exits, so a background
    // process that inherited them keeps it going until the deadline.
    while (out_open || err_open) {
        if (master >= 0) {
            const auto now = std::chrono::steady_clock::now();
            if (!typed_keys_read(pid, slave)) {
                waiting = false;
            } else if (!waiting) {
                waiting = true;
                waiting_since = now;
            } else if (now - waiting_since >= std::chrono::milliseconds(100)) {
                close(master);
                master = -1;
            }
        }
        std::vector<pollfd> fds;
        if (out_open) fds.push_back({out_pipe[0], POLLIN, 0});
        if (err_open) fds.push_back({err_pipe[0], POLLIN, 0});
        if (in_fd >= 0) fds.push_back({in_fd, POLLOUT, 0});
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            result.timed_out = true;
            break;
        }
        if (master >= 0) fds.push_back({master, POLLIN, 0});  // the echo of the keys, drained
        // With the terminal open the wait is cut to 10 ms, so that the check of the typed keys is
        // repeated even while the program writes nothing.
        const int wait_ms = master >= 0 ? 10 : static_cast<int>(left.count());
        int rc = poll(fds.data(), fds.size(), std::min(wait_ms, static_cast<int>(left.count())));
        if (rc < 0 && errno == EINTR) continue;
        for (const pollfd& p : fds) {
            if (p.revents == 0) continue;
            if (p.fd == master) {
                if (read(master, buffer, sizeof buffer) <= 0) {
                    close(master);
                    master = -1;
                }
                continue;
            }
            if (p.fd == in_fd) {
                ssize_t n = write(in_fd, input.data() + written, input.size() - written);
                if (n > 0) written += static_cast<std::size_t>(n);
                // On an error such as EPIPE the rest of the input counts as written, which closes
                // the pipe below; EAGAIN just waits for the next round.
                if (n < 0 && errno != EAGAIN) written = input.size();
                if (written >= input.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            ssize_t n = read(p.fd, buffer, sizeof buffer);
            if (n > 0) {
                (p.fd == out_pipe[0] ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                (p.fd == out_pipe[0] ? out_open : err_open) = false;
            }
        }
    }
    if (in_fd >= 0) close(in_fd);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
    // A program ended by a signal, the SIGKILL of the time limit included, keeps status -1 and
    // gets only the signal number.
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

void expect_cli_case(const std::string& program, const CliExpectation& expected) {
    expect_cli_case(program, expected, {});
}

void expect_cli_case(const std::string& program, const CliExpectation& expected, const Environment& env) {
    TempDir dir;
    if (expected.setup) expected.setup(dir.path());
    RunOptions options;
    options.cwd = dir.path();
    options.input = expected.input;
    options.typed = expected.typed;
    options.timeout_seconds = expected.timeout_seconds;
    options.env = env;
    const RunResult r = run_program(program, expected.args, options);
    // These checks do not stop the case, so one run shows every difference and the check step
    // still sees the folder.
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, expected.out);
    EXPECT_EQ(r.err, expected.err);
    EXPECT_EQ(r.status, expected.status);
    if (expected.check) expected.check(dir.path());
}

std::string program_path(const std::string& name) {
    std::string key = "KT_BIN_";
    for (char c : name) key.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    // For "parcet" the variable is KT_BIN_PARCET; set but empty, it counts as unset.
    if (const char* value = std::getenv(key.c_str()); value != nullptr && *value != '\0') return value;
    for (const ProgramPath* p = kProgramPaths; p->name != nullptr; ++p)
        if (name == p->name) return p->path;
    ADD_FAILURE() << "this test was not built with the program " << name;
    return {};
}

fs::path source_dir() { return kSourceDir; }

std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    std::string all = path;
    std::size_t start = 0;
    // The <= lets an empty last entry through. For "/bin:" the second round has start 5, equal to
    // the size, and tries the bare name, that is, the current folder.
    while (start <= all.size()) {
        std::size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        fs::path candidate = fs::path(all.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return {};
}

bool have_programs(std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (find_on_path(name).empty()) return false;
    return true;
}

}  // namespace kt_test
