// parcet run as a program: every kind of call, message and block, byte for
// byte, as tables of cases.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "bytes.h"
#include "cli.h"
#include "words.h"

namespace {

using kt_test::dos;
using kt_test::kSanitized;
using kt_test::TempDir;
using parcet_test::nine_letter_words;
namespace fs = std::filesystem;

const std::string kUsage =
    "parcet :Used by ornalu/tavrel with -GS=5 option\n"
    "\t\t\t\tver 0.4, Mar 7 1993, for POSIX systems";
const std::string kWrongVersion = "Use the correct versions of ornalu/tavrel & parcet\n";
const std::string kTemporary = "\nTemporary PS file: tmp$$.ps\n";
std::string writing(const std::string& name) { return "\nWriting gs_exec.bat for " + name + " to make PBM/GIF\n"; }
const std::string kWarning = "Warning: The same PS file is used in a different way\n";
const std::string kQuit = "Quit because the same part exists in gs_exec.bat\n";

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

// Every case through the suite's one command-line runner: a fresh folder with
// the case's files, `page` set or unset, and gs_exec.bat looked at afterwards.
void run_cases(const std::vector<Case>& cases) {
    const std::string parcet = kt_test::program_path("parcet");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kt_test::CliExpectation e;
        e.args = c.args;
        e.setup = [&c](const fs::path& dir) { kt_test::write_files(dir, c.files); };
        e.out = c.out;
        e.err = c.err;
        e.status = c.status;
        e.check = [&c](const fs::path& dir) {
            if (c.batch == kAnyBatch) {
                EXPECT_TRUE(fs::exists(dir / "gs_exec.bat"));
            } else if (c.batch) {
                EXPECT_EQ(kt_test::read_text(dir / "gs_exec.bat"), *c.batch);
            } else {
                EXPECT_FALSE(fs::exists(dir / "gs_exec.bat"));
            }
        };
        e.timeout_seconds = 20;
        kt_test::expect_cli_case(parcet, e, {{"page", c.page}});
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
        // A part file that gets no echo line is made empty when the batch
        // runs: gs must not read the one an earlier block left.
        {"an empty part file is made empty", {"-q", "tmp$$.ps"}, "1", {{"tmp$$.ps", ""}}, "", kTemporary, 0,
         dos({"REM Page: 1", "REM tmp$$.ps", "rem > tmp$$.ps", "gs -q tmp$$.ps", ""})},
        {"blank part files are made empty, each in its place", {"-q", "a.ps", "b%.ps", "c.ps", "tmp$$.ps"}, "1",
         {{"a.ps", " \t\f\v\r\n\n"}, {"b%.ps", "\n"}, {"c.ps", "x\n"}, {"tmp$$.ps", "   "}}, "", kTemporary, 0,
         dos({"REM Page: 1", "REM tmp$$.ps", "rem > a.ps", "rem > b%%.ps", "echo x > c.ps", "rem > tmp$$.ps",
              "gs -q a.ps b%%.ps c.ps tmp$$.ps", ""})},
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
    const std::string redirection = " cannot go into gs_exec.bat: it holds \"<\", \">\" or \"|\", which echo cannot carry\n";
    const std::string echo_switch =
        " cannot go into gs_exec.bat: a piece of it reads \"on\", \"off\" or \"/?\", which echo takes as a switch\n";
    const std::string characters = "it holds \"%\", \"<\", \">\", \"|\" or a control character\n";
    const std::string argument = "it holds a blank, \"<\", \">\", \"|\" or a control character\n";
    auto inline_files = [&](const std::string& text) {
        return std::map<std::string, std::string>{{"tmp$$.ps", "ok\n"}, {"x.ps", text}, {"gs_exec.bat", before}};
    };
    const std::vector<std::string> args = {"-q", "tmp$$.ps", "x.ps", "tmp$$.ps"};
    run_cases({
        {"a >", args, "2", inline_files("1 2 gt\n3 4 > 5\n"), "", kTemporary + "parcet: x.ps" + redirection, 1, before},
        {"a |", args, "2", inline_files("a|b"), "", kTemporary + "parcet: x.ps" + redirection, 1, before},
        {"a <", args, "2", inline_files("<< /a 1 >> pop\n"), "", kTemporary + "parcet: x.ps" + redirection, 1, before},
        {"a line off", args, "2", inline_files("x\n  Off \n"), "", kTemporary + "parcet: x.ps" + echo_switch, 1, before},
        {"a line on", args, "2", inline_files("on\n"), "", kTemporary + "parcet: x.ps" + echo_switch, 1, before},
        {"a help request", args, "2", inline_files("/?x\n"), "", kTemporary + "parcet: x.ps" + echo_switch, 1, before},
        {"a file part line with >", {"-q", "tmp$.ps"}, "2",
         {{"tmp$.ps", "(fig.ps) run\n1 2 >\n"}, {"gs_exec.bat", before}}, "", "parcet: tmp$.ps" + redirection, 1, before},
        {"a part name with %", {"-q", "tmp$.ps"}, "2", {{"tmp$.ps", "(a%b.ps) run\n"}, {"gs_exec.bat", before}}, "",
         "parcet: part name `a%b.ps' cannot stand in gs_exec.bat: " + characters, 1, before},
        {"an argument with >", {"-sOUTPUTFILE=>x", "tmp$$.ps"}, "2", inline_files(""), "",
         kTemporary + "parcet: argument `-sOUTPUTFILE=>x' cannot stand in gs_exec.bat: " + argument, 1, before},
        {"a part file name with a blank", {"-q", "a b.ps", "tmp$$.ps"}, "2", inline_files(""), "",
         kTemporary + "parcet: argument `a b.ps' cannot stand in gs_exec.bat: " + argument, 1, before},
        {"an argument with a line end", {"-q\r\ndel *.*", "tmp$.ps"}, "2", {{"tmp$.ps", "(a) run\n"}}, "",
         "parcet: argument `-q\r\ndel *.*' cannot stand in gs_exec.bat: " + argument, 1, std::nullopt},
        {"a page value with |", {"-q", "tmp$$.ps"}, "1|x", inline_files(""), "",
         kTemporary + "parcet: page value `1|x' cannot stand in gs_exec.bat: " + characters, 1, before},
        {"a page value with %", {"-q", "tmp$.ps"}, "%x%", {{"tmp$.ps", "(a) run\n"}}, "",
         "parcet: page value `%x%' cannot stand in gs_exec.bat: " + characters, 1, std::nullopt},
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
    // "echo " + line + " >> x.ps" holds 127 characters.
    const std::string long_line(127 - 13, 'L');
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
        {"blank lines are no echo lines; a line that fits its echo line stays whole", {"-q", "x.ps", "tmp$.ps"}, "1",
         {{"x.ps", "\n  \n" + long_line + "\r\n"}, {"tmp$.ps", "\n(a.ps) run"}}, "", writing("a.ps"), 0,
         dos({"REM Page: 1", "REM a.ps ", "echo " + long_line + " > x.ps", "echo (a.ps) run > tmp$.ps",
              "gs -q x.ps tmp$.ps", ""})},
        {"a blank part file is made empty", {"-q", "b.ps", "tmp$.ps"}, "1",
         {{"b.ps", " \t\n\f\v\n"}, {"tmp$.ps", "(a.ps) run\n"}}, "", writing("a.ps"), 0,
         dos({"REM Page: 1", "REM a.ps ", "rem > b.ps", "echo (a.ps) run > tmp$.ps", "gs -q b.ps tmp$.ps", ""})},
        {"127 echo lines fit (blank lines not counted)", {"-q", "tmp$.ps"}, "1", {{"tmp$.ps", many + "(a) run\n"}}, "",
         writing("a"), 0, kAnyBatch},
        {"a 128th echo line", {"-q", "tmp$.ps"}, "1", {{"tmp$.ps", many + "x\n(a) run\n"}}, "", "Too many lines\n", 1,
         std::nullopt},
    });
}

// What a run killed while it appended left at the end of gs_exec.bat is cut
// off by the next run that appends, with a line that says so; text that is
// no block is refused, and the batch file stays as it is.
TEST(ParcetCli, TornTails) {
    const std::string block = dos({"REM Page: 1", "REM tmp$$.ps", "echo a > tmp$$.ps", "gs -q tmp$$.ps", ""});
    const std::string fig = dos({"REM Page: 1", "REM fig.ps ", "echo (fig.ps) run > tmp$.ps", "gs -q tmp$.ps", ""});
    const std::string mine = dos({"REM Page: 2", "REM tmp$$.ps", "echo b > tmp$$.ps", "gs -q tmp$$.ps", ""});
    const std::string fig_again = dos({"REM Page: 2", "REM fig.ps ", "echo (fig.ps) run > tmp$.ps", "gs -q tmp$.ps", ""});
    auto removed = [](std::size_t bytes) {
        return "parcet: gs_exec.bat ended inside a block that a run did not finish: removed its last " +
               std::to_string(bytes) + " bytes\n";
    };
    auto refused = [](int line, const std::string& what) {
        return "`gs_exec.bat' seems created by old or incorrect version of parcet.\nparcet: gs_exec.bat line " +
               std::to_string(line) + " is no line of a block, so no block is appended after it: " + what + "\n";
    };
    const std::string torn = "REM Page: 3\r\nREM tmp$$.ps\r\necho c > tmp$$.ps\r\ngs -q tm";
    const std::string inline_part = "b\n";
    const std::string file_part = "(fig.ps) run\n";
    run_cases({
        {"a torn block cut off before the block", {"-q", "tmp$$.ps"}, "2",
         {{"tmp$$.ps", inline_part}, {"gs_exec.bat", block + torn}}, "", kTemporary + removed(torn.size()), 0,
         block + mine},
        {"the closing empty line put back", {"-q", "tmp$$.ps"}, "2",
         {{"tmp$$.ps", inline_part}, {"gs_exec.bat", block.substr(0, block.size() - 2)}}, "", kTemporary, 0,
         block + mine},
        {"a file part: the torn block is neither searched nor kept", {"-q", "tmp$.ps"}, "2",
         {{"tmp$.ps", file_part}, {"gs_exec.bat", block + fig.substr(0, fig.size() - 4)}}, "",
         writing("fig.ps") + removed(fig.size() - 4), 0, block + fig_again},
        {"a file part that quits leaves the torn block", {"-q", "tmp$.ps"}, "2",
         {{"tmp$.ps", file_part}, {"gs_exec.bat", fig + torn}}, "", writing("fig.ps") + kQuit, 1, fig + torn},
        {"another maker's line is refused", {"-q", "tmp$$.ps"}, "2",
         {{"tmp$$.ps", inline_part}, {"gs_exec.bat", block + "@echo off\r\n"}}, "",
         kTemporary + refused(6, "a page line `REM Page: <number>' was expected"), 1, block + "@echo off\r\n"},
        {"a block with a line of another kind is refused", {"-q", "tmp$.ps"}, "2",
         {{"tmp$.ps", file_part}, {"gs_exec.bat", block + "REM Page: 2\r\nREM x \r\ndel *.*\r\necho"}}, "",
         writing("fig.ps") + refused(8, "an echo line `echo ...' or the gs line `gs ...' was expected"), 1,
         block + "REM Page: 2\r\nREM x \r\ndel *.*\r\necho"},
    });
}

// A disk that takes no byte: the failure is reported, not passed for success.
TEST(ParcetCli, BatchFileThatTakesNoWrite) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    kt_test::CliExpectation e;
    e.args = {"-q", "tmp$$.ps"};
    e.setup = [](const fs::path& dir) {
        kt_test::write_text(dir / "tmp$$.ps", "a\n");
        fs::create_symlink("/dev/full", dir / "gs_exec.bat");
    };
    e.err = kTemporary + "parcet: cannot append the block to gs_exec.bat, which is as it was: No space left on device\n";
    e.status = 1;
    kt_test::expect_cli_case(kt_test::program_path("parcet"), e, {{"page", "1"}});
}

// A block of gs_exec.bat written before each refused call: it must stay byte for byte.
const std::string kBefore = dos({"REM Page: 1", "REM tmp$$.ps", "echo a > tmp$$.ps", "gs -q tmp$$.ps", ""});

// Names that DOS would run in place of a command (it looks in the current
// folder first, so gs.bat runs instead of gs), take as a device (with any
// extension), or that are the batch file itself.
TEST(ParcetCli, PartFileNamesThatDosRunsOrTakesAsDevices) {
    const std::string runs = "DOS would run it as a program or batch file\n";
    const std::string device = "DOS takes it as a device\n";
    const std::string itself = "it is the batch file itself\n";
    const std::string drive = "it names a drive or a device\n";
    const std::vector<std::pair<std::string, std::string>> names = {
        {"gs.bat", runs},      {"GS.BAT", runs},      {"gs.com", runs},      {"gs.exe", runs},
        {"setup.bat", runs},   {"x.com", runs},       {"x.bath", runs},      {"gs_exec.bat", itself},
        {"GS_EXEC.BAT", itself}, {"sub/Gs_Exec.Bat", itself}, {"con", device}, {"CON.PS", device},
        {"prn", device},       {"nul.ps", device},    {"aux", device},       {"com1", device},
        {"lpt1.txt", device},  {"clock$", device},    {"C:\\AUTOEXEC.BAT", drive}, {"A:x.ps", drive},
    };
    std::vector<Case> cases;
    for (const auto& [name, why] : names) {
        for (const char* last : {"tmp$$.ps", "tmp$.ps"}) {
            const bool inline_part = std::string(last) == "tmp$$.ps";
            cases.push_back({"refused", {"-q", name, last}, "2",
                             {{"tmp$$.ps", "a\n"}, {"tmp$.ps", "(fig.ps) run\n"}, {"gs_exec.bat", kBefore}}, "",
                             (inline_part ? kTemporary : "") + "parcet: part file `" + name +
                                 "' cannot be written by echo in gs_exec.bat: " + why,
                             1, kBefore});
        }
    }
    // Names that drivers use are written as before.
    cases.push_back({"fig1.ps", {"-q", "fig1.ps", "tmp$$.ps"}, "2", {{"tmp$$.ps", "a\n"}, {"fig1.ps", "/f 1 def\n"}, {"gs_exec.bat", kBefore}},
                     "", kTemporary, 0,
                     kBefore + dos({"REM Page: 2", "REM tmp$$.ps", "echo /f 1 def > fig1.ps", "echo a > tmp$$.ps",
                                    "gs -q fig1.ps tmp$$.ps", ""})});
    cases.push_back({"a.eps, console.ps, com10.ps, lpt.ps", {"-q", "a.eps", "console.ps", "com10.ps", "lpt.ps", "tmp$.ps"}, "2",
                     {{"tmp$.ps", "(fig.ps) run\n"}, {"gs_exec.bat", kBefore}}, "",
                     "Cannot open a.eps\nCannot open console.ps\nCannot open com10.ps\nCannot open lpt.ps\n" +
                         writing("fig.ps"),
                     0,
                     kBefore + dos({"REM Page: 2", "REM fig.ps ", "echo (fig.ps) run > tmp$.ps",
                                    "gs -q a.eps console.ps com10.ps lpt.ps tmp$.ps", ""})});
    run_cases(cases);
}

// Bytes that the command interpreter drops or acts on (0x1A is its end of
// file) are refused in inline and file parts alike, naming line and byte.
TEST(ParcetCli, ControlBytesInPartText) {
    struct Text {
        std::string text;
        int line;
        const char* byte;
    };
    const std::vector<Text> texts = {
        {std::string("off\0\n", 5), 1, "0x00"},       {std::string("x\n\0off\n", 7), 2, "0x00"},
        {std::string("ab\0cd\n", 6), 1, "0x00"},      {"a\r\nb\r\n\x01/?\n", 3, "0x01"},
        {"on\x1A\n", 1, "0x1a"},                      {"a\rb\rok\x1A", 3, "0x1a"},
        {"\x01", 1, "0x01"},                          {"x\n\x1f", 2, "0x1f"},
        {"\x0e", 1, "0x0e"},                          {"\x07", 1, "0x07"},
        // Escape would reach the console, where ANSI.SYS takes it as a command.
        {"a\n\x1b[0;68;\"dir\";13p\n", 2, "0x1b"},
    };
    std::vector<Case> cases;
    for (const Text& t : texts) {
        const std::string at = "parcet: x.ps line " + std::to_string(t.line) +
                               " cannot go into gs_exec.bat: it holds the byte " + t.byte +
                               ", which the DOS command interpreter drops or acts on\n";
        cases.push_back({"inline", {"-q", "x.ps", "tmp$$.ps"}, "2", {{"x.ps", t.text}, {"tmp$$.ps", "a\n"}, {"gs_exec.bat", kBefore}},
                         "", kTemporary + at, 1, kBefore});
        cases.push_back({"file part", {"-q", "x.ps", "tmp$.ps"}, "2",
                         {{"x.ps", t.text}, {"tmp$.ps", "(fig.ps) run\n"}, {"gs_exec.bat", kBefore}}, "", at, 1, kBefore});
    }
    // Tab, form feed, vertical tab and backspace are carried.
    cases.push_back({"tab, form feed, vertical tab, backspace", {"-q", "tmp$$.ps"}, "2",
                     {{"tmp$$.ps", "a\tb\fc\bd\ve\n"}, {"gs_exec.bat", kBefore}}, "", kTemporary, 0,
                     kBefore + dos({"REM Page: 2", "REM tmp$$.ps", "echo a\tb\fc\bd\ve > tmp$$.ps", "gs -q tmp$$.ps", ""})});
    run_cases(cases);
}

std::string words_of_length(std::size_t total, std::size_t word) {
    std::string line;
    while (line.size() + word + 1 <= total) {
        if (!line.empty()) line += ' ';
        line += std::string(word, static_cast<char>('a' + line.size() % 26));
    }
    return line;
}

// No line of gs_exec.bat is longer than the 127 characters DOS reads.
TEST(ParcetCli, DosLineLimit) {
    const std::string token(200, 'T');
    // 59 characters, a blank, and a word of 60: the piece is cut at the blank.
    const std::string head = words_of_length(59, 9);
    const std::string word60(60, 'w');
    const std::string percent = std::string(50, '%') + " " + std::string(30, 'p');
    std::string long_args = "-dX" + std::string(120, 'x');
    run_cases({
        {"a 200-character token", {"-q", "tmp$$.ps"}, "2", {{"tmp$$.ps", "a\n/t " + token + " def\n"}, {"gs_exec.bat", kBefore}},
         "", kTemporary + "parcet: tmp$$.ps line 2 cannot go into gs_exec.bat: it holds a word too long for an echo line of 127 "
                      "characters\n", 1,
         kBefore},
        {"a file part's 150-character line", {"-q", "x.ps", "tmp$.ps"}, "2",
         {{"x.ps", "%!\n" + std::string(150, 'L') + "\n"}, {"tmp$.ps", "(fig.ps) run\n"}, {"gs_exec.bat", kBefore}}, "",
         "parcet: x.ps line 2 cannot go into gs_exec.bat: it is too long for an echo line of 127 characters\n", 1, kBefore},
        {"a gs line that does not fit", {long_args, "tmp$$.ps"}, "2", {{"tmp$$.ps", "a\n"}, {"gs_exec.bat", kBefore}}, "",
         kTemporary + "parcet: the gs line cannot go into gs_exec.bat: it would be longer than the 127 characters of a line\n", 1, kBefore},
        {"a piece cut at its last blank to fit", {"-q", "tmp$$.ps"}, "2",
         {{"tmp$$.ps", head + " " + word60 + "\n"}, {"gs_exec.bat", kBefore}}, "", kTemporary, 0,
         kBefore + dos({"REM Page: 2", "REM tmp$$.ps", "echo " + head + " > tmp$$.ps", "echo " + word60 + " >> tmp$$.ps",
                        "gs -q tmp$$.ps", ""})},
        {"\"%\" counts twice", {"-q", "tmp$$.ps"}, "2", {{"tmp$$.ps", percent + "\n"}, {"gs_exec.bat", kBefore}}, "",
         kTemporary, 0,
         kBefore + dos({"REM Page: 2", "REM tmp$$.ps", "echo " + std::string(100, '%') + " > tmp$$.ps",
                        "echo " + std::string(30, 'p') + " >> tmp$$.ps", "gs -q tmp$$.ps", ""})},
        {"a page value too long", {"-q", "tmp$$.ps"}, std::string(120, '7'), {{"tmp$$.ps", "a\n"}}, "",
         kTemporary + "parcet: page value `" + std::string(120, '7') +
             "' cannot stand in gs_exec.bat: its line would be longer than 127 characters\n", 1, std::nullopt},
    });
}

// A part linked to /dev/zero, under a 1 GB address space: refused at once.
TEST(ParcetCli, PartThatNeverEnds) {
    const std::string prlimit = kt_test::find_on_path("prlimit");
    if (prlimit.empty() || !fs::exists("/dev/zero")) GTEST_SKIP() << "no prlimit or /dev/zero";
    if (kSanitized) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
    for (const char* last : {"tmp$$.ps", "tmp$.ps"}) {
        SCOPED_TRACE(last);
        kt_test::CliExpectation e;
        e.args = {"--as=1073741824", kt_test::program_path("parcet"), "-q", last};
        e.setup = [last](const fs::path& dir) {
            fs::create_symlink("/dev/zero", dir / last);
            kt_test::write_text(dir / "gs_exec.bat", kBefore);
        };
        e.err = std::string(last) == "tmp$$.ps" ? kTemporary : "";
        e.err += "parcet: " + std::string(last) +
                 " line 1 cannot go into gs_exec.bat: it holds the byte 0x00, which the DOS command interpreter drops or "
                 "acts on\n";
        e.status = 1;
        e.check = [](const fs::path& dir) { EXPECT_EQ(kt_test::read_text(dir / "gs_exec.bat"), kBefore); };
        e.timeout_seconds = 10;
        kt_test::expect_cli_case(prlimit, e, {{"page", "1"}});
    }
}

// Under a file-size limit the block does not go in: the batch file stays as
// it was, whether the limit stops the block while it is built or while it
// is appended.
TEST(ParcetCli, FileSizeLimit) {
    const std::string prlimit = kt_test::find_on_path("prlimit");
    if (prlimit.empty()) GTEST_SKIP() << "no prlimit";
    std::string part;
    for (int i = 0; i < 2000; ++i) part += "/n" + std::to_string(i) + " " + std::to_string(i) + " def\n";
    std::string large_before;
    for (int i = 0; i < 1000; ++i) large_before += kBefore;
    struct Limit {
        const char* what;
        std::string before;
        std::size_t limit;
    };
    const std::vector<Limit> limits = {
        {"the block does not fit at all", kBefore, 4096},
        {"the block fits alone, not after the batch file", large_before, large_before.size() + 20000},
    };
    for (const Limit& l : limits) {
        SCOPED_TRACE(l.what);
        kt_test::CliExpectation e;
        e.args = {"--fsize=" + std::to_string(l.limit), kt_test::program_path("parcet"), "-q", "tmp$$.ps"};
        e.setup = [&](const fs::path& dir) {
            kt_test::write_text(dir / "tmp$$.ps", part);
            kt_test::write_text(dir / "gs_exec.bat", l.before);
        };
        e.err = kTemporary + "parcet: cannot append the block to gs_exec.bat, which is as it was: File too large\n";
        e.status = 1;
        e.check = [&](const fs::path& dir) {
            EXPECT_EQ(kt_test::read_text(dir / "gs_exec.bat"), l.before);
            EXPECT_EQ(kt_test::list_folder(dir), "gs_exec.bat tmp$$.ps");
        };
        kt_test::expect_cli_case(prlimit, e, {{"page", "1"}});
    }
}

}  // namespace
