// quenby run as a program: the command line forms, the file names, every
// message of the two runs and the exit statuses, byte for byte.
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "cli.h"
#include "fixtures.h"
#include "quenby.h"

namespace {

using kt_test::Bytes;
using kt_test::TempDir;
namespace fs = std::filesystem;

// Spelled out in full instead of being built from the program's own key word table, so that a
// change to any character of the text fails a test.
const std::string kUsage =
    "quenby  ver 2.3, file.src <-> file.cfg for tavrel.exe (TeX Device Driver)\n"
    "\t1990-91  the printer description translator for tavrel\n"
    "\t1992-93  the listing, and the POSIX edition\n"
    "\n"
    "Usage: quenby file\n"
    "\t\tTranslate file.src to file.cfg for tavrel.exe\n"
    "\n"
    "       quenby -r file\n"
    "\t\tRead file.cfg\n"
    "\n"
    "\t\t\t<<< key words >>>\n"
    "name            upper_position  pins            minimal_unit    maximal_unit    "
    "dpi             constant        bit_image_mode  normal_mode     send_bit_image  "
    "skip_spaces     line_feed       form_feed       after_bit_image bit_row_header  "
    "\n"
    "\n"
    "upper_position  HIGH_BIT / LOW_BIT / LEFT_IS_HIGH / LEFT_IS_LOW\n"
    "\t\t(NON_MOVING, HEX_MODE)\n"
    "code     \\123 (decimal), \\x12 (hexadecimal), \\012 (octal)\n"
    "special  \\ESC \\SP\n"
    "binary   \\b2 (low,high) \\B2 (high,low)\n"
    "decimal  \\d3 \\d4 \\d5 \\d?\n"
    "M T D DD DDD I followed by \\b2 ... \\d5, \\d?\n";

// The cases below fill these fields by position, so their order matters. A nullptr for setup means
// that the run starts with no files prepared, and a nullptr for check that only the two outputs
// and the status are compared.
struct Case {
    const char* what;
    std::vector<std::string> args;
    std::function<void(const fs::path&)> setup;
    std::string out;
    std::string err;
    int status;
    std::function<void(const fs::path&)> check;
};

void run_cases(const std::vector<Case>& cases) { kt_test::expect_cli_cases(kt_test::program_path("quenby"), cases); }

// The returned function runs after this call has ended, so it keeps its own copies of both
// strings; the same holds for the three helpers that follow.
auto file(std::string name, std::string content) {
    return [name, content](const fs::path& dir) { kt_test::write_files(dir, {{name, content}}); };
}
auto config(std::string name) {
    return [name](const fs::path& dir) {
        // Needed for names such as dir.v2/dot24.cfg, whose folder does not exist yet. For a plain
        // name the parent is the case's own folder, and creating an existing folder is no error.
        fs::create_directories((dir / name).parent_path());
        kt_test::write_bytes(dir / name, quenby_test::dot24_config());
    };
}
// Compares with the fixed bytes of the example, so it fits only cases whose source is the
// unchanged example description, under whatever file name.
auto made(std::string name) {
    return [name](const fs::path& dir) { EXPECT_EQ(kt_test::read_bytes(dir / name), quenby_test::dot24_config()); };
}
auto absent(std::string name) {
    return [name](const fs::path& dir) { EXPECT_FALSE(fs::exists(dir / name)); };
}

// To be called from test bodies, not from the initializer of a global: the lines it joins are a
// global of another source file, and the order in which the two files' globals are constructed is
// not fixed.
std::string source_text() { return quenby_test::dot24_source(); }
// A reference can be bound before the string it names is constructed; a copy made here could read
// it too early.
const std::string& kListing = quenby_test::kDot24Listing;

// The usage text goes to standard error with status 1, also when no argument is given. The -x case
// supplies a source that would translate, so the absent dot24.cfg shows that a wrong command line
// stops the run before any translation.
TEST(QuenbyCli, UsageText) {
    EXPECT_EQ(quenby::usage_text(), kUsage);
    run_cases({
        {"no argument", {}, nullptr, "", kUsage, 1, nullptr},
        {"two, the first not -r", {"-x", "dot24"}, file("dot24.src", source_text()), "", kUsage, 1, absent("dot24.cfg")},
        {"-R is not -r", {"-R", "dot24"}, nullptr, "", kUsage, 1, nullptr},
        {"three", {"a", "b", "c"}, nullptr, "", kUsage, 1, nullptr},
        {"-r with two names", {"-r", "a", "b"}, nullptr, "", kUsage, 1, nullptr},
    });
}

// A name without an extension gets .src for reading, and one with an extension is read as given;
// the output name has .cfg in place of the last extension. "dot24." counts as having an empty
// extension, so the file read is "dot24." itself. The success message ends without a newline,
// whereas the one for a missing source has one.
TEST(QuenbyCli, NamesOfTheTranslation) {
    run_cases({
        {"quenby dot24", {"dot24"}, file("dot24.src", source_text()), "", "dot24.cfg is made!", 0, made("dot24.cfg")},
        {"quenby dot24.src", {"dot24.src"}, file("dot24.src", source_text()), "", "dot24.cfg is made!", 0, made("dot24.cfg")},
        {"quenby dot24.txt", {"dot24.txt"}, file("dot24.txt", source_text()), "", "dot24.cfg is made!", 0,
         made("dot24.cfg")},
        {"a name ending in a dot", {"dot24."}, file("dot24.", source_text()), "", "dot24.cfg is made!", 0,
         made("dot24.cfg")},
        {"only the last dot is the extension", {"a.b.src"}, file("a.b.src", source_text()), "", "a.b.cfg is made!", 0,
         made("a.b.cfg")},
        {"a dot in a folder is no extension", {"dir.v2/dot24"}, file("dir.v2/dot24.src", source_text()), "",
         "dir.v2/dot24.cfg is made!", 0, made("dir.v2/dot24.cfg")},
        {"an existing cfg file is replaced", {"dot24"},
         [](const fs::path& d) {
             kt_test::write_text(d / "dot24.src", source_text());
             // The old file is longer than the 88 bytes that replace it, so any remainder left
             // behind would show in the comparison.
             kt_test::write_text(d / "dot24.cfg", std::string(500, 'x'));
         },
         "", "dot24.cfg is made!", 0, made("dot24.cfg")},
        {"the source missing", {"dot24"}, nullptr, "", "dot24.src doesn't exist!\n", 1, absent("dot24.cfg")},
        {"the source named with its extension missing", {"dot24.txt"}, nullptr, "", "dot24.txt doesn't exist!\n", 1,
         absent("dot24.cfg")},
        {"a folder is no source", {"dot24.src"}, [](const fs::path& d) { fs::create_directory(d / "dot24.src"); }, "",
         "dot24.src doesn't exist!\n", 1, absent("dot24.cfg")},
        {"the output cannot be created", {"dot24"},
         [](const fs::path& d) {
             kt_test::write_text(d / "dot24.src", source_text());
             // A folder under the output name makes the output impossible to open, which has to be
             // told apart from a failed write, the next case.
             fs::create_directory(d / "dot24.cfg");
         },
         "", "Cannot open dot24.cfg!", 1, nullptr},
        {"the output takes no data", {"dot24"},
         [](const fs::path& d) {
             kt_test::write_text(d / "dot24.src", source_text());
             // /dev/full can be opened but refuses each write with "no space left", so this run
             // gets past the opening and fails on the data.
             fs::create_symlink("/dev/full", d / "dot24.cfg");
         },
         "", "Cannot write data to dot24.cfg!", 1, nullptr},
    });
}

// Had the output been opened for writing first, the description would be lost, so each refused
// case also reads the source back. a.b.cfg is taken as a description and not listed, because what
// follows its first dot is "b.cfg" and not "cfg"; its output name then equals its own name.
TEST(QuenbyCli, TheSourceIsNeverItsOwnOutput) {
    auto source_intact = [](std::string name) {
        return [name](const fs::path& d) { EXPECT_EQ(kt_test::read_text(d / name), source_text()); };
    };
    run_cases({
        {"a name whose extension is CFG, reached as .cfg by a link", {"DOT24.CFG"},
         [](const fs::path& d) {
             kt_test::write_text(d / "DOT24.CFG", source_text());
             // The link's target is relative to the folder of the link. It makes two names that
             // differ in case lead to one file, as they would on a file system that ignores case.
             fs::create_symlink("DOT24.CFG", d / "DOT24.cfg");
         },
         "", "quenby: cannot write DOT24.cfg: it is the same file as DOT24.CFG\n", 1, source_intact("DOT24.CFG")},
        {"a name whose output name is itself", {"a.b.cfg"}, file("a.b.cfg", source_text()), "",
         "quenby: cannot write a.b.cfg: it is the same file as a.b.cfg\n", 1, source_intact("a.b.cfg")},
        {"a hard link", {"x.src"},
         [](const fs::path& d) {
             kt_test::write_text(d / "x.src", source_text());
             // A hard link has no target path to follow: the two names differ and neither refers
             // to the other, so only the identity of the file itself can show that they are the
             // same.
             fs::create_hard_link(d / "x.src", d / "x.cfg");
         },
         "", "quenby: cannot write x.cfg: it is the same file as x.src\n", 1, source_intact("x.src")},
        {"DOT24.CFG with no such link is a description", {"DOT24.CFG"}, file("DOT24.CFG", source_text()), "",
         "DOT24.cfg is made!", 0, made("DOT24.cfg")},
    });
}

// A description with a fault gives no configuration file: none is made, and
// one made before stays byte for byte as it was, so that the printer driver
// keeps a working configuration.
TEST(QuenbyCli, FaultsLeaveTheOutputAsItWas) {
    const std::string lq8 = quenby_test::dot24_with({"name: LQ 8", "pins: 8"});
    struct Fault {
        const char* what;
        std::string source;
        std::string err;
    };
    // The message repeats the line up to the point reached and puts the rest below it, indented by
    // as many columns: "pins: " takes six, so the 9 has six spaces before it. The \r is the
    // source's own line end. The entry fault stands in a description of one line, yet no key word
    // is reported missing, so the presence checks do not run after such a fault. The empty
    // description shows which ten key words are required.
    const std::vector<Fault> faults = {
        {"pins: 8 changed to pins: 9", quenby_test::dot24_with({"name: LQ 8", "pins: 9"}),
         "pins must be a multiple of 8!\npins: \n      9\r\n\n"},
        {"a fault in an entry", "skip_spaces: \\ESC \\x1g\r\n",
         "Invalid parameter in skip_spaces!\nskip_spaces: \\ESC \\x1g\n                      \r\n\n"},
        {"the presence checks", quenby_test::dot24_with({"form_feed: a", "form_feed: b"}, {"dpi"}),
         "dpi is not found!\nToo many form_feed!\n"},
        {"an empty description", "",
         "name is not found!\nupper_position is not found!\npins is not found!\nminimal_unit is not found!\n"
         "maximal_unit is not found!\ndpi is not found!\nbit_image_mode is not found!\nnormal_mode is not found!\n"
         "send_bit_image is not found!\nskip_spaces is not found!\n"},
    };
    const std::string quenby = kt_test::program_path("quenby");
    // The configuration that must survive is made by the program itself from a valid description,
    // in a folder of its own, so that nothing of this run can turn up in the folder listings
    // checked below.
    TempDir good;
    kt_test::write_text(good / "lq8.src", lq8);
    kt_test::RunOptions in_good;
    in_good.cwd = good.path();
    ASSERT_EQ(kt_test::run_program(quenby, {"lq8"}, in_good).err, "lq8.cfg is made!");
    const Bytes lq8_cfg = kt_test::read_bytes(good / "lq8.cfg");
    // 8 pins are stored as 8 / 8 = 1, and HIGH_BIT sets no further bit in this byte, as the 3 for
    // the 24 pins of the example also shows.
    ASSERT_EQ(lq8_cfg[17], 0x01);  // pins / 8

    for (const Fault& f : faults) {
        SCOPED_TRACE(f.what);
        auto source = [&f](const fs::path& d) { kt_test::write_text(d / "lq8.src", f.source); };
        // First run, with no earlier output. Comparing the whole folder, and not just looking for
        // lq8.cfg, also catches a partial or temporary file under another name.
        kt_test::expect_cli_case(quenby, {{"lq8"}, source, std::nullopt, "", f.err, 1, [](const fs::path& d) {
                                              EXPECT_EQ(kt_test::list_folder(d), "lq8.src");
                                          }});
        // Second run, with a working configuration in place: its bytes must be unchanged and
        // nothing may be added beside it.
        kt_test::expect_cli_case(quenby, {{"lq8"},
                                          [&](const fs::path& d) {
                                              source(d);
                                              kt_test::write_bytes(d / "lq8.cfg", lq8_cfg);
                                          },
                                          std::nullopt, "", f.err, 1, [&](const fs::path& d) {
                                              EXPECT_EQ(kt_test::read_bytes(d / "lq8.cfg"), lq8_cfg);
                                              EXPECT_EQ(kt_test::list_folder(d), "lq8.cfg lq8.src");
                                          }});
    }
}

// Inputs that never end and outputs that take nothing: every run ends soon,
// with a message and status 1, and leaves the files as they were.
TEST(QuenbyCli, EndlessInputsAndFailedWrites) {
    const std::string quenby = kt_test::program_path("quenby");
    // /dev/zero gives zero bytes without end and never a newline, so the whole input is a single
    // first line. Only the limit on the length of a line ends this run; without it the program
    // would go on reading and storing.
    kt_test::expect_cli_case(quenby, {{"zero"},
                                      [](const fs::path& d) { fs::create_symlink("/dev/zero", d / "zero.src"); },
                                      std::nullopt,
                                      "",
                                      "quenby: cannot translate line 1: it is longer than 1048576 bytes\n",
                                      1,
                                      [](const fs::path& d) { EXPECT_EQ(kt_test::list_folder(d), "zero.src"); },
                                      10});
    // The listing reads its 7000 bytes and no more.
    kt_test::expect_cli_case(quenby, {{"-r", "zero"},
                                      [](const fs::path& d) { fs::create_symlink("/dev/zero", d / "zero.cfg"); },
                                      std::nullopt, "",
                                      "This is not the cfg file for tavrel.\n", 1, nullptr, 10});

    // A file-size limit: the write fails (no signal), the old file stays,
    // and nothing is left beside it.
    const std::string prlimit = kt_test::find_on_path("prlimit");
    ASSERT_FALSE(prlimit.empty()) << "prlimit (util-linux) is needed";
    TempDir dir;
    kt_test::write_text(dir / "dot24.src", source_text());
    // Different from the result in both length and content, so that either a truncated or a partly
    // overwritten file is noticed.
    const Bytes old(500, 'x');
    kt_test::write_bytes(dir / "dot24.cfg", old);
    kt_test::RunOptions options;
    options.cwd = dir.path();
    // The limit of 40 bytes is below the 88 that the configuration needs, so the write cannot
    // complete. It applies only to the program started through prlimit, so the test can still
    // write its own files.
    const kt_test::RunResult limited = kt_test::run_program(prlimit, {"--fsize=40", quenby, "dot24"}, options);
    // By default, going over the file-size limit ends a process with SIGXFSZ. A signal of 0 shows
    // that the program lived on to report the failure itself.
    EXPECT_EQ(limited.signal, 0);
    EXPECT_EQ(limited.status, 1);
    EXPECT_EQ(limited.err, "Cannot write data to dot24.cfg!");
    EXPECT_EQ(kt_test::read_bytes(dir / "dot24.cfg"), old);
    // The two names are the whole folder, so no temporary file of the failed write remains.
    EXPECT_EQ(kt_test::list_folder(dir.path()), "dot24.cfg dot24.src");

    // A listing that cannot reach standard output is no complete listing.
    kt_test::write_bytes(dir / "p.cfg", quenby_test::dot24_config());
    // The shell takes the first argument after the script as $0, which passes the program's path
    // without building it into the script text; the quotes keep a path with spaces whole. exec
    // replaces the shell, so the status is that of quenby and not of a shell waiting for it.
    const kt_test::RunResult full =
        kt_test::run_program("/bin/sh", {"-c", "exec \"$0\" -r p >/dev/full", quenby}, options);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "quenby: cannot write to standard output\n");
}

// A lone --help or --version is one of the suite's conventions (see the
// robustness tests); any other command line keeps its old meaning.
TEST(QuenbyCli, HelpAndVersionElsewhereAreFileNames) {
    const std::string quenby = kt_test::program_path("quenby");
    // "-r --help" lists --help.cfg.
    kt_test::expect_cli_case(quenby, {{"-r", "--help"}, nullptr, std::nullopt, "", "--help.cfg doesn't exist!\n", 1,
                                      nullptr});
}

// Without -r the extension of the name chooses between listing and translating. With -r each name
// is listed and the content decides: dot24.src is refused when it holds a description and listed
// when it holds a configuration.
TEST(QuenbyCli, Listing) {
    Bytes old = quenby_test::dot24_config();
    // The byte at 16 is the layout mark, 'R' in the example. With 'P' the file is still recognised
    // as a configuration, but refused as an old one, which gives a different message from that for
    // a foreign file.
    old[16] = 'P';
    Bytes cut = quenby_test::dot24_config();
    // skip_spaces begins at offset 51 and its second chunk at 57, whose four header bytes would
    // need offset 60. The cut falls just before that byte, so the lines up to send_bit_image are
    // printed, and the skip_spaces line is left out entirely rather than shown in part.
    cut.resize(60);
    run_cases({
        {"quenby dot24.cfg", {"dot24.cfg"}, config("dot24.cfg"), kListing, "", 0, nullptr},
        {"quenby -r dot24", {"-r", "dot24"}, config("dot24.cfg"), kListing, "", 0, nullptr},
        {"quenby -r dot24.cfg", {"-r", "dot24.cfg"}, config("dot24.cfg"), kListing, "", 0, nullptr},
        {"quenby -r dot24.src", {"-r", "dot24.src"}, file("dot24.src", source_text()), "",
         "This is not the cfg file for tavrel.\n", 1, nullptr},
        {"-r lists a cfg file under any name", {"-r", "dot24.src"}, config("dot24.src"), kListing, "", 0, nullptr},
        {"a dot in a folder", {"dir.v2/dot24.cfg"}, config("dir.v2/dot24.cfg"), kListing, "", 0, nullptr},
        {"-r, a dot in a folder", {"-r", "dir.v2/dot24"}, config("dir.v2/dot24.cfg"), kListing, "", 0, nullptr},
        {"the cfg file missing", {"dot24.cfg"}, nullptr, "", "dot24.cfg doesn't exist!\n", 1, nullptr},
        {"-r, missing", {"-r", "dot24"}, nullptr, "", "dot24.cfg doesn't exist!\n", 1, nullptr},
        {"an empty file", {"-r", "e"}, file("e.cfg", ""), "", "This is not the cfg file for tavrel.\n", 1, nullptr},
        {"an old file", {"-r", "old"}, [old](const fs::path& d) { kt_test::write_bytes(d / "old.cfg", old); }, "",
         "This is made by old version.\n", 1, nullptr},
        {"a damaged file", {"-r", "cut"}, [cut](const fs::path& d) { kt_test::write_bytes(d / "cut.cfg", cut); },
         kListing.substr(0, kListing.find("skip_spaces")),
         "quenby: cannot list cut.cfg: its data ends too early, at offset 60\n", 1, nullptr},
        // The ".cfg" test is exact, from the first dot, and stops at a byte of 0x80 or above.
        {"x.CFG is a description", {"x.CFG"}, file("x.CFG", source_text()), "", "x.cfg is made!", 0, made("x.cfg")},
        {"a.cfg.src is a description", {"a.cfg.src"}, file("a.cfg.src", source_text()), "", "a.cfg.cfg is made!", 0,
         made("a.cfg.cfg")},
        {"a Shift-JIS name hides its .cfg", {"\x88\x9f.cfg"}, config("\x88\x9f.cfg"), "",
         "quenby: cannot write \x88\x9f.cfg: it is the same file as \x88\x9f.cfg\n", 1, made("\x88\x9f.cfg")},
    });
}

TEST(QuenbyCli, TranslateThenList) {
    TempDir dir;
    kt_test::write_text(dir / "p.src", source_text());
    kt_test::RunOptions options;
    options.cwd = dir.path();
    const std::string quenby = kt_test::program_path("quenby");
    // An assertion, because the steps that follow need p.cfg and would only give misleading
    // failures without it.
    ASSERT_EQ(kt_test::run_program(quenby, {"p"}, options).status, 0);
    const kt_test::RunResult listing = kt_test::run_program(quenby, {"p.cfg"}, options);
    EXPECT_EQ(listing.out, kListing);
    // The listing, saved as a description, translates to the same file.
    kt_test::write_text(dir / "q.txt", listing.out);
    // The listing names line_feed and form_feed, which the first source leaves to their defaults,
    // and its lines end in LF instead of CR LF. Equal bytes therefore show that the defaults are
    // listed truly and that both line ends are accepted.
    const kt_test::RunResult again = kt_test::run_program(quenby, {"q.txt"}, options);
    EXPECT_EQ(again.err, "q.cfg is made!");
    EXPECT_EQ(kt_test::read_bytes(dir / "q.cfg"), quenby_test::dot24_config());
}

// The sample description of a 24-pin printer, comments and a continued entry
// included: its file, and its listing translated back.
TEST(QuenbyCli, TheSampleDescription) {
    TempDir dir;
    // The sample is copied because the output is written beside the source: translating it in
    // place would leave esc24.cfg in the source tree.
    fs::copy_file(kt_test::source_dir() / "src/quenby/examples/esc24.src", dir / "esc24.src");
    kt_test::RunOptions options;
    options.cwd = dir.path();
    const std::string quenby = kt_test::program_path("quenby");
    const kt_test::RunResult made = kt_test::run_program(quenby, {"esc24"}, options);
    EXPECT_EQ(made.err, "esc24.cfg is made!");
    EXPECT_EQ(made.status, 0);
    // Written out by hand, so the sample is checked against fixed bytes. A change to the sample's
    // entries has to be made here as well, while one to its comments does not.
    const Bytes expected = kt_test::hex(
        "45 53 43 2F 50 20 32 34 20 50 49 4E 00 00 00 00  52 03 FF 1D 00 00 00 01 00 60 06 B4 00"
        "03 00 00 00 1B 33 18  02 00 00 00 1B 32  05 00 03 01 1B 2A 27 00 00  04 00 02 01 1B 5C 00 00"
        "02 00 00 00 0D 0A  02 00 00 00 0D 0C  00 00 00 00  00 00 00 00");
    EXPECT_EQ(kt_test::to_hex(kt_test::read_bytes(dir / "esc24.cfg")), kt_test::to_hex(expected));

    const kt_test::RunResult listing = kt_test::run_program(quenby, {"-r", "esc24"}, options);
    EXPECT_EQ(listing.status, 0);
    // The data contains a backslash byte, which the listing prints as a single backslash. This
    // line fixes that form, and the translation below shows that, followed by a blank, it is read
    // back as the same byte.
    EXPECT_NE(listing.out.find("skip_spaces     : \\ESC \\ \\b2 \n"), std::string::npos) << listing.out;
    kt_test::write_text(dir / "again.src", listing.out);
    ASSERT_EQ(kt_test::run_program(quenby, {"again"}, options).status, 0);
    // Compared with the written-out bytes and not with esc24.cfg, so the second translation is
    // held to the same fixed result as the first.
    EXPECT_EQ(kt_test::read_bytes(dir / "again.cfg"), expected);
}

}  // namespace
