// parcet run as a program: every kind of call, message and block, byte for
// byte, as tables of cases.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "bytes.h"
#include "cli.h"

namespace {

using kt_test::TempDir;
namespace fs = std::filesystem;

const std::string kUsage =
    "parcet :Used by ornalu/tavrel with -GS=5 option\n"
    "\t\t\t\tver 0.4, Mar 7 1993, for POSIX systems";
const std::string kWrongVersion = "Use the correct versions of ornalu/tavrel & parcet\n";
const std::string kTemporary = "\nTemporary PS file: tmp$$.ps\n";
std::string writing(const std::string& name) { return "\nWriting gs_exec.bat for " + name + " to make PBM/GIF\n"; }
const std::string kWarning = "Warning: The same PS file is used in a different way\n";
const std::string kQuit = "Quit because the same part exists in gs_exec.bat\n";

// Batch file text from lines: each gets its CR LF.
std::string dos(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    return text;
}

std::string nine_letter_words(int count) {
    std::string line;
    for (int i = 0; i < count; ++i) {
        if (i > 0) line += ' ';
        line += "abcdefgh" + std::string(1, static_cast<char>('a' + i));
    }
    return line;
}

// gs_exec.bat must exist afterwards; its text is not looked at.
const std::string kAnyBatch = "\x01 exists";

struct Case {
    const char* what;
    std::vector<std::string> args;
    std::optional<std::string> page;                // the environment variable `page`
    std::map<std::string, std::string> files;       // part files, and gs_exec.bat if it exists before
    std::string out;
    std::string err;
    int status;
    std::optional<std::string> batch;               // gs_exec.bat afterwards; none: it does not exist
};

void run_cases(const std::vector<Case>& cases) {
    const std::string parcet = kt_test::program_path("parcet");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const auto& [name, text] : c.files) {
            fs::create_directories((dir / name).parent_path());
            kt_test::write_text(dir / name, text);
        }
        kt_test::RunOptions options;
        options.cwd = dir.path();
        options.env["page"] = c.page;
        options.timeout_seconds = 20;
        const kt_test::RunResult r = kt_test::run_program(parcet, c.args, options);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        if (c.batch == kAnyBatch) {
            EXPECT_TRUE(fs::exists(dir / "gs_exec.bat"));
        } else if (c.batch) {
            EXPECT_EQ(kt_test::read_text(dir / "gs_exec.bat"), *c.batch);
        } else {
            EXPECT_FALSE(fs::exists(dir / "gs_exec.bat"));
        }
    }
}


TEST(ParcetCli, UsageAndWrongCalls) {
    run_cases({
        {"no arguments", {}, "1", {}, kUsage, "", 1, std::nullopt},
        {"one argument", {"tmp$$.ps"}, "1", {{"tmp$$.ps", "a\n"}}, kUsage, "", 1, std::nullopt},
        {"last argument of another name", {"-q", "fig.ps"}, "1", {{"fig.ps", "a\n"}}, "", kWrongVersion, 1,
         std::nullopt},
        {"a file part without a run line", {"-q", "tmp$.ps"}, "1", {{"tmp$.ps", "%!PS\n"}}, "", kWrongVersion, 1,
         std::nullopt},
        {"a file part with a run line in two part files", {"-q", "a.ps", "tmp$.ps"}, "1",
         {{"a.ps", "(a.ps) run\n"}, {"tmp$.ps", "(b.ps) run\n"}}, "", kWrongVersion, 1, std::nullopt},
        {"a file part whose last part file is missing", {"-q", "tmp$.ps"}, "1", {}, "",
         "Cannot open tmp$.ps\n" + kWrongVersion, 1, std::nullopt},
    });
}

TEST(ParcetCli, InlineParts) {
    const std::string words = nine_letter_words(15);
    run_cases({
        {"a, space, b: one echo line, with the page line", {"-q", "tmp$$.ps"}, "3", {{"tmp$$.ps", "a b\n"}}, "",
         kTemporary, 0, dos({"REM Page: 3", "REM tmp$$.ps", "echo a b > tmp$$.ps", "gs -q tmp$$.ps", ""})},
        {"without page, no page line", {"-q", "tmp$$.ps"}, std::nullopt, {{"tmp$$.ps", "a b\r\n"}}, "", kTemporary,
         0, dos({"REM tmp$$.ps", "echo a b > tmp$$.ps", "gs -q tmp$$.ps", ""})},
        {"149 characters give pieces of 69, 69 and 9", {"-r72", "tmp$$.ps"}, "1", {{"tmp$$.ps", words + "\n"}}, "",
         kTemporary, 0,
         dos({"REM Page: 1", "REM tmp$$.ps", "echo " + words.substr(0, 69) + " > tmp$$.ps",
              "echo " + words.substr(70, 69) + " >> tmp$$.ps", "echo " + words.substr(140) + " >> tmp$$.ps",
              "gs -r72 tmp$$.ps", ""})},
        {"every part file in order, each first line with >", {"-q", "head.ps", "tmp$$.ps", "-r9", "tmp$$.ps"}, "2",
         {{"head.ps", "/h 1 def\n"}, {"tmp$$.ps", "x\ny"}}, "", kTemporary, 0,
         dos({"REM Page: 2", "REM tmp$$.ps", "echo /h 1 def > head.ps", "echo x > tmp$$.ps", "echo y >> tmp$$.ps",
              "echo x > tmp$$.ps", "echo y >> tmp$$.ps", "gs -q head.ps tmp$$.ps -r9 tmp$$.ps", ""})},
        // An empty piece would make echo write "ECHO is off." into the part file.
        {"empty and blank lines give no echo line", {"tmp$$.ps", "tmp$$.ps"}, "1",
         {{"tmp$$.ps", "\n  \t\nfirst\n\nsecond\n"}}, "", kTemporary, 0,
         dos({"REM Page: 1", "REM tmp$$.ps", "echo first > tmp$$.ps", "echo second >> tmp$$.ps", "echo first > tmp$$.ps",
              "echo second >> tmp$$.ps", "gs tmp$$.ps tmp$$.ps", ""})},
        {"all part files empty", {"-q", "tmp$$.ps"}, "1", {{"tmp$$.ps", ""}}, "", kTemporary, 0,
         dos({"REM Page: 1", "REM tmp$$.ps", "gs -q tmp$$.ps", ""})},
        {"every % doubled, in the text and in the arguments", {"-sOUTPUTFILE=p%03d.pbm", "tmp$$.ps"}, "1",
         {{"tmp$$.ps", "%!PS\n(100%) show %% end\n"}}, "", kTemporary, 0,
         dos({"REM Page: 1", "REM tmp$$.ps", "echo %%!PS > tmp$$.ps", "echo (100%%) show %%%% end >> tmp$$.ps",
              "gs -sOUTPUTFILE=p%%03d.pbm tmp$$.ps", ""})},
        {"appended after the blocks there", {"-q", "tmp$$.ps"}, "2",
         {{"tmp$$.ps", "b\n"}, {"gs_exec.bat", dos({"REM Page: 1", "REM tmp$$.ps", "echo a > tmp$$.ps", "gs -q tmp$$.ps", ""})}},
         "", kTemporary, 0,
         dos({"REM Page: 1", "REM tmp$$.ps", "echo a > tmp$$.ps", "gs -q tmp$$.ps", "", "REM Page: 2", "REM tmp$$.ps",
              "echo b > tmp$$.ps", "gs -q tmp$$.ps", ""})},
        {"a part file that cannot be opened: nothing written", {"-q", "nosuch.ps", "tmp$$.ps"}, "1",
         {{"tmp$$.ps", "a\n"}}, "", kTemporary + "Cannot open nosuch.ps\n", 1, std::nullopt},
        {"the last part file missing", {"-q", "tmp$$.ps"}, "1", {}, "", kTemporary + "Cannot open tmp$$.ps\n", 1,
         std::nullopt},
        {"gs_exec.bat that cannot be opened", {"-q", "tmp$$.ps"}, "1",
         {{"tmp$$.ps", "a\n"}, {"gs_exec.bat/x", ""}}, "", kTemporary + "Cannot open gs_exec.bat\n", 1, kAnyBatch},
    });
}

TEST(ParcetCli, TextThatTheBatchFileCannotCarry) {
    const std::string before = dos({"REM Page: 1", "REM tmp$$.ps", "echo a > tmp$$.ps", "gs -q tmp$$.ps", ""});
    const std::string redirection = " holds \"<\", \">\" or \"|\", which echo in gs_exec.bat cannot carry\n";
    const std::string echo_switch = " holds a piece that echo in gs_exec.bat takes as \"on\", \"off\" or \"/?\"\n";
    auto inline_files = [&](const std::string& text) {
        return std::map<std::string, std::string>{{"tmp$$.ps", "ok\n"}, {"x.ps", text}, {"gs_exec.bat", before}};
    };
    const std::vector<std::string> args = {"-q", "tmp$$.ps", "x.ps", "tmp$$.ps"};
    run_cases({
        {"a >", args, "2", inline_files("1 2 gt\n3 4 > 5\n"), "", kTemporary + "x.ps" + redirection, 1, before},
        {"a |", args, "2", inline_files("a|b"), "", kTemporary + "x.ps" + redirection, 1, before},
        {"a <", args, "2", inline_files("<< /a 1 >> pop\n"), "", kTemporary + "x.ps" + redirection, 1, before},
        {"a line off", args, "2", inline_files("x\n  Off \n"), "", kTemporary + "x.ps" + echo_switch, 1, before},
        {"a line on", args, "2", inline_files("on\n"), "", kTemporary + "x.ps" + echo_switch, 1, before},
        {"a help request", args, "2", inline_files("/?x\n"), "", kTemporary + "x.ps" + echo_switch, 1, before},
        {"a file part line with >", {"-q", "tmp$.ps"}, "2",
         {{"tmp$.ps", "(fig.ps) run\n1 2 >\n"}, {"gs_exec.bat", before}}, "", "tmp$.ps" + redirection, 1, before},
        {"a part name with %", {"-q", "tmp$.ps"}, "2", {{"tmp$.ps", "(a%b.ps) run\n"}, {"gs_exec.bat", before}}, "",
         "Part name `a%b.ps' cannot stand in gs_exec.bat\n", 1, before},
        {"an argument with >", {"-sOUTPUTFILE=>x", "tmp$$.ps"}, "2", inline_files(""), "",
         kTemporary + "Argument `-sOUTPUTFILE=>x' cannot stand in gs_exec.bat\n", 1, before},
        {"a part file name with a blank", {"-q", "a b.ps", "tmp$$.ps"}, "2", inline_files(""), "",
         kTemporary + "Argument `a b.ps' cannot stand in gs_exec.bat\n", 1, before},
        {"an argument with a line end", {"-q\r\ndel *.*", "tmp$.ps"}, "2", {{"tmp$.ps", "(a) run\n"}}, "",
         "Argument `-q\r\ndel *.*' cannot stand in gs_exec.bat\n", 1, std::nullopt},
        {"a page value with |", {"-q", "tmp$$.ps"}, "1|x", inline_files(""), "",
         kTemporary + "Page value `1|x' cannot stand in gs_exec.bat\n", 1, before},
        {"a page value with %", {"-q", "tmp$.ps"}, "%x%", {{"tmp$.ps", "(a) run\n"}}, "",
         "Page value `%x%' cannot stand in gs_exec.bat\n", 1, std::nullopt},
    });
}

TEST(ParcetCli, FileParts) {
    const std::string part = "%!PS\n(fig.ps) run\n";
    const std::string fig = dos({"REM Page: 1", "REM fig.ps ", "echo %%!PS > tmp$.ps", "echo (fig.ps) run >> tmp$.ps",
                                 "gs -q tmp$.ps", ""});
    const std::string fig_r9 = dos({"REM Page: 2", "REM fig.ps 1 ", "echo %%!PS > tmp$.ps",
                                    "echo (fig.ps) run >> tmp$.ps", "gs -r9 tmp$.ps", ""});
    const std::string fig2 = dos({"REM Page: 1", "REM fig.ps2 ", "echo %%!PS > tmp$.ps",
                                  "echo (fig.ps2) run >> tmp$.ps", "gs -q tmp$.ps", ""});
    std::string many;
    for (int i = 0; i < 126; ++i) many += std::to_string(i) + "\n\n";
    const std::string long_line(1000, 'L');
    run_cases({
        {"the run line names the part", {"-q", "tmp$.ps"}, "1", {{"tmp$.ps", part}}, "", writing("fig.ps"), 0, fig},
        {"without page", {"-q", "tmp$.ps"}, std::nullopt, {{"tmp$.ps", part}}, "", writing("fig.ps"), 0,
         fig.substr(13)},
        {"the same part again: quit", {"-q", "tmp$.ps"}, "5", {{"tmp$.ps", part}, {"gs_exec.bat", fig}}, "",
         writing("fig.ps") + kQuit, 1, fig},
        {"another argument: a count and the warning", {"-r9", "tmp$.ps"}, "2", {{"tmp$.ps", part}, {"gs_exec.bat", fig}},
         "", writing("fig.ps") + kWarning, 0, fig + fig_r9},
        {"two differing blocks before", {"-r8", "tmp$.ps"}, "3",
         {{"tmp$.ps", part}, {"gs_exec.bat", fig + fig_r9}}, "", writing("fig.ps") + kWarning, 0,
         fig + fig_r9 +
             dos({"REM Page: 3", "REM fig.ps 2 ", "echo %%!PS > tmp$.ps", "echo (fig.ps) run >> tmp$.ps",
                  "gs -r8 tmp$.ps", ""})},
        {"the same part after a differing block", {"-q", "tmp$.ps"}, "3",
         {{"tmp$.ps", part}, {"gs_exec.bat", fig_r9 + fig}}, "", writing("fig.ps") + kQuit, 1, fig_r9 + fig},
        {"a name that begins with the part name is another part", {"-q", "tmp$.ps"}, "1",
         {{"tmp$.ps", part}, {"gs_exec.bat", fig2}}, "", writing("fig.ps"), 0, fig2 + fig},
        {"a part file that cannot be opened is left out", {"-q", "nosuch.ps", "tmp$.ps"}, "1",
         {{"tmp$.ps", "(a.ps) run\n"}}, "", "Cannot open nosuch.ps\n" + writing("a.ps"), 0,
         dos({"REM Page: 1", "REM a.ps ", "echo (a.ps) run > tmp$.ps", "gs -q nosuch.ps tmp$.ps", ""})},
        {"blank lines are no echo lines; a long line stays whole", {"-q", "x.ps", "tmp$.ps"}, "1",
         {{"x.ps", "\n  \n" + long_line + "\r\n"}, {"tmp$.ps", "\n(a.ps) run"}}, "", writing("a.ps"), 0,
         dos({"REM Page: 1", "REM a.ps ", "echo " + long_line + " > x.ps", "echo (a.ps) run > tmp$.ps",
              "gs -q x.ps tmp$.ps", ""})},
        {"127 echo lines fit (blank lines not counted)", {"-q", "tmp$.ps"}, "1", {{"tmp$.ps", many + "(a) run\n"}}, "",
         writing("a"), 0, kAnyBatch},
        {"a 128th echo line", {"-q", "tmp$.ps"}, "1", {{"tmp$.ps", many + "x\n(a) run\n"}}, "", "Too many lines\n", 1,
         std::nullopt},
    });
}

// A disk that takes no byte: the failure is reported, not passed for success.
TEST(ParcetCli, BatchFileThatTakesNoWrite) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    kt_test::write_text(dir / "tmp$$.ps", "a\n");
    fs::create_symlink("/dev/full", dir / "gs_exec.bat");
    kt_test::RunOptions options;
    options.cwd = dir.path();
    options.env["page"] = "1";
    const kt_test::RunResult r = kt_test::run_program(kt_test::program_path("parcet"), {"-q", "tmp$$.ps"}, options);
    EXPECT_EQ(r.err, kTemporary + "Cannot write gs_exec.bat\n");
    EXPECT_EQ(r.status, 1);
}

}  // namespace
