// The console keys that DOS programs took from the BIOS: one key read without
// echo, and a test whether a key is waiting. The console is the controlling
// terminal (/dev/tty), as the DOS programs read the keyboard itself: never
// standard input, which a script may have redirected to its own data. A
// process without a controlling terminal has no console: no key is ever
// waiting there, and reading one gives the end of input at once.
#pragma once

namespace common {

// True when the process has a controlling terminal to read keys from.
bool has_terminal();

// True when the process is in the foreground of its terminal (a background
// job that set or read the terminal would be stopped for it).
bool terminal_in_foreground();

// While an object of this class lives, the terminal is in raw mode: no
// echo, no line editing, every key readable as it is pressed (Ctrl-C still
// interrupts). The terminal's own settings come back when the object goes,
// and also when the program ends through exit() or a stopping signal in
// between, and while it is stopped by Ctrl-Z. Without a terminal, or in the
// background, it does nothing.
class RawConsole {
public:
    RawConsole();
    ~RawConsole();
    RawConsole(const RawConsole&) = delete;
    RawConsole& operator=(const RawConsole&) = delete;
};

// Reads one key without echo from the terminal (in raw mode for this call
// alone when no RawConsole is alive). Returns the byte (0 to 255), or -1
// without a terminal or when it has hung up.
int read_key();

// Reads one byte from the terminal as it is set: with the terminal's own
// line editing and echo unless a RawConsole is alive, so that an answer is
// typed as a line and taken when Enter is pressed. -1 as for read_key.
int read_terminal_byte();

// True when a key is waiting at the terminal, without reading it. Always
// false without a terminal.
bool key_waiting();

}  // namespace common
