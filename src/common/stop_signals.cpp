/*
 * Keeps a small table of cleanups and runs them when a stopping signal arrives, then lets that
 * signal end the process. on_stop() fills the table and, through install(), puts stop_handler() in
 * place at the first registration. The handler shares only the atomic slots and their count with
 * the rest of the program, so it takes no lock.
 */
#include "common/stop_signals.h"

#include <array>
#include <atomic>
#include <csignal>

namespace common {

namespace {

constexpr std::array<int, 11> kStoppingSignals{SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE, SIGALRM,
                                               SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};

// A handful of cleanups: the output registry and the terminal.
std::array<std::atomic<StopCleanup>, 8> cleanups{};
std::atomic<int> cleanup_count{0};
bool installed = false;

void stop_handler(int signal_number) {
    // Every stopping signal is blocked while this runs (sa_mask), so one
    // cleanup pass runs, whichever signals arrive.
    for (int i = cleanup_count.load() - 1; i >= 0; --i) {
        if (StopCleanup cleanup = cleanups[static_cast<std::size_t>(i)].load()) cleanup();
    }
    // The default action must be back before the signal is unblocked, or this handler would be
    // entered again.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    // Still blocked here, the signal only becomes pending.
    raise(signal_number);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);  // delivered here, and the program ends
}

void install() {
    if (installed) return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = stop_handler;
    sigemptyset(&action.sa_mask);
    for (int s : kStoppingSignals) sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_RESTART;
    for (int s : kStoppingSignals) {
        struct sigaction old {};
        if (sigaction(s, nullptr, &old) != 0) continue;
        // sa_handler is meaningful only without SA_SIGINFO; a signal already ignored or handled is
        // left alone.
        const bool plain = (old.sa_flags & SA_SIGINFO) == 0;
        if (plain && old.sa_handler == SIG_DFL) sigaction(s, &action, nullptr);
    }
}

}  // namespace

void on_stop(StopCleanup cleanup) {
    if (cleanup == nullptr) return;
    const int count = cleanup_count.load();
    for (int i = 0; i < count; ++i) {
        if (cleanups[static_cast<std::size_t>(i)].load() == cleanup) return;
    }
    if (count >= static_cast<int>(cleanups.size())) return;
    cleanups[static_cast<std::size_t>(count)].store(cleanup);
    // Raised only after the slot is filled: a signal between the two stores runs just the earlier
    // cleanups.
    cleanup_count.store(count + 1);
    install();
}

}  // namespace common
