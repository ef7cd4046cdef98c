#include "common/console.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "common/stop_signals.h"

namespace common {

namespace {

// The terminal and its saved settings: one process-wide record, since the
// terminal itself is process-wide and must be restored from exit and signal
// handlers.
struct SavedTerminal {
    int fd = -2;            // /dev/tty, opened at first use; -1 when there is none
    termios settings{};
    bool active = false;    // raw mode is on and `settings` must come back
    int depth = 0;          // RawConsole objects alive
    bool hooks_installed = false;
};
SavedTerminal saved;

int terminal() {
    if (saved.fd == -2) {
        saved.fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (saved.fd >= 0 && !isatty(saved.fd)) {
            ::close(saved.fd);
            saved.fd = -1;
        }
        if (saved.fd < 0) saved.fd = -1;
    }
    return saved.fd;
}

void restore_terminal() {
    if (saved.active) {
        tcsetattr(saved.fd, TCSANOW, &saved.settings);
        saved.active = false;
    }
}

bool enter_raw_mode();

// Ctrl-Z: the shell gets its terminal back as it was while the program is
// stopped, and raw mode comes back when it goes on.
void stop_on_signal(int) {
    const bool was_raw = saved.active;
    restore_terminal();
    std::signal(SIGTSTP, SIG_DFL);
    // The signal is blocked while its handler runs: let the stop through.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    std::raise(SIGTSTP);
    // Continued here; raw mode again only in the foreground, since setting the
    // terminal from the background would stop the program once more.
    std::signal(SIGTSTP, stop_on_signal);
    if (was_raw && saved.depth > 0 && tcgetpgrp(saved.fd) == getpgrp()) enter_raw_mode();
}

void install_hooks() {
    if (saved.hooks_installed) return;
    saved.hooks_installed = true;
    std::atexit(restore_terminal);
    on_stop(restore_terminal);
    struct sigaction old {};
    sigaction(SIGTSTP, nullptr, &old);
    if (old.sa_handler == SIG_DFL) std::signal(SIGTSTP, stop_on_signal);
}

bool enter_raw_mode() {
    if (saved.active) return true;
    if (terminal() < 0 || !terminal_in_foreground()) return false;
    termios settings{};
    if (tcgetattr(saved.fd, &settings) != 0) return false;
    install_hooks();
    saved.settings = settings;
    termios raw = settings;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IXON));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(saved.fd, TCSANOW, &raw) != 0) return false;
    saved.active = true;
    return true;
}

}  // namespace

bool has_terminal() { return terminal() >= 0; }

bool terminal_in_foreground() { return terminal() >= 0 && tcgetpgrp(saved.fd) == getpgrp(); }

RawConsole::RawConsole() {
    if (saved.depth++ == 0) enter_raw_mode();
}

RawConsole::~RawConsole() {
    if (--saved.depth == 0) restore_terminal();
}

int read_terminal_byte() {
    if (terminal() < 0) return -1;
    unsigned char byte = 0;
    for (;;) {
        const ssize_t n = ::read(saved.fd, &byte, 1);
        if (n == 1) return byte;
        if (n < 0 && errno == EINTR) continue;
        return -1;
    }
}

int read_key() {
    if (terminal() < 0) return -1;
    if (saved.depth > 0) return read_terminal_byte();
    RawConsole raw;
    return read_terminal_byte();
}

bool key_waiting() {
    if (terminal() < 0) return false;
    int available = 0;
    if (ioctl(saved.fd, FIONREAD, &available) != 0) return false;
    return available > 0;
}

}  // namespace common
