// The console keys that DOS programs took from the BIOS: one key read without
// echo, and a test whether a key is waiting.
#pragma once

namespace common {

// While an object of this class lives, a terminal on standard input is in
// raw mode: no echo, no line editing, every key readable as it is pressed
// (Ctrl-C still interrupts). The terminal's own settings come back when the
// object goes, and also when the program ends through exit() or a fatal
// signal in between. On anything but a terminal it does nothing.
class RawConsole {
public:
    RawConsole();
    ~RawConsole();
    RawConsole(const RawConsole&) = delete;
    RawConsole& operator=(const RawConsole&) = delete;
};

// Reads one key without echo: from a terminal in raw mode (for this call
// alone when no RawConsole is alive), otherwise one byte of standard input.
// Returns the byte (0 to 255), or -1 at the end of input.
int read_key();

// True when a key is waiting to be read, without reading it: a byte is
// buffered on standard input (a key pressed at a terminal held by a
// RawConsole, or data in a pipe or file). The end of input is no key.
bool key_waiting();

}  // namespace common
