// What a program does when a signal stops it (Ctrl-C, a hang-up, kill): the
// cleanups registered here run in the signal handler, in the reverse order of
// their registration, and then the signal ends the program with its default
// action, so that the shell or make that started the run sees it killed by
// that signal, as a stopped run must be seen.
#pragma once

namespace common {

// A cleanup called from a signal handler: it may call only async-signal-safe
// functions (unlink, tcsetattr, write) and touch only lock-free state.
using StopCleanup = void (*)();

// Registers `cleanup` for the stopping signals (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF).
// A signal that the program was started with ignored (nohup) stays ignored,
// and one that the program itself handles keeps its handler. Registering the
// same cleanup twice registers it once. Only SIGKILL (and a crash) ends the
// program without the cleanups.
void on_stop(StopCleanup cleanup);

}  // namespace common
