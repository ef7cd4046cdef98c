// The program contract: the questions, the entry's conventions (--help,
// --version), the environment, memory running out, and standard streams that
// cannot be written.
#include "common/program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include "bytes.h"
#include "cli.h"

namespace {

// A question answered from `answers`: what it printed and what it returned.
struct Asked {
    std::string printed;
    bool yes;
    std::string left;  // what the question did not read
};

Asked ask(const std::string& answers, common::AnswerStyle style) {
    std::FILE* in = fmemopen(const_cast<char*>(answers.data()), answers.size(), "r");
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* to = open_memstream(&text, &size);
    const common::Console console{to, to, in};
    Asked a;
    a.yes = common::ask_yes_no(console, to, "Go(y/n)? ", style);
    std::fclose(to);
    a.printed.assign(text, size);
    std::free(text);
    for (int c; (c = std::getc(in)) != EOF;) a.left.push_back(static_cast<char>(c));
    std::fclose(in);
    return a;
}

TEST(AskYesNo, AnswersInBothStyles) {
    using common::AnswerStyle;
    struct Case {
        const char* answers;
        AnswerStyle style;
        const char* printed;
        bool yes;
        const char* left;
    };
    const Case cases[] = {
        // A key: other keys are passed over without asking again.
        {"y", AnswerStyle::key, "Go(y/n)? ", true, ""},
        {"Yx", AnswerStyle::key, "Go(y/n)? ", true, "x"},
        {"abN", AnswerStyle::key, "Go(y/n)? ", false, ""},
        {"ab", AnswerStyle::key, "Go(y/n)? ", false, ""},  // the end of input declines
        // A line: the character after the answer goes with it; another
        // answer asks again.
        {"y\nrest", AnswerStyle::line, "Go(y/n)? ", true, "rest"},
        {"q\nY\n", AnswerStyle::line, "Go(y/n)? Go(y/n)? ", true, ""},
        {"n\n", AnswerStyle::line, "Go(y/n)? ", false, "\n"},
        {"", AnswerStyle::line, "Go(y/n)? ", false, ""},
        {"x\n", AnswerStyle::line, "Go(y/n)? Go(y/n)? ", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.answers)));
        const Asked a = ask(c.answers, c.style);
        EXPECT_EQ(a.printed, c.printed);
        EXPECT_EQ(a.yes, c.yes);
        EXPECT_EQ(a.left, c.left);
    }
}

struct Options {
    std::vector<std::string> args;
    std::optional<std::string> home;
};

const common::ProgramInfo kInfo{"demo", "demo 1.0\n", "Usage: demo [args]\n", nullptr, {"DEMO_HOME"}};

common::Parsed<Options> parse(const common::CommandLine& line) {
    if (line.args.empty()) return common::Parsed<Options>::end_with({1, "usage\n", common::Stream::out});
    return common::Parsed<Options>::run_with({line.args, line.variable("DEMO_HOME")});
}

// Runs program_main in a child with standard output and error going to the
// files named (or to files of the folder), and the run given.
struct Ended {
    int status;
    std::string out;
    std::string err;
};
Ended run_main(std::vector<std::string> args, std::function<common::Outcome(const Options&)> body,
               const char* out_to = nullptr) {
    kt_test::TempDir dir;
    const std::string out_name = out_to ? out_to : (dir / "out").string();
    const std::string err_name = (dir / "err").string();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int out = ::open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        args.insert(args.begin(), "demo");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        setenv("DEMO_HOME", "/home/demo", 1);
        auto run = [&](const Options& o, const common::Console&) { return body(o); };
        _exit(common::program_main(static_cast<int>(args.size()), argv.data(), kInfo, parse, run));
    }
    int status = 0;
    waitpid(child, &status, 0);
    Ended e{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), "", kt_test::read_text(err_name)};
    if (!out_to) e.out = kt_test::read_text(out_name);
    return e;
}

TEST(ProgramMain, ConventionsUsageAndTheEnvironment) {
    bool ran = false;
    auto body = [&](const Options& o) -> common::Outcome {
        ran = true;
        return {o.home == "/home/demo" ? 3 : 4, "ran " + o.args[0] + "\n", common::Stream::out};
    };
    Ended e = run_main({"--help"}, body);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.out, "Usage: demo [args]\n");
    e = run_main({"--version"}, body);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.out, "demo 1.0\n");
    // Only as the lone argument.
    e = run_main({"--help", "x"}, body);
    EXPECT_EQ(e.status, 3);
    EXPECT_EQ(e.out, "ran --help\n");
    e = run_main({}, body);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.out, "usage\n");
    EXPECT_EQ(e.err, "");
}

TEST(ProgramMain, EveryFailureIsReported) {
    auto talk = [](const Options&) -> common::Outcome { return {0, "done\n", common::Stream::out}; };
    // Standard output on a full device: the lost message makes the run fail.
    Ended e = run_main({"x"}, talk, "/dev/full");
    EXPECT_EQ(e.status, 1);
    EXPECT_NE(e.err.find("demo: cannot write to standard output"), std::string::npos) << e.err;
    e = run_main({"--version"}, talk, "/dev/full");
    EXPECT_EQ(e.status, 1);

    // Memory running out is a message and status 1, not an abort.
    auto greedy = [](const Options&) -> common::Outcome { throw std::bad_alloc(); };
    e = run_main({"x"}, greedy);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, "demo: out of memory\n");
}

}  // namespace
