#include "key_stop.h"

namespace romdump {

KeyStop::KeyStop(const common::Console& console) {
    keyboard_ = console.reads_keyboard() && common::has_terminal();
    if (keyboard_ && common::terminal_in_foreground()) raw_.emplace();
}

bool KeyStop::key_waiting() const {
    // What is typed while the run is in the background belongs to the
    // foreground job.
    if (!keyboard_ || !common::terminal_in_foreground()) return false;
    return common::key_waiting();
}

}  // namespace romdump
