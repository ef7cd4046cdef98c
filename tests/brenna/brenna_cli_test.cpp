// brenna run as a program on fax files made by the tests' bit writer: the
// command line, the pages, the width rules, the questions, the output names,
// every message on its stream and the exit statuses.
#include <algorithm>
#include <functional>
#include <random>

#include <unistd.h>

#include <gtest/gtest.h>

#include "brenna.h"
#include "bytes.h"
#include "cli.h"
#include "g3_bits.h"
#include "gif_writer.h"
#include "pbm_writer.h"
#include "terminal_run.h"

namespace {

namespace fs = std::filesystem;
using g3_test::G3Bits;
using g3_test::pack_runs;
using kt_test::Bytes;
using kt_test::TempDir;

const std::string kBanner =
    "\n"
    "FAX data to raw PBM/monochrome GIF file Converter  Ver.1.2\n"
    "                       brenna for POSIX systems, after the DOS program of Sep. 1993\n";
// Standard output of a run whose options were read.
const std::string kStart = kBanner + "\n";

std::string usage() {
    return std::string(brenna::kGifCreditLine) +
           "\n"
           "USAGE : brenna [options] <fax_file>\n"
           "\n"
           "options are\n"
           " -s=<top_skip> : byte size of Header of <fax_file>\t(default:16)\n"
           " -d=<dir>      : directory where the PBM files are made\t(default:current)\n"
           " -p=<page>     : page to be output\t\t\t(default:all pages)\n"
           " -w=<width>    : size of a line\t\t\t\t(default:1728)\n"
           " -w=?          : size of a line is 1728, 2048, 2432, 1216 or 864\n"
           " -w            : size of a line will be read from <fax_file>\n"
           " -i            : Ignore illegal data\n"
           " -g            : G3 FAX -> GIF\n"
           "\n"
           "The Graphics Interchange Format(c) is the Copyright property of\n"
           "CompuServe Incorporated. GIF(sm) is a Service Mark property of\n"
           "CompuServe Incorporated.\n"
           "\n";
}

// The runs of row r of page p in the test pages: a black bar that moves.
std::vector<int> page_runs(int page, int row, int width) {
    const int white = (page * 37 + row * 11) % (width / 2);
    const int black = 1 + (row * 7) % 40;
    return {white, black, width - white - black};
}

// One page: its leading EOL, `rows` lines and the RTC.
void add_page(G3Bits& bits, int page, int rows, int width = 1728) {
    bits.eol();
    for (int r = 0; r < rows; ++r) bits.line(page_runs(page, r, width));
    bits.rtc();
}

// A fax file: the 16-byte header, then the data.
Bytes with_header(const G3Bits& bits) {
    Bytes file(16, 0x47);
    file.insert(file.end(), bits.bytes().begin(), bits.bytes().end());
    return file;
}

Bytes pages_file(int pages, int rows, int width = 1728) {
    G3Bits bits;
    for (int p = 1; p <= pages; ++p) add_page(bits, p, rows, width);
    return with_header(bits);
}

// The PBM file brenna writes for page `page` of pages_file.
Bytes expected_pbm(const std::string& fax, int page, int rows, int width = 1728, int first_width = 0) {
    if (first_width == 0) first_width = width;
    const std::string head = brenna::pbm_final_header(fax, page, first_width, width, rows);
    Bytes file(head.begin(), head.end());
    for (int r = 0; r < rows; ++r) {
        const Bytes row = pack_runs(page_runs(page, r, width), width);
        file.insert(file.end(), row.begin(), row.end());
    }
    return file;
}

std::string create_line(const std::string& name, int width, int rows) {
    return "Create " + name + " (" + std::to_string(width) + " x " + std::to_string(rows) + ")\n";
}

struct Case {
    const char* what;
    std::vector<std::string> args;
    std::function<void(const fs::path&)> setup;  // makes the files of the case
    // The answers typed at the terminal, a line each (the end of input after
    // them); none: no terminal, standard input /dev/null.
    std::optional<std::string> input;
    std::string out;                             // all of standard output
    std::string err;                             // all of standard error
    int status;
    std::function<void(const fs::path&)> check;  // looks at the files afterwards
};

// The line a question asked at a terminal gets before it, at the run's first
// fault, when no other reading of the data is hinted at.
const std::string kRepairHint = "Hint: -r repairs damaged lines, as fax receivers do, and goes on without asking.\n";
// What a run without a terminal says where it would ask.
const std::string kNoTerminal =
    "brenna: cannot ask whether to go on: there is no terminal to answer (-i goes on without asking, -r repairs "
    "damaged lines)\n";

void run_cases(const std::vector<Case>& cases) {
    const std::string brenna = kt_test::program_path("brenna");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.input) {
            kt_test::expect_cli_case(brenna, {c.args, c.setup, c.input, c.out, c.err, c.status, c.check, 30});
            continue;
        }
        TempDir dir;
        if (c.setup) c.setup(dir.path());
        brenna_test::TerminalRun run;
        run.cwd = dir.path();
        run.answers = brenna_test::answer_lines(*c.input);
        const brenna_test::TerminalResult r = brenna_test::run_on_terminal(brenna, c.args, run);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.out, c.out);
        // The cases give the Part's messages; at a terminal the run's first
        // question comes after the line that tells of -r.
        std::string err = c.err;
        const std::size_t question = err.find("Continue(y/n)? ");
        if (question != std::string::npos && err.find("Hint:") == std::string::npos)
            err.insert(question, kRepairHint);
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.status, c.status);
        if (c.check) c.check(dir.path());
    }
}



auto fax(Bytes data, const std::string& name = "a.fax") {
    return [data, name](const fs::path& dir) { kt_test::write_bytes(dir / name, data); };
}

// The folder holds exactly these files besides the fax file.
auto only_files(std::vector<std::string> names, const std::string& fax_name = "a.fax") {
    return [names, fax_name](const fs::path& dir) {
        std::vector<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (!e.is_directory() && e.path().filename() != fax_name)
                found.push_back(fs::relative(e.path(), dir).string());
        std::vector<std::string> wanted = names;
        std::sort(found.begin(), found.end());
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(found, wanted);
    };
}

auto file_is(std::string name, Bytes expected) {
    return [name, expected](const fs::path& dir) {
        ASSERT_TRUE(fs::exists(dir / name)) << name;
        const Bytes got = kt_test::read_bytes(dir / name);
        EXPECT_EQ(got.size(), expected.size()) << name;
        EXPECT_TRUE(got == expected) << name << " differs";
    };
}

auto all_of(std::vector<std::function<void(const fs::path&)>> checks) {
    return [checks](const fs::path& dir) {
        for (const auto& c : checks) c(dir);
    };
}

TEST(BrennaCli, UsageAndArgumentFaults) {
    const std::string u = usage();
    const std::string credit = brenna::kGifCreditLine;
    run_cases({
        {"no arguments", {}, nullptr, {}, kBanner + u, "", 1, nullptr},
        {"an unknown option", {"-x", "a.fax"}, nullptr, {}, kBanner + u, "", 1, nullptr},
        {"options are lower case", {"-P=1", "a.fax"}, nullptr, {}, kBanner + u, "", 1, nullptr},
        {"two file names", {"a.fax", "a.fax"}, nullptr, {}, kBanner + u, "", 1, nullptr},
        {"a lone -", {"-", "a.fax"}, nullptr, {}, kBanner + u, "", 1, nullptr},
        {"-p=0", {"-p=0", "a.fax"}, nullptr, {}, kBanner + u, "", 1, nullptr},
        {"-p=x reads as 0", {"-p=x", "a.fax"}, nullptr, {}, kBanner + u, "", 1, nullptr},
        {"-p=-2", {"-p=-2", "a.fax"}, nullptr, {}, kBanner + u, "", 1, nullptr},
        {"-w= wider than the row buffer", {"-w=16001", "a.fax"}, nullptr, {}, kBanner + u, "", 1, nullptr},
        {"-g prints its credit at once, before the usage", {"-g", "-q", "a.fax"}, nullptr, {},
         kBanner + credit + u, "", 1, nullptr},
        {"a fault before -g: no credit", {"-q", "-g", "a.fax"}, nullptr, {}, kBanner + u, "", 1, nullptr},
        {"the last argument is always the fax file", {"-i"}, nullptr, {}, kStart,
         "Can't open the FAX file -i\n", 1, nullptr},
        {"a fax file that cannot be opened", {"nosuch.fax"}, nullptr, {}, kStart,
         "Can't open the FAX file nosuch.fax\n", 1, only_files({}, "")},
        {"a directory is no fax file", {"sub"}, [](const fs::path& d) { fs::create_directory(d / "sub"); }, {}, kStart,
         "Can't open the FAX file sub\n", 1, only_files({}, "")},
    });
}

// The conventions of the command line: a lone --help or --version prints its
// text on standard output, ends with 0 and touches nothing; anywhere else they
// are what the DOS command line makes of them.
TEST(BrennaCli, HelpAndVersion) {
    const std::string help = brenna::kProgram.help_text;
    // Every option is documented.
    for (const char* option : {"-s=<top_skip>", "-d=<dir>", "-p=<page>", "-w=<width>", "-w=?", "-w ", "-i ", "-r ", "-o=<name>", "-g ",
                               "--help", "--version"})
        EXPECT_NE(help.find(std::string("  ") + option), std::string::npos) << option;
    const std::string version = brenna::kProgram.version_text;
    EXPECT_EQ(version.rfind("brenna ", 0), 0u) << version;
    run_cases({
        {"--help", {"--help"}, nullptr, {}, help, "", 0, only_files({}, "")},
        {"--version", {"--version"}, nullptr, {}, version, "", 0, only_files({}, "")},
        {"--help after an option is the fax file's name", {"-i", "--help"}, nullptr, {}, kStart,
         "Can't open the FAX file --help\n", 1, only_files({}, "")},
        {"--version before the fax file is an unknown option", {"--version", "a.fax"}, nullptr, {}, kBanner + usage(),
         "", 1, only_files({}, "")},
    });
}

// Standard output that takes nothing (a full device) makes the run a failure,
// though every page was written.
TEST(BrennaCli, StandardOutputThatCannotBeWritten) {
    TempDir dir;
    kt_test::write_bytes(dir / "a.fax", pages_file(1, 3));
    kt_test::RunOptions o;
    o.cwd = dir.path();
    const kt_test::RunResult r =
        kt_test::run_program("/bin/sh", {"-c", "exec \"$0\" a.fax > /dev/full", kt_test::program_path("brenna")}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("brenna: cannot write to standard output", 0), 0u) << r.err;
    EXPECT_TRUE(kt_test::read_bytes(dir / "fax01.pbm") == expected_pbm("a.fax", 1, 3));
}

TEST(BrennaCli, Pages) {
    const Bytes one = pages_file(1, 30);
    const Bytes two = pages_file(2, 20);
    G3Bits unfinished;
    unfinished.eol();
    for (int r = 0; r < 10; ++r) unfinished.line(page_runs(1, r, 1728));
    G3Bits no_header;
    add_page(no_header, 1, 5);
    run_cases({
        {"one page: the file begun for page 2 is removed again", {"a.fax"}, fax(one), {},
         kStart + create_line("fax01.pbm", 1728, 30), "", 0,
         all_of({only_files({"fax01.pbm"}), file_is("fax01.pbm", expected_pbm("a.fax", 1, 30))})},
        // The page is kept with every row decoded, its head giving their number.
        {"data that ends before the first RTC", {"a.fax"}, fax(with_header(unfinished)), {}, kStart,
         "End of file in a page!\n", 0,
         all_of({only_files({"fax01.pbm"}), file_is("fax01.pbm", expected_pbm("a.fax", 1, 10))})},
        {"two pages", {"a.fax"}, fax(two), {},
         kStart + create_line("fax01.pbm", 1728, 20) + create_line("fax02.pbm", 1728, 20), "", 0,
         all_of({only_files({"fax01.pbm", "fax02.pbm"}), file_is("fax01.pbm", expected_pbm("a.fax", 1, 20)),
                 file_is("fax02.pbm", expected_pbm("a.fax", 2, 20))})},
        {"-p=1", {"-p=1", "a.fax"}, fax(two), {}, kStart + create_line("fax01.pbm", 1728, 20), "", 0,
         all_of({only_files({"fax01.pbm"}), file_is("fax01.pbm", expected_pbm("a.fax", 1, 20))})},
        {"-p=2", {"-p=2", "a.fax"}, fax(two), {}, kStart + create_line("fax02.pbm", 1728, 20), "", 0,
         all_of({only_files({"fax02.pbm"}), file_is("fax02.pbm", expected_pbm("a.fax", 2, 20))})},
        {"-p=3 finds both RTCs and then the end of the data", {"-p=3", "a.fax"}, fax(two), {}, kStart,
         "End of file in a page!\n", 0, only_files({})},
        {"-p=4", {"-p=4", "a.fax"}, fax(two), {}, kStart, "Cannot find page 4.\n", 1, only_files({})},
        {"a later -p replaces an earlier one", {"-p=1", "-p=2", "a.fax"}, fax(two), {},
         kStart + create_line("fax02.pbm", 1728, 20), "", 0, only_files({"fax02.pbm"})},
        {"-s=0: no header", {"-s=0", "a.fax"}, fax(no_header.bytes()), {}, kStart + create_line("fax01.pbm", 1728, 5),
         "", 0, file_is("fax01.pbm", expected_pbm("a.fax", 1, 5))},
        {"a negative header size skips nothing", {"-s=-5", "a.fax"}, fax(no_header.bytes()), {},
         kStart + create_line("fax01.pbm", 1728, 5), "", 0, nullptr},
        {"a header longer than the file", {"-s=30000", "a.fax"}, fax(one), {}, kStart,
         "End of file in a page!\n", 0, only_files({})},
        {"an empty fax file", {"a.fax"}, fax({}), {}, kStart, "End of file in a page!\n", 0, only_files({})},
    });
}

TEST(BrennaCli, OutputNames) {
    const Bytes one = pages_file(1, 3);
    auto with_dir = [one](const std::string& dir) {
        return [one, dir](const fs::path& d) {
            fs::create_directories(d / dir);
            kt_test::write_bytes(d / "a.fax", one);
        };
    };
    run_cases({
        {"after a digit nothing goes between", {"-d=work2", "a.fax"}, with_dir("work2"), {},
         kStart + create_line("work2fax01.pbm", 1728, 3), "", 0, only_files({"work2fax01.pbm"})},
        {"after a letter a slash goes between", {"-d=out", "a.fax"}, with_dir("out"), {},
         kStart + create_line("out/fax01.pbm", 1728, 3), "", 0, only_files({"out/fax01.pbm"})},
        {"a directory ending in a slash", {"-d=out/", "a.fax"}, with_dir("out"), {},
         kStart + create_line("out/fax01.pbm", 1728, 3), "", 0, only_files({"out/fax01.pbm"})},
        {"a directory ending in a backslash gets nothing more", {"-d=out\\", "a.fax"}, fax(one), {},
         kStart + create_line("out\\fax01.pbm", 1728, 3), "", 0, only_files({"out\\fax01.pbm"})},
        {"a directory that does not exist", {"-d=nosuch", "a.fax"}, fax(one), {}, kStart,
         "Can't create the raw PBM file nosuch/fax01.pbm\n", 1, only_files({})},
        {"an output that is the fax file itself is refused, the input kept", {"fax01.pbm"}, fax(one, "fax01.pbm"), {},
         kStart, "Can't create the raw PBM file fax01.pbm\n", 1, file_is("fax01.pbm", one)},
        {"the fax file argument stands in the comment as typed", {"-d=out", "./a.fax"}, with_dir("out"), {},
         kStart + create_line("out/fax01.pbm", 1728, 3), "", 0,
         file_is("out/fax01.pbm", expected_pbm("./a.fax", 1, 3))},
    });
}

// Lines of other widths; the rows before them are page_runs of width 1728.
Bytes page_with_lines(const std::vector<std::vector<int>>& lines) {
    G3Bits bits;
    bits.eol();
    for (const auto& l : lines) bits.line(l);
    bits.rtc();
    return with_header(bits);
}

TEST(BrennaCli, Widths) {
    const Bytes narrow = pages_file(1, 4, 1728);
    const Bytes wide = pages_file(2, 3, 2432);
    std::string illegal;
    for (int i = 0; i < 4; ++i) illegal += "Illegal size 1728 of line 1!\n";
    std::string asked;
    for (int i = 0; i < 4; ++i) asked += "Illegal size 1728 of line 1!\nContinue(y/n)? ";
    // -w=? on lines 1000 wide, then standard ones.
    const Bytes odd_first = page_with_lines({{1000}, {400, 600}, {2048}, {2000, 48}});
    // A first line of 50 pixels: the width becomes 1728 and the row is written.
    const Bytes fifty = page_with_lines({{10, 40}, {1728}, {50}});
    Bytes fifty_pbm = kt_test::bytes_of(brenna::pbm_final_header("a.fax", 1, 16000, 1728, 2));
    for (const Bytes& row : {pack_runs({10, 40}, 1728), pack_runs({1728}, 1728)})
        fifty_pbm.insert(fifty_pbm.end(), row.begin(), row.end());
    run_cases({
        // A page that never has a row gets no file: a file of its name stays.
        {"-w=2048 on 1728-pixel data, with -i", {"-w=2048", "-i", "a.fax"},
         all_of({fax(narrow), [](const fs::path& d) { kt_test::write_text(d / "fax01.pbm", "PRECIOUS\n"); }}), {},
         kStart, illegal, 0, all_of({only_files({"fax01.pbm"}), file_is("fax01.pbm", kt_test::bytes_of("PRECIOUS\n"))})},
        {"-w=2048 on 1728-pixel data, every line asked about", {"-w=2048", "a.fax"}, fax(narrow),
         "y\ny\ny\ny\n", kStart, asked, 0, only_files({})},
        {"-w= with no number keeps the width", {"-w=", "a.fax"}, fax(narrow), {},
         kStart + create_line("fax01.pbm", 1728, 4), "", 0, nullptr},
        {"-w=-100 keeps the width", {"-w=-100", "a.fax"}, fax(narrow), {},
         kStart + create_line("fax01.pbm", 1728, 4), "", 0, nullptr},
        {"bare -w: the width of the first line holds for all pages", {"-w", "a.fax"}, fax(wide), {},
         kStart + create_line("fax01.pbm", 2432, 3) + create_line("fax02.pbm", 2432, 3), "Line size: 2432\n", 0,
         all_of({file_is("fax01.pbm", expected_pbm("a.fax", 1, 3, 2432, 16000)),
                 file_is("fax02.pbm", expected_pbm("a.fax", 2, 3, 2432))})},
        {"-wx is a bare -w too", {"-wx", "a.fax"}, fax(wide), {},
         kStart + create_line("fax01.pbm", 2432, 3) + create_line("fax02.pbm", 2432, 3), "Line size: 2432\n", 0,
         nullptr},
        {"-w=? with a requested page", {"-w=?", "-p=2", "a.fax"}, fax(wide), {},
         kStart + create_line("fax02.pbm", 2432, 3), "Line size: 2432\n", 0,
         file_is("fax02.pbm", expected_pbm("a.fax", 2, 3, 2432, 16000))},
        {"-w=? reports lines of other widths until a standard one comes", {"-w=?", "-i", "a.fax"}, fax(odd_first), {},
         kStart + create_line("fax01.pbm", 2048, 2),
         "Illegal size 1000 of line 1!\nIllegal size 1000 of line 1!\nLine size: 2048\n", 0, nullptr},
        {"a first line of 50 pixels gives the width 1728", {"-w", "-i", "a.fax"}, fax(fifty), {},
         kStart + create_line("fax01.pbm", 1728, 2), "Line size: 50\nIllegal size 50 of line 3!\n", 0,
         file_is("fax01.pbm", fifty_pbm)},
        {"-w=1725: rows of 216 bytes", {"-w=1725", "a.fax"}, fax(pages_file(1, 6, 1725)), {},
         kStart + create_line("fax01.pbm", 1725, 6), "", 0, file_is("fax01.pbm", expected_pbm("a.fax", 1, 6, 1725))},
    });
}

// One page: two rows, then a line of 1000 pixels, then two more rows.
Bytes page_with_fault() {
    G3Bits bits;
    bits.eol();
    for (int r = 0; r < 2; ++r) bits.line(page_runs(1, r, 1728));
    bits.line({1000});
    for (int r = 2; r < 4; ++r) bits.line(page_runs(1, r, 1728));
    bits.rtc();
    return with_header(bits);
}

TEST(BrennaCli, Questions) {
    const Bytes faulty = page_with_fault();
    const std::string fault = "Illegal size 1000 of line 3!\n";
    const std::string ask = "Continue(y/n)? ";
    // What an "n" leaves: the two rows before the fault, with a head that
    // gives their number.
    const Bytes partial = expected_pbm("a.fax", 1, 2);
    run_cases({
        {"y goes on", {"a.fax"}, fax(faulty), "y\n", kStart + create_line("fax01.pbm", 1728, 4), fault + ask, 0,
         file_is("fax01.pbm", expected_pbm("a.fax", 1, 4))},
        {"Y goes on", {"a.fax"}, fax(faulty), "Y\n", kStart + create_line("fax01.pbm", 1728, 4), fault + ask, 0,
         nullptr},
        {"x asks again", {"a.fax"}, fax(faulty), "x\nq\ny\n", kStart + create_line("fax01.pbm", 1728, 4),
         fault + ask + ask + ask, 0, nullptr},
        {"n ends with status 1 and leaves the rows written so far as a whole image", {"a.fax"}, fax(faulty), "n\n", kStart,
         fault + ask, 1, file_is("fax01.pbm", partial)},
        {"N ends as well", {"a.fax"}, fax(faulty), "N\n", kStart, fault + ask, 1, nullptr},
        {"the end of the answers ends as n", {"a.fax"}, fax(faulty), "", kStart, fault + ask, 1,
         file_is("fax01.pbm", partial)},
        {"the end of the answers after an x", {"a.fax"}, fax(faulty), "x\n", kStart, fault + ask + ask, 1, nullptr},
        {"-i asks nothing", {"-i", "a.fax"}, fax(faulty), {}, kStart + create_line("fax01.pbm", 1728, 4), fault, 0,
         nullptr},
    });
}

// EOLs in a row inside a page, and byte-aligned EOLs (fill bits before them).
TEST(BrennaCli, EolRuns) {
    auto page = [](int eols_between, bool line_after) {
        G3Bits bits;
        bits.eol().line({1728});
        for (int i = 0; i < eols_between; ++i) bits.eol();
        if (line_after) bits.line({0, 1728});
        bits.rtc();
        return with_header(bits);
    };
    // Pages whose EOLs are all aligned to bytes (fill bits before every EOL).
    G3Bits aligned;
    for (int p = 1; p <= 2; ++p) {
        aligned.align().eol(4);
        for (int r = 0; r < 3; ++r) {
            aligned.white(1728);
            aligned.align().eol(4);
        }
        for (int i = 0; i < 5; ++i) aligned.align().eol(4);
    }
    const Bytes aligned_file = with_header(aligned);
    // An EOL with fill bits is an EOL: each page ends at its RTC.
    auto aligned_pbm = [](int page) {
        Bytes file = kt_test::bytes_of(brenna::pbm_final_header("a.fax", page, 1728, 1728, 3));
        file.resize(file.size() + 3 * 216, 0);
        return file;
    };
    // Three EOLs in a row with fill bits inside a page are three EOLs.
    G3Bits three_aligned;
    three_aligned.eol().line({1728});
    for (int i = 0; i < 2; ++i) three_aligned.align().eol(4);
    three_aligned.line({0, 1728}).rtc();
    run_cases({
        {"two EOLs in a row pass without a word", {"a.fax"}, fax(page(1, true)), {},
         kStart + create_line("fax01.pbm", 1728, 2), "", 0, nullptr},
        {"three EOLs in a row", {"-i", "a.fax"}, fax(page(2, true)), {}, kStart + create_line("fax01.pbm", 1728, 2),
         "3 EOLs!\n", 0, nullptr},
        {"four", {"-i", "a.fax"}, fax(page(3, true)), {}, kStart + create_line("fax01.pbm", 1728, 2), "4 EOLs!\n", 0,
         nullptr},
        {"five, and the page goes on into the data after them", {"-i", "a.fax"}, fax(page(4, true)), {},
         kStart + create_line("fax01.pbm", 1728, 2), "5 EOLs!\n", 0, nullptr},
        {"five EOLs are asked about", {"a.fax"}, fax(page(4, true)), "y\n", kStart + create_line("fax01.pbm", 1728, 2),
         "5 EOLs!\nContinue(y/n)? ", 0, nullptr},
        {"six end the page", {"a.fax"}, fax(page(5, true)),
         {}, kStart + create_line("fax01.pbm", 1728, 1) + create_line("fax02.pbm", 1728, 1), "", 0, nullptr},
        {"aligned EOLs end the pages", {"a.fax"}, fax(aligned_file), {},
         kStart + create_line("fax01.pbm", 1728, 3) + create_line("fax02.pbm", 1728, 3), "", 0,
         all_of({only_files({"fax01.pbm", "fax02.pbm"}), file_is("fax01.pbm", aligned_pbm(1)),
                 file_is("fax02.pbm", aligned_pbm(2))})},
        {"aligned EOLs: page 2 is found", {"-p=2", "a.fax"}, fax(aligned_file), {},
         kStart + create_line("fax02.pbm", 1728, 3), "", 0,
         all_of({only_files({"fax02.pbm"}), file_is("fax02.pbm", aligned_pbm(2))})},
        {"three aligned EOLs in a row", {"-i", "a.fax"}, fax(with_header(three_aligned)), {},
         kStart + create_line("fax01.pbm", 1728, 2), "3 EOLs!\n", 0, nullptr},
    });
}

TEST(BrennaCli, DecoderFaultsAndTheirMessages) {
    G3Bits make_ups;
    make_ups.eol().line({1728}).white_make_up(64).white_make_up(64).white(0).eol().line({1728}).rtc();
    G3Bits zeros;
    zeros.eol().line({1728}).white(7).zeros(10).bits("1").line({1728}).rtc();
    G3Bits too_long;
    too_long.eol().line({1728}).line({1800}).line({1728}).rtc();
    // The longest lines a 16000-pixel row can code (9000 bytes each) fit
    // into the window wherever they start; a line of zero-length runs, longer
    // than any row can code, that starts 9000 bytes into the data runs past it.
    G3Bits longest;
    longest.eol();
    const std::vector<int> ones(16000, 1);
    for (int i = 0; i < 3; ++i) longest.line(ones);
    longest.rtc();
    G3Bits window;
    window.eol().line(ones);
    for (int i = 0; i < 20000; ++i) window.white(0).black(0);
    window.white(16000).eol().rtc();
    // Stopped by "Out of DATA!", the page gets its real height: one row.
    Bytes window_pbm = kt_test::bytes_of(brenna::pbm_final_header("a.fax", 1, 16000, 16000, 1));
    const Bytes ones_row = pack_runs(ones, 16000);
    window_pbm.insert(window_pbm.end(), ones_row.begin(), ones_row.end());
    run_cases({
        {"make-up codes in a row", {"-i", "a.fax"}, fax(with_header(make_ups)), {},
         kStart + create_line("fax01.pbm", 1728, 2), "Multiple MAKE UP Codes!\n", 0, nullptr},
        {"eight zeros that are no EOL", {"-i", "a.fax"}, fax(with_header(zeros)), {},
         kStart + create_line("fax01.pbm", 1728, 2), "Illegal data 00000000..!\n", 0, nullptr},
        // The EOL of the long line then comes back as an empty line.
        {"a line too long", {"-i", "a.fax"}, fax(with_header(too_long)), {},
         kStart + create_line("fax01.pbm", 1728, 2), "Too long line exists!\n", 0, nullptr},
        {"a line too long, asked", {"a.fax"}, fax(with_header(too_long)), "n\n", kStart,
         "Too long line exists!\nContinue(y/n)? ", 1, nullptr},
        {"the longest lines", {"-w=16000", "a.fax"}, fax(with_header(longest)), {},
         kStart + create_line("fax01.pbm", 16000, 3), "", 0, nullptr},
        {"a line past the window: the page keeps its first row", {"-w=16000", "a.fax"}, fax(with_header(window)), {},
         kStart, "Out of DATA!\n", 1, file_is("fax01.pbm", window_pbm)},
    });
}

TEST(BrennaCli, WriteFailures) {
    // A disk that takes nothing: the PBM file is a link to /dev/full.
    auto full_disk = [](Bytes data) {
        return [data](const fs::path& dir) {
            kt_test::write_bytes(dir / "a.fax", data);
            fs::create_symlink("/dev/full", dir / "fax01.pbm");
            fs::create_symlink("/dev/full", dir / "fax01.gif");
        };
    };
    run_cases({
        {"rows that cannot be written", {"a.fax"}, full_disk(pages_file(1, 200)), {}, kStart,
         "Can't write the raw PBM file.\n", 1, nullptr},
        {"a page whose rows fail only at the close is no success", {"a.fax"}, full_disk(pages_file(1, 3)), {},
         kStart + create_line("fax01.pbm", 1728, 3), "Can't write the raw PBM file.\n", 1, nullptr},
        {"the same with a requested page", {"-p=1", "a.fax"}, full_disk(pages_file(1, 3)), {},
         kStart + create_line("fax01.pbm", 1728, 3), "Can't write the raw PBM file.\n", 1, nullptr},
        {"GIF data that cannot be written", {"-g", "a.fax"}, full_disk(pages_file(1, 2000)), {},
         kBanner + brenna::kGifCreditLine + "\n", "Can't write the monochrome GIF file.\n", 1, nullptr},
    });
}

// What brenna -g writes for the rows of `page` of pages_file: the encoder run
// on the same rows, the head written again with the real height.
Bytes expected_gif(int page, int rows, int width, int first_width) {
    TempDir dir;
    const fs::path name = dir / "x.gif";
    std::FILE* f = std::fopen(name.c_str(), "wb+");
    brenna::GifWriter gif;
    gif.gif_begin(f, static_cast<std::uint16_t>(first_width), 10000);
    for (int r = 0; r < rows; ++r) {
        const Bytes row = pack_runs(page_runs(page, r, width), width);
        gif.gif_put_row(row.data(), row.size());
    }
    gif.gif_end();
    std::fseek(f, 0, SEEK_SET);
    gif.gif_begin(f, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(rows));
    std::fclose(f);
    return kt_test::read_bytes(name);
}

TEST(BrennaCli, GifOutput) {
    const std::string credit = brenna::kGifCreditLine;
    const Bytes two = pages_file(2, 25);
    const Bytes wide = pages_file(1, 5, 2432);
    run_cases({
        {"-g: one GIF file a page", {"-g", "a.fax"}, fax(two),
         {}, kBanner + credit + "\n" + create_line("fax01.gif", 1728, 25) + create_line("fax02.gif", 1728, 25), "", 0,
         all_of({only_files({"fax01.gif", "fax02.gif"}), file_is("fax01.gif", expected_gif(1, 25, 1728, 1728)),
                 file_is("fax02.gif", expected_gif(2, 25, 1728, 1728))})},
        {"-g with a requested page and a directory", {"-p=2", "-d=out/", "-g", "a.fax"},
         [two](const fs::path& d) {
             fs::create_directory(d / "out");
             kt_test::write_bytes(d / "a.fax", two);
         },
         {}, kBanner + credit + "\n" + create_line("out/fax02.gif", 1728, 25), "", 0,
         all_of({only_files({"out/fax02.gif"}), file_is("out/fax02.gif", expected_gif(2, 25, 1728, 1728))})},
        {"-g -w: the head rewritten with the width taken from the file", {"-g", "-w", "a.fax"}, fax(wide), {},
         kBanner + credit + "\n" + create_line("fax01.gif", 2432, 5), "Line size: 2432\n", 0,
         file_is("fax01.gif", expected_gif(1, 5, 2432, 16000))},
        {"-g: the data ends inside the first page, whose row is kept", {"-g", "a.fax"},
         fax(with_header(G3Bits().eol().line(page_runs(1, 0, 1728)))), {}, kBanner + credit + "\n",
         "End of file in a page!\n", 0,
         all_of({only_files({"fax01.gif"}), file_is("fax01.gif", expected_gif(1, 1, 1728, 1728))})},
    });
}

// A peer opens the file as a whole image of exactly these rows: pamfile checks
// that the raster holds every row the PBM head gives, giftopnm decodes the GIF
// without a word on standard error. Each is skipped where it is missing
// (PeersOpenPagesEndedEarly then says so).
bool have_peers() { return !kt_test::find_on_path("pamfile").empty() && !kt_test::find_on_path("giftopnm").empty(); }

// `rows` rows of page `page` of the test pages, with what a peer says of the
// file: pamfile for PBM; for GIF the PBM that giftopnm makes of it, which must
// hold exactly those rows.
auto peer_opens(std::string name, int page, int rows, int width = 1728) {
    return [name, page, rows, width](const fs::path& dir) {
        if (!have_peers()) return;
        const bool gif = name.size() > 4 && name.substr(name.size() - 4) == ".gif";
        const std::string command = gif ? "giftopnm '" + name + "' > peer.pbm && pamfile < peer.pbm" : "pamfile < '" + name + "'";
        kt_test::RunOptions o;
        o.cwd = dir;
        const kt_test::RunResult r = kt_test::run_program("/bin/sh", {"-c", command}, o);
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_EQ(r.err, "") << command;
        EXPECT_EQ(r.out, "stdin:\tPBM raw, " + std::to_string(width) + " by " + std::to_string(rows) + "\n") << command;
        if (!gif) return;
        Bytes expected = kt_test::bytes_of("P4\n" + std::to_string(width) + " " + std::to_string(rows) + "\n");
        for (int row = 0; row < rows; ++row) {
            const Bytes b = pack_runs(page_runs(page, row, width), width);
            expected.insert(expected.end(), b.begin(), b.end());
        }
        EXPECT_TRUE(kt_test::read_bytes(dir / "peer.pbm") == expected) << "giftopnm reads other pixels";
        fs::remove(dir / "peer.pbm");
    };
}

// Pages that end before their RTC keep the rows decoded so far, as whole
// images: the head gives the rows in the file, PBM and GIF alike.
TEST(BrennaCli, PagesEndedEarly) {
    const std::string credit = brenna::kGifCreditLine;
    const std::string fault = "Illegal size 1000 of line 3!\n";
    const std::string ask = "Continue(y/n)? ";
    // A page of 30 rows whose data ends right before its RTC.
    G3Bits no_rtc;
    no_rtc.eol();
    for (int r = 0; r < 30; ++r) no_rtc.line(page_runs(1, r, 1728));
    // A page cut in the middle of its thirteenth line.
    G3Bits whole;
    whole.eol();
    for (int r = 0; r < 12; ++r) whole.line(page_runs(1, r, 1728));
    const std::size_t cut_at = static_cast<std::size_t>(whole.bit_count() / 8 + 2);
    for (int r = 12; r < 30; ++r) whole.line(page_runs(1, r, 1728));
    whole.rtc();
    Bytes cut_in_a_line = with_header(whole);
    cut_in_a_line.resize(16 + cut_at);
    // Two pages, the second without its RTC.
    G3Bits second_cut;
    add_page(second_cut, 1, 8);
    second_cut.eol();
    for (int r = 0; r < 5; ++r) second_cut.line(page_runs(2, r, 1728));
    run_cases({
        {"cut before the RTC: every row of the page", {"a.fax"}, fax(with_header(no_rtc)), {}, kStart,
         "End of file in a page!\n", 0,
         all_of({only_files({"fax01.pbm"}), file_is("fax01.pbm", expected_pbm("a.fax", 1, 30)),
                 peer_opens("fax01.pbm", 1, 30)})},
        {"cut before the RTC, -g", {"-g", "a.fax"}, fax(with_header(no_rtc)), {}, kBanner + credit + "\n",
         "End of file in a page!\n", 0,
         all_of({only_files({"fax01.gif"}), file_is("fax01.gif", expected_gif(1, 30, 1728, 1728)),
                 peer_opens("fax01.gif", 1, 30)})},
        {"cut inside a line: the rows before it", {"a.fax"}, fax(cut_in_a_line), {}, kStart,
         "End of file in a page!\n", 0,
         all_of({only_files({"fax01.pbm"}), file_is("fax01.pbm", expected_pbm("a.fax", 1, 12)),
                 peer_opens("fax01.pbm", 1, 12)})},
        {"cut inside a line, -g", {"-g", "a.fax"}, fax(cut_in_a_line), {}, kBanner + credit + "\n",
         "End of file in a page!\n", 0,
         all_of({file_is("fax01.gif", expected_gif(1, 12, 1728, 1728)), peer_opens("fax01.gif", 1, 12)})},
        {"a later page cut: kept without a word, as the run over all pages ends there", {"a.fax"},
         fax(with_header(second_cut)), {}, kStart + create_line("fax01.pbm", 1728, 8), "", 0,
         all_of({only_files({"fax01.pbm", "fax02.pbm"}), file_is("fax02.pbm", expected_pbm("a.fax", 2, 5)),
                 peer_opens("fax02.pbm", 2, 5)})},
        {"the same page asked for", {"-p=2", "a.fax"}, fax(with_header(second_cut)), {}, kStart,
         "End of file in a page!\n", 0,
         all_of({only_files({"fax02.pbm"}), file_is("fax02.pbm", expected_pbm("a.fax", 2, 5))})},
        {"stopped by n at a fault in the middle", {"a.fax"}, fax(page_with_fault()), "n\n", kStart, fault + ask, 1,
         all_of({file_is("fax01.pbm", expected_pbm("a.fax", 1, 2)), peer_opens("fax01.pbm", 1, 2)})},
        {"stopped by n, -g", {"-g", "a.fax"}, fax(page_with_fault()), "n\n", kBanner + credit + "\n", fault + ask, 1,
         all_of({only_files({"fax01.gif"}), file_is("fax01.gif", expected_gif(1, 2, 1728, 1728)),
                 peer_opens("fax01.gif", 1, 2)})},
        {"stopped by the end of the answers, -g", {"-g", "a.fax"}, fax(page_with_fault()), "", kBanner + credit + "\n",
         fault + ask, 1, file_is("fax01.gif", expected_gif(1, 2, 1728, 1728))},
        // With the width still to be read the first head says 16000 wide; the
        // head written at the stop gives the width settled.
        {"stopped after the width was taken from the first line", {"-w", "a.fax"}, fax(page_with_fault()), "n\n",
         kStart, "Line size: 1728\n" + fault + ask, 1,
         all_of({file_is("fax01.pbm", expected_pbm("a.fax", 1, 2, 1728, 16000)), peer_opens("fax01.pbm", 1, 2)})},
    });
    if (!have_peers()) GTEST_SKIP() << "netpbm (pamfile, giftopnm) is not installed: the peers did not look";
}

// A file-size limit stops the rows: no partial page takes the name, and
// the file of that name from before stays as it was.
TEST(BrennaCli, RowsStoppedByAFileSizeLimit) {
    const std::string prlimit = kt_test::find_on_path("prlimit");
    if (prlimit.empty()) GTEST_SKIP() << "prlimit (util-linux) is not installed";
    // A limit in the first few writes of a page, and one after many (the
    // writes grow as a page goes on).
    const struct {
        int limit;
        int rows;
    } cases[] = {{20000, 300}, {200000, 2000}};
    const Bytes old = expected_pbm("old.fax", 1, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        kt_test::expect_cli_case(
            prlimit, {{"--fsize=" + std::to_string(c.limit), kt_test::program_path("brenna"), "a.fax"},
                      all_of({fax(pages_file(1, c.rows)),
                              [old](const fs::path& d) { kt_test::write_bytes(d / "fax01.pbm", old); }}),
                      {},
                      kStart,
                      "Can't write the raw PBM file.\n",
                      1,
                      all_of({only_files({"fax01.pbm"}), file_is("fax01.pbm", old)}),
                      30});
    }
}

}  // namespace

namespace {

// A page of more rows than its row count holds ends at 32767 rows; the rest
// goes to the next page's file.
TEST(BrennaCli, APageEndsAt32767Rows) {
    G3Bits bits;
    bits.eol();
    for (int r = 0; r < 32770; ++r) bits.line({r % 1700, 28, 1700 - r % 1700});
    bits.rtc();
    TempDir dir;
    kt_test::write_bytes(dir / "a.fax", with_header(bits));
    kt_test::RunOptions o;
    o.cwd = dir.path();
    const kt_test::RunResult r = kt_test::run_program(kt_test::program_path("brenna"), {"a.fax"}, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kStart + create_line("fax01.pbm", 1728, 32767) + create_line("fax02.pbm", 1728, 3));
    const Bytes page2 = kt_test::read_bytes(dir / "fax02.pbm");
    Bytes expected = kt_test::bytes_of(brenna::pbm_final_header("a.fax", 2, 1728, 1728, 3));
    for (int row = 32767; row < 32770; ++row) {
        const Bytes b = pack_runs({row % 1700, 28, 1700 - row % 1700}, 1728);
        expected.insert(expected.end(), b.begin(), b.end());
    }
    EXPECT_TRUE(page2 == expected);
    EXPECT_EQ(fs::file_size(dir / "fax01.pbm"), brenna::pbm_first_header("a.fax", 1, 1728).size() + 32767u * 216);
}

// Damaged data ends with status 0 or 1 and a message, whatever the options.
TEST(BrennaCli, DamagedDataEnds) {
    std::vector<std::pair<std::string, Bytes>> inputs;
    std::mt19937 random(6);
    Bytes noise(200000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    inputs.push_back({"random bytes", noise});
    Bytes cut = pages_file(3, 50);
    cut.resize(cut.size() * 2 / 3);
    inputs.push_back({"a cut file", cut});
    inputs.push_back({"endless zeros", Bytes(300000, 0)});
    G3Bits make_ups;
    make_ups.eol();
    for (int i = 0; i < 50000; ++i) make_ups.white_make_up(64);
    inputs.push_back({"endless make-up codes", with_header(make_ups)});
    inputs.push_back({"all ones", Bytes(100000, 0xFF)});
    const std::vector<std::vector<std::string>> option_sets = {
        {"-i"}, {}, {"-i", "-w"}, {"-i", "-w=?"}, {"-p=2"}, {"-i", "-g"}, {"-i", "-w=16000"}, {"-i", "-w=1"}};
    for (const auto& [what, data] : inputs) {
        TempDir dir;
        kt_test::write_bytes(dir / "a.fax", data);
        for (const auto& options : option_sets) {
            std::vector<std::string> args = options;
            args.push_back("a.fax");
            SCOPED_TRACE(what + " with " + (options.empty() ? std::string("no option") : options[0] + " ..."));
            kt_test::RunOptions o;
            o.cwd = dir.path();
            o.timeout_seconds = 30;
            const kt_test::RunResult r = kt_test::run_program(kt_test::program_path("brenna"), args, o);
            EXPECT_FALSE(r.timed_out);
            EXPECT_EQ(r.signal, 0);
            EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status;
            EXPECT_TRUE(!r.err.empty() || r.out.find("Create") != std::string::npos);
        }
    }
}

}  // namespace
