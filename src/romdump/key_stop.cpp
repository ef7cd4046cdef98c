#include "key_stop.h"

#include <cstdio>
#include <unistd.h>

namespace romdump {

namespace {

bool in_foreground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

}  // namespace

KeyStop::KeyStop(const common::Console& console) {
    standard_input_ = console.in != nullptr && fileno(console.in) == STDIN_FILENO;
    if (!standard_input_) return;
    terminal_ = isatty(STDIN_FILENO) != 0;
    if (terminal_ && in_foreground()) raw_.emplace();
}

bool KeyStop::key_waiting() const {
    if (!standard_input_) return false;
    if (terminal_ && !in_foreground()) return false;
    return common::key_waiting();
}

}  // namespace romdump
