// One failure shape for every program: each program keeps a table of its
// failures, a row each (the exit status, the stream, the message), and a run
// that fails ends with the Outcome its row gives. program_main's finish
// prints it.
//
// A row's text is the message as the program prints it, with %1 to %9
// standing for the words of the run (a file name, a number) and %% for a
// percent sign. Messages that the project added, not the DOS programs, read
// "program: what failed: the system's reason".
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "common/program.h"

namespace common {

struct FailureRow {
    int status = 1;
    Stream stream = Stream::err;
    const char* text = "";
};

// The row's text with its %N filled by `words` (a missing word is empty).
std::string fill_message(std::string_view text, std::initializer_list<std::string_view> words);

// The outcome a run ends with for this row.
Outcome outcome_of(const FailureRow& row, std::initializer_list<std::string_view> words = {});

// "program: what: reason\n", or "program: what\n" when the reason is empty.
std::string project_message(std::string_view program, std::string_view what, std::string_view reason = {});
// The same with strerror(error) as the reason (none when error is 0).
std::string project_message_errno(std::string_view program, std::string_view what, int error);

// A program's table: one row for each of its failures, found by the failure.
template <class Failure, std::size_t N>
struct FailureTable {
    std::array<std::pair<Failure, FailureRow>, N> rows;

    constexpr const FailureRow& operator[](Failure failure) const {
        for (const auto& row : rows) {
            if (row.first == failure) return row.second;
        }
        return fallback;
    }
    FailureRow fallback{1, Stream::err, ""};
};

}  // namespace common
