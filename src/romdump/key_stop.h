// The key that stops a run, as the DOS program tested the console for a
// waiting key after every record.
#pragma once

#include <optional>

#include "common/console.h"
#include "common/program.h"

namespace romdump {

// While it lives, a key pressed at the terminal on the console's input is
// seen at once and without echo (the terminal is held raw and restored after).
// A run in the background leaves the terminal alone (setting it would stop
// the job), and what is typed there meanwhile belongs to the foreground.
// Bytes already waiting in a pipe or a file as standard input count as a
// key; the end of input is none. An input other than standard input holds no
// key.
class KeyStop {
public:
    explicit KeyStop(const common::Console& console);
    KeyStop(const KeyStop&) = delete;
    KeyStop& operator=(const KeyStop&) = delete;

    bool key_waiting() const;

private:
    bool standard_input_ = false;
    bool terminal_ = false;
    std::optional<common::RawConsole> raw_;
};

}  // namespace romdump
