// No program of the suite ever truncates, overwrites or appends to one of its
// own inputs: for every program, an output that reaches an input by the same
// name, a symbolic link, a hard link or another path is refused, the input
// stays byte for byte as it was, and the run ends with the status the
// program gives for the refusal. The fixed output names (kfont16, x.pkd,
// faxNN.pbm, gs_exec.bat, the merged files) are covered where an input can
// meet them.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bytes.h"
#include "cli.h"

namespace {

using kt_test::Bytes;
using kt_test::TempDir;
namespace fs = std::filesystem;

// What a case makes in its folder before the run: a file with its bytes, a
// folder, a symbolic link or a hard link to an earlier entry.
struct Entry {
    enum Kind { file, folder, symlink, hardlink } kind;
    std::string name;
    Bytes bytes;         // file
    std::string target;  // symlink (as written in the link) and hardlink (a path in the folder)
};
Entry file(std::string name, Bytes bytes) { return {Entry::file, std::move(name), std::move(bytes), {}}; }
Entry folder(std::string name) { return {Entry::folder, std::move(name), {}, {}}; }
Entry symlink(std::string name, std::string target) { return {Entry::symlink, std::move(name), {}, std::move(target)}; }
Entry hardlink(std::string name, std::string target) { return {Entry::hardlink, std::move(name), {}, std::move(target)}; }

struct Case {
    const char* what;
    const char* program;
    std::vector<std::string> args;
    std::vector<Entry> entries;  // every file and link made here is an input and must stay as it is
    int status;
    std::string message;  // a text that standard output or standard error holds
    std::map<std::string, std::optional<std::string>> env{};
};

void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + ": " + c.what);
        TempDir dir;
        for (const Entry& e : c.entries) {
            const fs::path at = dir / e.name;
            switch (e.kind) {
                case Entry::file: kt_test::write_bytes(at, e.bytes); break;
                case Entry::folder: fs::create_directories(at); break;
                case Entry::symlink: fs::create_symlink(e.target, at); break;
                case Entry::hardlink: fs::create_hard_link(dir / e.target, at); break;
            }
        }
        // The bytes seen through every name, links included, before the run.
        std::map<std::string, Bytes> before;
        for (const Entry& e : c.entries)
            if (e.kind != Entry::folder) before[e.name] = kt_test::read_bytes(dir / e.name);

        kt_test::RunOptions options;
        options.cwd = dir.path();
        options.env = c.env;
        options.timeout_seconds = 30;
        const kt_test::RunResult r = kt_test::run_program(kt_test::program_path(c.program), c.args, options);

        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << "out: " << r.out << "\nerr: " << r.err;
        for (const Entry& e : c.entries) {
            if (e.kind == Entry::folder) continue;
            const fs::path at = dir / e.name;
            EXPECT_EQ(fs::is_symlink(fs::symlink_status(at)), e.kind == Entry::symlink) << e.name;
            EXPECT_EQ(kt_test::read_bytes(at), before[e.name]) << e.name << " changed";
        }
    }
}

// Inputs of each program: enough of each for the run to reach its output.
Bytes glyphs() {
    Bytes b(64);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return b;
}
// The header of a Kanji PK font file of 16 by 16 glyphs and one entry.
Bytes kanji_pk() {
    Bytes b = kt_test::hex("00 00 F7 4B 10 00 10 00 02 00");
    b.resize(32, 0);
    const Bytes entry = kt_test::hex("00 00 23 12 34");
    b.insert(b.end(), entry.begin(), entry.end());
    return b;
}
// A PK file of TeX: preamble with an empty comment, then post.
Bytes tex_pk() {
    Bytes b = kt_test::hex("F7 59 00");
    b.resize(3 + 16, 0x01);
    b.push_back(0xF5);
    return b;
}
// Bare G3 data of a page of two white rows: its first row makes brenna open
// the page's file.
Bytes fax() {
    return {0x00, 0x28, 0x9B, 0x15, 0x00, 0x65, 0xB3, 0x02, 0x20, 0x00, 0x02, 0x20, 0x00, 0x02, 0x20, 0x00, 0x02};
}
Bytes description() { return kt_test::read_bytes(kt_test::source_dir() / "src/quenby/examples/esc24.src"); }
// gs_exec.bat of two parts as parcet writes it: an inline part on page 1 and
// a file part used in two ways on page 2.
Bytes batch() {
    return kt_test::bytes_of(
        "REM Page: 1\r\nREM tmp$$.ps\r\necho %%!PS > tmp$$.ps\r\necho showpage >> tmp$$.ps\r\n"
        "gs -q -sOUTPUTFILE=p1.pbm -g200x100 tmp$$.ps\r\n\r\n"
        "REM Page: 2\r\nREM fig.ps 1 \r\necho (fig.ps) run > tmp$.ps\r\n"
        "gs -q -sOUTPUTFILE=p2.pbm -g300x200 tmp$.ps\r\n\r\n");
}
Bytes part() { return kt_test::bytes_of("%!PS\nshowpage\n"); }

TEST(InputsKept, FontPrograms) {
    const std::string same = "it is the same file as";
    run_cases({
        // ardith: the font file is written into (or made anew with -m).
        {"font file named as the original", "ardith", {"orig", "orig", "16", "-m"}, {file("orig", glyphs())}, 1,
         "ardith: cannot write orig: " + same + " orig"},
        {"font file a symbolic link to the original", "ardith", {"orig", "link", "16"},
         {file("orig", glyphs()), symlink("link", "orig")}, 1, "ardith: cannot write link: " + same + " orig"},
        {"font file a hard link to the original", "ardith", {"orig", "hard", "16", "-m"},
         {file("orig", glyphs()), hardlink("hard", "orig")}, 1, "ardith: cannot write hard: " + same},
        {"font file the original by another path", "ardith", {"orig", "sub/../orig", "16", "-m"},
         {folder("sub"), file("orig", glyphs())}, 1, same},
        {"font file named as the data file", "ardith", {"orig", "data", "16", "-fdata"},
         {file("orig", glyphs()), file("data", kt_test::bytes_of("0 8481 8481\n"))}, 1,
         "ardith: cannot write data: " + same + " data"},
        {"font file a hard link to the data file", "ardith", {"orig", "font", "16", "-m", "-fdata"},
         {file("orig", glyphs()), file("data", kt_test::bytes_of("0 8481 8481\n")), hardlink("font", "data")}, 1,
         same},

        // sorbel, making and recovering.
        {"Kanji PK file named as the bitmap font", "sorbel", {"font", "font", "16"}, {file("font", glyphs())}, 1,
         "Cannot open [font]: " + same + " font"},
        {"Kanji PK file the bitmap font by another path", "sorbel", {"font", "./font", "16", "16", "H"},
         {file("font", glyphs())}, 1, "Cannot open [./font]: " + same},
        {"Kanji PK file a symbolic link to the bitmap font", "sorbel", {"font", "font.pk", "16"},
         {file("font", glyphs()), symlink("font.pk", "font")}, 1, same},
        {"recovered font named as the Kanji PK file", "sorbel", {"f.pk", "f.pk", "r"}, {file("f.pk", kanji_pk())}, 1,
         "Cannot open [f.pk]: " + same + " f.pk"},
        {"recovered font a hard link to the Kanji PK file", "sorbel", {"f.pk", "back", "r"},
         {file("f.pk", kanji_pk()), hardlink("back", "f.pk")}, 1, same},
        {"recovered font a symbolic link to the Kanji PK file", "sorbel", {"f.pk", "back", "r"},
         {folder("sub"), file("sub/f.pk", kanji_pk()), symlink("back", "sub/f.pk"), symlink("f.pk", "sub/f.pk")}, 1,
         same},

        // wendal: the .pkd file is the PK file's base name in the current folder.
        {"PK file named x.pkd", "wendal", {"x.pkd"}, {file("x.pkd", tex_pk())}, 1,
         "wendal: cannot create x.pkd: it is the PK file x.pkd itself"},
        {"PK file x.pkd by another path", "wendal", {"sub/../x.pkd"}, {folder("sub"), file("x.pkd", tex_pk())}, 1,
         "wendal: cannot create x.pkd: it is the PK file"},
        {"cmr.pkd a symbolic link to the PK file", "wendal", {"fonts/cmr.pk"},
         {folder("fonts"), file("fonts/cmr.pk", tex_pk()), symlink("cmr.pkd", "fonts/cmr.pk")}, 1,
         "wendal: cannot create cmr.pkd: it is the PK file"},
        {"cmr.pkd a hard link to the PK file", "wendal", {"fonts/cmr.pk"},
         {folder("fonts"), file("fonts/cmr.pk", tex_pk()), hardlink("cmr.pkd", "fonts/cmr.pk")}, 1,
         "wendal: cannot create cmr.pkd: it is the PK file"},
    });
}

TEST(InputsKept, Romdump) {
    const fs::path font = "/usr/share/fonts/X11/misc/j78-16.pcf.gz";
    if (!fs::exists(font)) GTEST_SKIP() << "the X11 JIS font of 1978 is not installed";
    const Bytes bytes = kt_test::read_bytes(font);
    const auto with_font = [](const char* name) {
        return std::map<std::string, std::optional<std::string>>{{"ROMDUMP_FONT", std::string(name)}};
    };
    run_cases({
        {"font named kfont16", "romdump", {}, {file("kfont16", bytes)}, 1,
         "the font kfont16 is the output file kfont16", with_font("kfont16")},
        {"font kfont16 by another path", "romdump", {}, {folder("sub"), file("kfont16", bytes)}, 1,
         "is the output file kfont16", with_font("sub/../kfont16")},
        {"kfont16 a symbolic link to the font", "romdump", {}, {file("j78.pcf.gz", bytes), symlink("kfont16", "j78.pcf.gz")},
         1, "is the output file kfont16", with_font("j78.pcf.gz")},
        {"font a symbolic link to kfont16", "romdump", {}, {file("kfont16", bytes), symlink("font", "kfont16")}, 1,
         "is the output file kfont16", with_font("font")},
        {"kfont16 a hard link to the font", "romdump", {}, {file("j78.pcf.gz", bytes), hardlink("kfont16", "j78.pcf.gz")},
         1, "is the output file kfont16", with_font("j78.pcf.gz")},
    });
}

TEST(InputsKept, Quenby) {
    run_cases({
        // The configuration file is the description's name with "cfg".
        {"a.cfg a hard link to a.src", "quenby", {"a.src"}, {file("a.src", description()), hardlink("a.cfg", "a.src")},
         1, "quenby: cannot write a.cfg: it is the same file as a.src\n"},
        {"a.cfg a symbolic link to a.src", "quenby", {"a"}, {file("a.src", description()), symlink("a.cfg", "a.src")},
         1, "quenby: cannot write a.cfg: it is the same file as a.src\n"},
        {"sub/a.cfg a symbolic link to the description by another path", "quenby", {"sub/a.src"},
         {folder("sub"), file("sub/a.src", description()), symlink("sub/a.cfg", "../sub/a.src")}, 1,
         "it is the same file as"},
        // A name in .cfg is listed, never written.
        {"a file named .cfg is listed", "quenby", {"a.cfg"}, {file("a.cfg", description())}, 1,
         "This is not the cfg file for tavrel."},
    });
}

TEST(InputsKept, Brenna) {
    const std::string refused = "Can't create the raw PBM file ";
    run_cases({
        {"fax file named fax01.pbm", "brenna", {"-s=0", "fax01.pbm"}, {file("fax01.pbm", fax())}, 1,
         refused + "fax01.pbm"},
        {"fax file named fax01.gif with -g", "brenna", {"-g", "-s=0", "fax01.gif"}, {file("fax01.gif", fax())}, 1,
         refused + "fax01.gif"},
        {"fax01.pbm a symbolic link to the fax file", "brenna", {"-s=0", "page.g3"},
         {file("page.g3", fax()), symlink("fax01.pbm", "page.g3")}, 1, refused + "fax01.pbm"},
        {"fax01.pbm a hard link to the fax file", "brenna", {"-s=0", "page.g3"},
         {file("page.g3", fax()), hardlink("fax01.pbm", "page.g3")}, 1, refused + "fax01.pbm"},
        {"the output folder holds the fax file as fax01.pbm", "brenna", {"-s=0", "-d=out", "page.g3"},
         {folder("out"), file("page.g3", fax()), hardlink("out/fax01.pbm", "page.g3")}, 1, refused + "out/fax01.pbm"},
        {"the fax file by another path", "brenna", {"-s=0", "-d=sub/../", "fax01.pbm"},
         {folder("sub"), file("fax01.pbm", fax())}, 1, refused},
    });
}

TEST(InputsKept, PartSplitterAndMerger) {
    const std::vector<std::string> gs = {"-q", "-sOutputFile=a.pbm", "-g10x10"};
    const auto args = [&gs](std::vector<std::string> parts) {
        std::vector<std::string> a = gs;
        a.insert(a.end(), parts.begin(), parts.end());
        return a;
    };
    const std::string carried = "which echo in gs_exec.bat cannot carry";
    const std::string itself = "it is the batch file itself";
    run_cases({
        // parcet appends to gs_exec.bat: a part that is gs_exec.bat itself
        // is refused before anything is written (by its name, or else
        // because its echo lines hold ">").
        {"part file named gs_exec.bat", "parcet", args({"gs_exec.bat", "tmp$$.ps"}),
         {file("gs_exec.bat", batch()), file("tmp$$.ps", part())}, 1, itself},
        {"the inline part a symbolic link to gs_exec.bat", "parcet", args({"tmp$$.ps"}),
         {file("gs_exec.bat", batch()), symlink("tmp$$.ps", "gs_exec.bat")}, 1, carried},
        {"the file part a hard link to gs_exec.bat", "parcet", args({"tmp$.ps"}),
         {file("gs_exec.bat", batch()), hardlink("tmp$.ps", "gs_exec.bat")}, 1, carried},
        {"part file gs_exec.bat by another path", "parcet", args({"sub/../gs_exec.bat", "tmp$$.ps"}),
         {folder("sub"), file("gs_exec.bat", batch()), file("tmp$$.ps", part())}, 1, itself},

        // talmer writes gs_all.bat and gs_NNNNN.bat anew and appends to the
        // merged PostScript files.
        {"batch file named gs_all.bat", "talmer", {"gs_all.bat"}, {file("gs_all.bat", batch())}, 1,
         "Cannot open `gs_all.bat'."},
        {"gs_all.bat a symbolic link to gs_exec.bat", "talmer", {},
         {file("gs_exec.bat", batch()), symlink("gs_all.bat", "gs_exec.bat")}, 1, "Cannot open `gs_all.bat'."},
        {"gs_all.bat a hard link to gs_exec.bat, -n", "talmer", {"-n"},
         {file("gs_exec.bat", batch()), hardlink("gs_all.bat", "gs_exec.bat")}, 1, "Cannot open `gs_all.bat'."},
        {"batch file named pall$$.ps", "talmer", {"pall$$.ps"}, {file("pall$$.ps", batch())}, 1,
         "Cannot open `pall$$.ps'."},
        {"batch file gs_00002.bat by another path, -p2", "talmer", {"-p2", "sub/../gs_00002.bat"},
         {folder("sub"), file("gs_00002.bat", batch())}, 1, "Cannot open `gs_00002.bat'."},
        {"p00002$$.ps a symbolic link to gs_exec.bat", "talmer", {},
         {file("gs_exec.bat", batch()), symlink("p00002$$.ps", "gs_exec.bat")}, 1, "Cannot open `p00002$$.ps'."},
    });
}

}  // namespace
