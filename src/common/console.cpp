#include "common/console.h"

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <cstdlib>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace common {

namespace {

// Saved terminal settings: one process-wide record, since the terminal itself
// is process-wide and must be restored from exit and signal handlers.
struct SavedTerminal {
    termios settings{};
    bool active = false;    // raw mode is on and `settings` must come back
    int depth = 0;          // RawConsole objects alive
    bool hooks_installed = false;
};
SavedTerminal saved;

void restore_terminal() {
    if (saved.active) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved.settings);
        saved.active = false;
    }
}

void restore_on_signal(int signal_number) {
    restore_terminal();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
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
    if (was_raw && saved.depth > 0 && tcgetpgrp(STDIN_FILENO) == getpgrp()) enter_raw_mode();
}

void install_hooks() {
    if (saved.hooks_installed) return;
    saved.hooks_installed = true;
    std::atexit(restore_terminal);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction old {};
        sigaction(s, nullptr, &old);
        if (old.sa_handler == SIG_DFL) std::signal(s, restore_on_signal);
    }
    struct sigaction old {};
    sigaction(SIGTSTP, nullptr, &old);
    if (old.sa_handler == SIG_DFL) std::signal(SIGTSTP, stop_on_signal);
}

bool enter_raw_mode() {
    if (saved.active) return true;
    if (!isatty(STDIN_FILENO)) return false;
    termios settings{};
    if (tcgetattr(STDIN_FILENO, &settings) != 0) return false;
    install_hooks();
    saved.settings = settings;
    termios raw = settings;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IXON));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
    saved.active = true;
    return true;
}

int read_byte() {
    unsigned char byte = 0;
    for (;;) {
        ssize_t n = read(STDIN_FILENO, &byte, 1);
        if (n == 1) return byte;
        if (n < 0 && errno == EINTR) continue;
        return -1;
    }
}

}  // namespace

RawConsole::RawConsole() {
    if (saved.depth++ == 0) enter_raw_mode();
}

RawConsole::~RawConsole() {
    if (--saved.depth == 0) restore_terminal();
}

int read_key() {
    if (saved.depth > 0 || !isatty(STDIN_FILENO)) return read_byte();
    RawConsole raw;
    return read_byte();
}

bool key_waiting() {
    int available = 0;
    if (ioctl(STDIN_FILENO, FIONREAD, &available) != 0) return false;
    return available > 0;
}

}  // namespace common
