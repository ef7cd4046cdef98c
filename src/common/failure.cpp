/*
 * Builds message texts, either by filling a row's template with words and passing on its status
 * and stream, or by joining program, subject and optional reason into one line.
 */
#include "common/failure.h"

#include <cstring>

namespace common {

std::string fill_message(std::string_view text, std::initializer_list<std::string_view> words) {
    std::string out;
    out.reserve(text.size() + 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A percent sign at the very end has nothing to select and is kept.
        if (c != '%' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const char next = text[i + 1];
        if (next == '%') {
            out += '%';
            ++i;
        } else if (next >= '1' && next <= '9') {
            const std::size_t index = static_cast<std::size_t>(next - '1');
            // %1 takes the first word; a number without a word vanishes. Inserted words are not
            // scanned again, so a % inside them survives.
            if (index < words.size()) out += *(words.begin() + index);
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

Outcome outcome_of(const FailureRow& row, std::initializer_list<std::string_view> words) {
    return Outcome{row.status, fill_message(row.text, words), row.stream};
}

std::string project_message(std::string_view program, std::string_view what, std::string_view reason) {
    std::string out(program);
    out += ": ";
    out += what;
    if (!reason.empty()) {
        out += ": ";
        out += reason;
    }
    out += '\n';
    return out;
}

std::string project_message_errno(std::string_view program, std::string_view what, int error) {
    // Error 0 passes an empty reason, which drops the second colon too.
    return project_message(program, what, error != 0 ? std::string_view(std::strerror(error)) : std::string_view());
}

}  // namespace common
