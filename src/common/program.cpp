#include "common/program.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "common/console.h"

namespace common {

std::optional<std::string> CommandLine::variable(const std::string& name) const {
    const auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
}

namespace {

int read_answer_key(const Console& console, AnswerStyle style) {
    // A key at the terminal is read raw, as the DOS console gave it, and a
    // line answer as the terminal edits it; a stream is read byte by byte.
    if (console.reads_keyboard()) return style == AnswerStyle::key ? read_key() : read_terminal_byte();
    const int c = std::getc(console.in);
    return c == EOF ? -1 : c;
}

}  // namespace

bool ask_yes_no(const Console& console, std::FILE* to, const char* prompt, AnswerStyle style) {
    std::fputs(prompt, to);
    std::fflush(to);
    if (console.reads_keyboard() && !has_terminal()) return false;
    std::optional<RawConsole> raw;
    if (style == AnswerStyle::key && console.reads_keyboard()) raw.emplace();
    for (;;) {
        int key = read_answer_key(console, style);
        if (key < 0) return false;
        if (key >= 'A' && key <= 'Z') key = key - 'A' + 'a';
        if (key == 'n') return false;
        if (style == AnswerStyle::line) read_answer_key(console, style);  // the end of the answer line
        if (key == 'y') return true;
        if (style == AnswerStyle::line) {
            std::fputs(prompt, to);
            std::fflush(to);
        }
    }
}

namespace entry {

bool is_convention(int argc, char** argv, const ProgramInfo& info, int& status) {
    if (argc != 2) return false;
    const char* text = nullptr;
    if (std::strcmp(argv[1], "--help") == 0) text = info.help_text;
    if (std::strcmp(argv[1], "--version") == 0) text = info.version_text;
    if (text == nullptr) return false;
    std::fputs(text, stdout);
    status = finish(info, Outcome{});
    return true;
}

CommandLine command_line(int argc, char** argv, const ProgramInfo& info) {
    CommandLine line;
    line.args.assign(argv + 1, argv + argc);
    for (const std::string& name : info.environment) {
        if (const char* value = std::getenv(name.c_str())) line.environment[name] = value;
    }
    return line;
}

int finish(const ProgramInfo& info, const Outcome& outcome) {
    int status = outcome.status;
    if (!outcome.message.empty()) {
        if (outcome.stream == Stream::err) std::fflush(stdout);
        std::fputs(outcome.message.c_str(), outcome.stream == Stream::out ? stdout : stderr);
    }
    // What was said must reach its reader: a lost message or a lost listing
    // makes the run a failure.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (!flushed || std::ferror(stdout)) {
        // The reason is known only when this last flush failed; an earlier
        // failure left no trustworthy errno behind.
        if (!flushed && error != 0)
            std::fprintf(stderr, "%s: cannot write to standard output: %s\n", info.name, std::strerror(error));
        else
            std::fprintf(stderr, "%s: cannot write to standard output\n", info.name);
        status = 1;
    }
    if (std::fflush(stderr) != 0 || std::ferror(stderr)) status = 1;
    return status;
}

void prepare() {
    // Past a file-size limit a write fails with EFBIG, which every program
    // reports as the write error its messages give, instead of dying.
    std::signal(SIGXFSZ, SIG_IGN);
}

int out_of_memory(const ProgramInfo& info) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: out of memory\n", info.name);
    return 1;
}

}  // namespace entry

}  // namespace common
