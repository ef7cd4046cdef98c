// The key that stops a run, as the DOS program tested the console for a
// waiting key after every record.
#pragma once

#include <optional>

#include "common/console.h"
#include "common/program.h"

namespace romdump {

// While it lives, a key pressed at the terminal (the controlling terminal,
// whatever standard input is) is seen at once and without echo: the terminal
// is held raw and restored after. A run in the background leaves the
// terminal alone (setting it would stop the job), and what is typed there
// meanwhile belongs to the foreground. Without a terminal the key stop is
// off: data on standard input is never a key. A console whose input is not
// the keyboard holds no key.
class KeyStop {
public:
    explicit KeyStop(const common::Console& console);
    KeyStop(const KeyStop&) = delete;
    KeyStop& operator=(const KeyStop&) = delete;

    bool key_waiting() const;

private:
    bool keyboard_ = false;  // the keyboard is the console's input, and there is a terminal
    std::optional<common::RawConsole> raw_;
};

}  // namespace romdump
