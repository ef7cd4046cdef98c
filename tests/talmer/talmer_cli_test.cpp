// talmer run as a program: options, messages, and the merged files byte for
// byte, as tables of cases.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "bytes.h"
#include "cli.h"

namespace {

using kt_test::dos;
using kt_test::kSanitized;
using kt_test::TempDir;
namespace fs = std::filesystem;

// Compared byte for byte, so the blank columns count. It follows an unknown-flag message on a line
// of its own, but follows "Too many arguments." with no break between, and the cases spell both
// out that way.
const std::string kUsage =
    "talmer : Merge output of `parcet'.  Version 0.1, April 1993, for POSIX systems\n"
    "Usage    : talmer [-p<page_number>] [batch file]\n"
    "           default name of batch file is \"gs_exec.bat\".\n";

// PostScript expected at the head of a merged file. The procedure takes a size and a file name,
// then walks the key and value pairs of the current device, putting the new size under /HWSize and
// the new name under /OutputFile. `PropsCount 2 roll` sends the finished pair to the bottom, so
// after as many turns as there are pairs they stand in their first order. The 10-entry dictionary
// is closed before putdeviceprops, while the pairs wait on the operand stack.
const std::string kProlog = dos({
    "userdict begin",
    "  /SetDeviceForTavrel {",
    "  10 dict begin",
    "    /outputfile exch def /size exch def",
    "    currentdevice getdeviceprops",
    "    counttomark dup /PropsCount exch def 2 div cvi {",
    "    1 index /N exch def",
    "      N /HWSize eq {",
    "        pop size",
    "      } {",
    "        N /OutputFile eq {",
    "          pop outputfile",
    "        } if",
    "      } ifelse",
    "      PropsCount 2 roll",
    "    } repeat",
    "  end",
    "  currentdevice putdeviceprops setdevice",
    "  } bind def",
    "end",
});

// The prolog expected with -n. It differs from kProlog in setting the page size as well: pixels
// times 72 divided by the resolution gives points, so 100 pixels at 300 dots per inch become 24.
// The first getdeviceprops is closed by `>>` into a dictionary, just to read /HWResolution from
// it; the second leaves the pairs open for the loop.
const std::string kCurrentGsProlog = dos({
    "userdict begin",
    "  /SetDeviceForTavrel {",
    "  10 dict begin",
    "    /outputfile exch def /size exch def",
    "    /resolution currentdevice getdeviceprops >> /HWResolution get def",
    "    /media [size 0 get 72 mul resolution 0 get div",
    "            size 1 get 72 mul resolution 1 get div] def",
    "    currentdevice getdeviceprops",
    "    counttomark dup /PropsCount exch def 2 div cvi {",
    "    1 index /N exch def",
    "      N /HWSize eq {",
    "        pop size",
    "      } {",
    "        N /OutputFile eq {",
    "          pop outputfile",
    "        } {",
    "          N /PageSize eq N /.MediaSize eq or {",
    "            pop media",
    "          } if",
    "        } ifelse",
    "      } ifelse",
    "      PropsCount 2 roll",
    "    } repeat",
    "  end",
    "  currentdevice putdeviceprops setdevice",
    "  } bind def",
    "end",
});

// A merged block: the call of SetDeviceForTavrel, then the echoed text.
std::string wrapped(const std::string& call, std::initializer_list<std::string> text) {
    // The call stands after gsave, so the grestore at the end brings back the device that was set
    // before the block. That lets blocks with different sizes and output files follow one another
    // in one merged file.
    std::string block = dos({"userdict begin", "gsave", call});
    for (const std::string& t : text) block += t + "\r\n";
    return block + dos({"grestore", "end"});
}

// Two pages, both inline parts; the first echo line holds a ">" of its own.
const std::string kTwoPages =
    dos({"REM Page: 1", "REM tmp$$.ps", "echo %%!PS 100%% > tmp$$.ps", "echo 1 2 add > 3 >> tmp$$.ps",
         "gs -q -sOUTPUTFILE=a.pbm -g100x200 -r300 x.ps tmp$$.ps", "", "REM Page: 2", "REM tmp$$.ps",
         "echo /b 2 def > tmp$$.ps", "gs -q -dNOPAUSE -sOUTPUTFILE=b.pbm -g30x40 tmp$$.ps", ""});
// The echoed text ends at its first `>` and keeps the blank before it: `echo 1 2 add > 3 >>
// tmp$$.ps` gives `1 2 add `. A doubled `%%` becomes one `%`, as the command interpreter would
// have made it. The size and name come from -g and -sOUTPUTFILE of the gs line.
const std::string kPage1 = wrapped("[100 200] (a.pbm) SetDeviceForTavrel", {"%!PS 100% ", "1 2 add "});
// Page 2 has no -r, and its gs line differs from that of page 1 by -dNOPAUSE; the cases use this
// to tell which block a merged batch file was made from.
const std::string kPage2 = wrapped("[30 40] (b.pbm) SetDeviceForTavrel", {"/b 2 def "});

// A marker compared by content, so no case may expect a file with this very text. The blank after
// \x01 matters: a hex escape takes in as many hex digits as follow, and `ab` would be two more.
const std::string kAbsent = "\x01 absent";  // the file must not exist

// One run of talmer. Names left out of `expected` are not looked at, so a case that wants a file
// not to be made has to list it with kAbsent.
struct Case {
    const char* what;
    std::vector<std::string> args;
    // A name with a slash, such as `pall$$.ps/x`, puts a folder where talmer wants its file, which
    // is how the cases make an open fail.
    std::map<std::string, std::string> files;     // made before the run
    std::string err;
    int status;
    std::map<std::string, std::string> expected;  // files afterwards (kAbsent: none)
};

// Every case through the suite's one command-line runner: a fresh folder
// with the case's files, and the files looked at afterwards.
void run_cases(const std::vector<Case>& cases) {
    const std::string talmer = kt_test::program_path("talmer");
    for (const Case& c : cases) {
        // Puts the name of the case into a failure report; without it a failed table entry could
        // not be told from its neighbours, since they share these lines.
        SCOPED_TRACE(c.what);
        kt_test::CliExpectation e;
        e.args = c.args;
        // Both lambdas hold the case by reference. This is sound because the vector outlives the
        // loop and the runner is called within the same turn.
        e.setup = [&c](const fs::path& dir) { kt_test::write_files(dir, c.files); };
        e.err = c.err;
        e.status = c.status;
        e.check = [&c](const fs::path& dir) {
            for (const auto& [name, text] : c.expected) {
                SCOPED_TRACE(name);
                // The marker is tested first, so a file that should be missing is asked for by
                // existence and not read.
                if (text == kAbsent) {
                    EXPECT_FALSE(fs::exists(dir / name));
                } else {
                    EXPECT_EQ(kt_test::read_text(dir / name), text);
                }
            }
        };
        e.timeout_seconds = 20;
        kt_test::expect_cli_case(talmer, e);
    }
}

// The first of two lines of the message. The name gs_exec.bat is fixed in it, so it fits runs that
// use the default batch file.
const std::string kIncorrect = "`gs_exec.bat' seems created by old or incorrect version of parcet.\n";
// The message, then the line where the batch file goes wrong and what was expected there.
std::string incorrect(int line, const std::string& what) {
    return kIncorrect + "talmer: gs_exec.bat line " + std::to_string(line) + ": " + what + "\n";
}
const std::string kPageLine = "a page line `REM Page: <number>' was expected";
const std::string kEchoOrGs = "an echo line `echo ...' or the gs line `gs ...' was expected";
// Goes with the line where the unfinished block begins, not with the last line of the file.
const std::string kTorn =
    "the file ends inside the block that begins here (a parcet run did not finish it; the next run cuts it off)";

// A request for help ends with status 0, even with further arguments behind it; a command line
// that is refused ends with 1. A batch file is present in most cases, so the missing output shows
// that the options stopped the run and not a lack of input.
TEST(TalmerCli, CommandLine) {
    const std::map<std::string, std::string> batch = {{"gs_exec.bat", kTwoPages}};
    // The two files a run without -p would make. Where -p3 is given, the names would be those of
    // page 3, which this map does not cover.
    const std::map<std::string, std::string> nothing_made = {{"pall$$.ps", kAbsent}, {"gs_all.bat", kAbsent}};
    run_cases({
        {"-h", {"-h"}, batch, kUsage, 0, nothing_made},
        {"-help acts as -h", {"-help", "a", "b"}, batch, kUsage, 0, nothing_made},
        {"-p0", {"-p0"}, batch, kUsage, 1, nothing_made},
        {"-p without a number", {"-p"}, batch, kUsage, 1, nothing_made},
        {"-p with no digit", {"-px"}, batch, kUsage, 1, nothing_made},
        {"-p below 0", {"-p-2"}, batch, kUsage, 1, nothing_made},
        {"an unknown flag", {"-x", "gs_exec.bat"}, batch, "Unknown flag `-x'.\n" + kUsage, 1, nothing_made},
        {"- alone", {"-"}, batch, "Unknown flag `-'.\n" + kUsage, 1, nothing_made},
        {"two batch files", {"a.bat", "b.bat"}, batch, "Too many arguments." + kUsage, 1, nothing_made},
        {"an option after the batch file is an argument", {"gs_exec.bat", "-h"}, batch,
         "Too many arguments." + kUsage, 1, nothing_made},
        {"no gs_exec.bat", {}, {}, "Cannot open `gs_exec.bat'.\n", 1, nothing_made},
        {"a named batch file that is missing", {"-p3", "x.bat"}, batch, "Cannot open `x.bat'.\n", 1, nothing_made},
        {"a named batch file", {"x.bat"}, {{"x.bat", kTwoPages}}, "", 0,
         {{"pall$$.ps", kProlog + kPage1 + kPage2}, {"gs_all.bat", "gs -q -dNOPAUSE -- pall$$.ps\r\n"}}},
    });
}

// These cases fix where a block goes and what becomes of its gs line: -g and the output file move
// into the SetDeviceForTavrel call, the input files are dropped, and the other options are kept
// before `-- <merged file>`. The merged PostScript file grows by appending, while the merged batch
// file is written anew.
TEST(TalmerCli, MergedFiles) {
    // The name line ends after the file name, with no count, so this block belongs in pall$$.ps.
    const std::string fig1 = dos({"REM Page: 1", "REM fig.ps ", "echo (fig.ps) run > tmp$.ps",
                                  "gs -q -sOUTPUTFILE=f1.pbm -g10x10 tmp$.ps", ""});
    // The count 1 after the name sends this block to the files of its page, p00002$$.ps and
    // gs_00002.bat, though no -p is given. Its -r9 must show up there and not in gs_all.bat.
    const std::string fig2 = dos({"REM Page: 2", "REM fig.ps 1 ", "echo (fig.ps) run > tmp$.ps",
                                  "gs -q -r9 -sOUTPUTFILE=f2.pbm -g20x20 tmp$.ps", ""});
    // Comes after the block with a count, so the case also proves that talmer returns to pall$$.ps
    // and adds no second prolog to it.
    const std::string inline3 = dos({"REM Page: 3", "REM tmp$$.ps", "echo x > tmp$$.ps",
                                     "gs -q -sOUTPUTFILE=t3.pbm -g30x30 tmp$$.ps", ""});
    const std::string f1 = wrapped("[10 10] (f1.pbm) SetDeviceForTavrel", {"(fig.ps) run "});
    const std::string f2 = wrapped("[20 20] (f2.pbm) SetDeviceForTavrel", {"(fig.ps) run "});
    const std::string t3 = wrapped("[30 30] (t3.pbm) SetDeviceForTavrel", {"x "});
    // With kTwoPages the -r300 of page 1 is missing from gs_all.bat, as its options come from the
    // last block merged. The page number is padded to five digits: -p2 gives p00002$$.ps. A page
    // that is not there makes no file and is no error. The two cases that fail to open a file fix
    // the order within a block: the PostScript is written first, so when gs_all.bat cannot be
    // made, page 1 is already in pall$$.ps and page 2 is not.
    run_cases({
        {"two pages: pall$$.ps with the prolog once, gs_all.bat from the last block", {},
         {{"gs_exec.bat", kTwoPages}}, "", 0,
         {{"pall$$.ps", kProlog + kPage1 + kPage2}, {"gs_all.bat", "gs -q -dNOPAUSE -- pall$$.ps\r\n"}}},
        {"-p2: that page alone", {"-p2"}, {{"gs_exec.bat", kTwoPages}}, "", 0,
         {{"p00002$$.ps", kProlog + kPage2}, {"gs_00002.bat", "gs -q -dNOPAUSE -- p00002$$.ps\r\n"},
          {"pall$$.ps", kAbsent}, {"gs_all.bat", kAbsent}}},
        {"-p1: the gs line of the example", {"-p1"}, {{"gs_exec.bat", kTwoPages}}, "", 0,
         {{"p00001$$.ps", kProlog + kPage1}, {"gs_00001.bat", "gs -q -r300 -- p00001$$.ps\r\n"}}},
        {"-p of a page that is not there", {"-p9"}, {{"gs_exec.bat", kTwoPages}}, "", 0,
         {{"p00009$$.ps", kAbsent}, {"gs_00009.bat", kAbsent}, {"pall$$.ps", kAbsent}}},
        {"a second run appends without a second prolog", {},
         {{"gs_exec.bat", kTwoPages}, {"pall$$.ps", kProlog + kPage1 + kPage2}, {"gs_all.bat", "old\r\nlines\r\n"}},
         "", 0,
         {{"pall$$.ps", kProlog + kPage1 + kPage2 + kPage1 + kPage2},
          {"gs_all.bat", "gs -q -dNOPAUSE -- pall$$.ps\r\n"}}},
        {"a block with a count goes to the files of its page", {}, {{"gs_exec.bat", fig1 + fig2 + inline3}}, "", 0,
         {{"pall$$.ps", kProlog + f1 + t3}, {"gs_all.bat", "gs -q -- pall$$.ps\r\n"}, {"p00002$$.ps", kProlog + f2},
          {"gs_00002.bat", "gs -q -r9 -- p00002$$.ps\r\n"}}},
        {"blank lines between blocks, LF line ends", {},
         {{"gs_exec.bat", "\n \t\nREM Page: 7\nREM tmp$$.ps\necho x > tmp$$.ps\ngs -sOUTPUTFILE=o -g1x2\n\n\n"}}, "",
         0, {{"pall$$.ps", kProlog + wrapped("[1 2] (o) SetDeviceForTavrel", {"x "})}, {"gs_all.bat", "gs -- pall$$.ps\r\n"}}},
        // The name stands in a PostScript string: it must not end it. Its "%"
        // was doubled for the command interpreter and is read by PostScript.
        {"the output file name escaped", {},
         {{"gs_exec.bat", dos({"REM Page: 1", "REM tmp$$.ps", "gs -sOUTPUTFILE=a)(b\\c%%d.pbm -g1x2 -r5", ""})}}, "", 0,
         {{"pall$$.ps", kProlog + wrapped("[1 2] (a\\)\\(b\\\\c%d.pbm) SetDeviceForTavrel", {})},
          {"gs_all.bat", "gs -r5 -- pall$$.ps\r\n"}}},
        {"a merged file that cannot be opened", {}, {{"gs_exec.bat", kTwoPages}, {"pall$$.ps/x", ""}},
         "Cannot open `pall$$.ps'.\n", 1, {{"gs_all.bat", kAbsent}}},
        {"a merged batch file that cannot be made", {}, {{"gs_exec.bat", kTwoPages}, {"gs_all.bat/x", ""}},
         "Cannot open `gs_all.bat'.\n", 1, {{"pall$$.ps", kProlog + kPage1}}},
    });
}

// Batch files that do not have the expected form. Reading stops at the first wrong block, and what
// was merged before it must still be there, complete.
TEST(TalmerCli, BatchFilesOfAnotherMaker) {
    const std::string block1 = dos({"REM Page: 1", "REM tmp$$.ps", "echo a > tmp$$.ps",
                                    "gs -sOUTPUTFILE=a.pbm -g1x1 tmp$$.ps", ""});
    const std::string merged1 = kProlog + wrapped("[1 1] (a.pbm) SetDeviceForTavrel", {"a "});
    // `substr(13)` cuts off the first page line, which is 11 characters and its CR LF. In the last
    // case the count is 4 but the page is 1, and the files are named for page 1: the count decides
    // that page files are used, the page line decides which. Its long runs of characters and its
    // many options must come through uncut.
    run_cases({
        {"blocks without page lines", {}, {{"gs_exec.bat", kTwoPages.substr(13)}}, incorrect(1, kPageLine), 1,
         {{"pall$$.ps", kAbsent}}},
        // The first block is merged before the second is found wrong; its files stay.
        {"a line inside a block that is no echo line", {},
         {{"gs_exec.bat", block1 + dos({"REM Page: 2", "REM tmp$$.ps", "del x", "gs -sOUTPUTFILE=b -g1x1"})}},
         incorrect(8, kEchoOrGs), 1, {{"pall$$.ps", merged1}, {"gs_all.bat", "gs -- pall$$.ps\r\n"}}},
        {"the file ends before the gs line", {},
         {{"gs_exec.bat", block1 + dos({"REM Page: 2", "REM tmp$$.ps", "echo b > tmp$$.ps"})}},
         incorrect(6, kTorn), 1,
         {{"pall$$.ps", merged1}, {"gs_all.bat", "gs -- pall$$.ps\r\n"}}},
        {"the file ends after a page line", {}, {{"gs_exec.bat", block1 + "REM Page: 2\r\n"}},
         incorrect(6, kTorn), 1,
         {{"pall$$.ps", merged1}}},
        {"a -g without a height", {}, {{"gs_exec.bat", dos({"REM Page: 1", "REM x", "gs -sOUTPUTFILE=a -g100"})}},
         incorrect(3, "the gs line's -g is not <width>x<height>"), 1, {{"pall$$.ps", kAbsent}, {"gs_all.bat", kAbsent}}},
        {"no -g", {}, {{"gs_exec.bat", dos({"REM Page: 1", "REM x", "gs -sOUTPUTFILE=a x.ps"})}},
         incorrect(3, "the gs line has no -g<width>x<height> before its files"), 1,
         {{"pall$$.ps", kAbsent}}},
        {"no output file", {}, {{"gs_exec.bat", dos({"REM Page: 1", "REM x", "gs -g1x1 x.ps"})}},
         incorrect(3, "the gs line has no -sOUTPUTFILE=<file> before its files"), 1,
         {{"pall$$.ps", kAbsent}}},
        {"-sOutputFile= is not the output file without -n", {},
         {{"gs_exec.bat", dos({"REM Page: 1", "REM x", "gs -sOutputFile=a -g1x1 x.ps"})}},
         incorrect(3, "the gs line gives its output file by -sOutputFile=, which talmer reads with -n: use -n"), 1,
         {{"pall$$.ps", kAbsent}}},
        {"the second block without its page line", {},
         {{"gs_exec.bat", block1 + dos({"REM tmp$$.ps", "echo b > tmp$$.ps", "gs -sOUTPUTFILE=b -g1x1 tmp$$.ps", ""})}},
         incorrect(6, kPageLine), 1, {{"pall$$.ps", merged1}}},
        {"a line longer than any batch line", {}, {{"gs_exec.bat", block1 + "REM Page: 2\r\n" + std::string(70000, 'x')}},
         incorrect(7, "the line is longer than 65536 characters"), 1, {{"pall$$.ps", merged1}}},
        {"a wrong block of another page is passed over with -p", {"-p1"},
         {{"gs_exec.bat", block1 + dos({"REM Page: 2", "REM x", "gs -g1x1 x.ps"})}}, "", 0,
         {{"p00001$$.ps", merged1}, {"gs_00001.bat", "gs -- p00001$$.ps\r\n"}}},
        {"a gs line of any length", {},
         {{"gs_exec.bat", dos({"REM Page: 1", "REM " + std::string(400, 'n') + " 4",
                               "gs -sOUTPUTFILE=o -g1x1" + std::string(300, ' ') + "-dA -dB -dC -dD -dE -dF -dG -dH "
                               "-dI -dJ -dK -dL -dM -dN -dO -dP -dQ -dR -dS -dT -dU -dV x.ps"})}},
         "", 0,
         {{"p00001$$.ps", kProlog + wrapped("[1 1] (o) SetDeviceForTavrel", {})},
          {"gs_00001.bat", "gs -dA -dB -dC -dD -dE -dF -dG -dH -dI -dJ -dK -dL -dM -dN -dO -dP -dQ -dR -dS -dT -dU "
                           "-dV -- p00001$$.ps\r\n"}}},
    });
}

// With -n the merged batch file also names the files Ghostscript may write and read. These lists
// gather over the blocks of one merged file, whereas the other options still come from its last
// block.
TEST(TalmerCli, CurrentGhostscript) {
    // One block uses -sOutputFile= and the other -sOUTPUTFILE=; without -n the first spelling is
    // an error.
    const std::string batch =
        dos({"REM Page: 1", "REM tmp$$.ps", "echo a > tmp$$.ps", "gs -q -sOutputFile=a.pbm -g10x20 tmp$$.ps", "",
             "REM Page: 2", "REM tmp$$.ps", "echo b > tmp$$.ps", "gs -q -sOUTPUTFILE=b%%d.pbm -g30x40 tmp$$.ps", ""});
    const std::string a = wrapped("[10 20] (a.pbm) SetDeviceForTavrel", {"a "});
    // The doubled `%` of the batch file is single here, because PostScript reads this name and not
    // the command interpreter.
    const std::string b = wrapped("[30 40] (b%d.pbm) SetDeviceForTavrel", {"b "});
    // An output name with a page pattern is permitted as a wildcard: `b%%d.pbm` becomes `b*.pbm`.
    // In a file to be read, `%` is an ordinary character and stays doubled for the batch file, as
    // in `b%%c.ps`. In the last case old.pbm stands nowhere in the batch file, so its permission
    // can come only from the merged file already there.
    run_cases({
        {"-n: its prolog, both spellings, the permissions of every block", {"-n"}, {{"gs_exec.bat", batch}}, "", 0,
         {{"pall$$.ps", kCurrentGsProlog + a + b},
          {"gs_all.bat", "gs -q --permit-file-write=a.pbm --permit-file-write=b*.pbm -- pall$$.ps\r\n"}}},
        {"-n: the files that file parts run may be read", {"-n"},
         {{"gs_exec.bat", dos({"REM Page: 1", "REM fig.ps ", "echo (fig.ps) run > tmp$.ps", "echo (b%%c.ps) run >> tmp$.ps",
                               "gs -sOutputFile=f.pbm -g1x1 tmp$.ps", "", "REM Page: 2", "REM fig.ps 1 ",
                               "echo (fig.ps) run > tmp$.ps", "gs -sOutputFile=g.pbm -g1x1 tmp$.ps", ""})}},
         "", 0,
         {{"pall$$.ps", kCurrentGsProlog + wrapped("[1 1] (f.pbm) SetDeviceForTavrel", {"(fig.ps) run ", "(b%c.ps) run "})},
          {"gs_all.bat", "gs --permit-file-write=f.pbm --permit-file-read=fig.ps --permit-file-read=b%%c.ps -- pall$$.ps\r\n"},
          {"gs_00002.bat", "gs --permit-file-write=g.pbm --permit-file-read=fig.ps -- p00002$$.ps\r\n"}}},
        {"-n -p2", {"-n", "-p2"}, {{"gs_exec.bat", batch}}, "", 0,
         {{"p00002$$.ps", kCurrentGsProlog + b},
          {"gs_00002.bat", "gs -q --permit-file-write=b*.pbm -- p00002$$.ps\r\n"}}},
        {"-n again: the earlier blocks' files are permitted too", {"-n", "-p2"},
         {{"gs_exec.bat", batch}, {"p00002$$.ps", kCurrentGsProlog + wrapped("[5 5] (old.pbm) SetDeviceForTavrel", {})}},
         "", 0,
         {{"gs_00002.bat", "gs -q --permit-file-write=old.pbm --permit-file-write=b*.pbm -- p00002$$.ps\r\n"}}},
    });
}

// A disk that takes no byte: the failure is reported, not passed for success.
TEST(TalmerCli, MergedFileThatTakesNoWrite) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // The PostScript file and the batch file are written separately, so the failure is provoked
    // once in each.
    for (const std::string name : {"pall$$.ps", "gs_all.bat"}) {
        SCOPED_TRACE(name);
        kt_test::CliExpectation e;
        e.setup = [&name](const fs::path& dir) {
            kt_test::write_text(dir / "gs_exec.bat", kTwoPages);
            // Opening /dev/full succeeds and writing to it fails with "No space left on device",
            // so this reaches the write error and not the "Cannot open" message.
            fs::create_symlink("/dev/full", dir / name);
        };
        e.err = "talmer: cannot write " + name + ", which is as it was before the block: No space left on device\n";
        e.status = 1;
        kt_test::expect_cli_case(kt_test::program_path("talmer"), e);
    }
}

// A batch file linked to /dev/zero, under a 1 GB address space: refused at
// its first line, not read without end.
TEST(TalmerCli, BatchFileThatNeverEnds) {
    const std::string prlimit = kt_test::find_on_path("prlimit");
    // An empty path means prlimit was not found; the limit cannot be set without it, so the test
    // is skipped and does not fail.
    if (prlimit.empty() || !fs::exists("/dev/zero")) GTEST_SKIP() << "no prlimit or /dev/zero";
    if (kSanitized) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
    kt_test::CliExpectation e;
    // The program run is prlimit, which sets the limit of 1073741824 bytes and then starts talmer
    // with no arguments of its own, so talmer takes the default gs_exec.bat.
    e.args = {"--as=1073741824", kt_test::program_path("talmer")};
    e.setup = [](const fs::path& dir) { fs::create_symlink("/dev/zero", dir / "gs_exec.bat"); };
    // /dev/zero delivers no line end, so the length limit is what stops the first line.
    e.err = incorrect(1, "the line is longer than 65536 characters");
    e.status = 1;
    // The link is still the one entry in the folder: no merged file was made before the refusal.
    e.check = [](const fs::path& dir) { EXPECT_EQ(kt_test::list_folder(dir), "gs_exec.bat"); };
    e.timeout_seconds = 10;
    kt_test::expect_cli_case(prlimit, e);
}

// Under a file-size limit a block that does not fit is taken out again: the
// merged file keeps what it had, its end never inside a block.
TEST(TalmerCli, FileSizeLimit) {
    const std::string prlimit = kt_test::find_on_path("prlimit");
    if (prlimit.empty()) GTEST_SKIP() << "no prlimit";
    std::string big = dos({"REM Page: 3", "REM tmp$$.ps"});
    // The hundred lines become 1380 bytes of merged text: ten of 12 bytes, such as `/n0 0 def `
    // with CR LF, and ninety of 14.
    for (int i = 0; i < 100; ++i) big += "echo /n" + std::to_string(i) + " " + std::to_string(i) + " def >> tmp$$.ps\r\n";
    big += dos({"gs -q -sOUTPUTFILE=c.pbm -g5x5 tmp$$.ps", ""});
    // A merged file left by earlier runs; the block fits under the limit
    // alone (so its text is gathered), not after the file.
    std::string before = kProlog;
    for (int i = 0; i < 20; ++i) before += kPage1;
    kt_test::CliExpectation e;
    // Leaves 1000 bytes after the old content, less than the 1380 of text, so the write fails
    // partway through the block and there is something to take out again. If the block in `big` is
    // made shorter, this margin must shrink with it.
    e.args = {"--fsize=" + std::to_string(before.size() + 1000), kt_test::program_path("talmer")};
    e.setup = [&](const fs::path& dir) {
        kt_test::write_text(dir / "gs_exec.bat", big);
        kt_test::write_text(dir / "pall$$.ps", before);
    };
    // Going past the limit also raises SIGXFSZ, which by default ends a program; the message and
    // status 1 can be had only if talmer survives the signal.
    e.err = "talmer: cannot write pall$$.ps, which is as it was before the block: File too large\n";
    e.status = 1;
    e.check = [&](const fs::path& dir) {
        EXPECT_EQ(kt_test::read_text(dir / "pall$$.ps"), before);
        // No gs_all.bat may appear, since the block it would describe is not in the merged file.
        EXPECT_EQ(kt_test::list_folder(dir), "gs_exec.bat pall$$.ps");
    };
    kt_test::expect_cli_case(prlimit, e);
}

}  // namespace
