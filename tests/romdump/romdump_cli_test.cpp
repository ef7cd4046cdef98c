// romdump run as a program: the real X11 font in all its forms, the road on
// to ardith, the keys that stop it, and every way a run can fail.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "bytes.h"
#include "cli.h"
#include "fontfile/jis.h"

namespace {

using kt_test::Bytes;
using kt_test::TempDir;
namespace fs = std::filesystem;

constexpr std::size_t kRecord = 32;
constexpr std::size_t kFileSize = 6802 * kRecord;  // 217664
const fs::path kJ78 = "/usr/share/fonts/X11/misc/j78-16.pcf.gz";
const fs::path kUnifont = "/usr/share/fonts/X11/misc/unifont.pcf.gz";

const std::string kRangeLines =
    "0 8481 8750 \n108 9008 9017 \n118 9025 9050 \n144 9057 9082 \n170 9249 9331 \n253 9505 9590 \n"
    "339 9761 9784 \n363 9793 9816 \n387 10017 10049 \n420 10065 10097 \n453 12321 20307 \n3418 20513 29566 \n";

// "The file cannot be opened." in Shift-JIS.
const std::string kCannotOpen =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82"
    "\xF1\x81\x44\n";

kt_test::RunResult romdump(const fs::path& dir, const std::optional<std::string>& font,
                           std::optional<std::string> input = std::nullopt) {
    kt_test::RunOptions options;
    options.cwd = dir;
    options.env["ROMDUMP_FONT"] = font;
    options.input = std::move(input);
    return kt_test::run_program(kt_test::program_path("romdump"), {}, options);
}

Bytes record(const Bytes& file, std::size_t n) {
    if ((n + 1) * kRecord > file.size()) return {};
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(n * kRecord),
                 file.begin() + static_cast<std::ptrdiff_t>((n + 1) * kRecord));
}

// A small JIS font: 2121 blank, 2221 and 3021 with ink, nothing else.
std::string small_bdf() {
    std::string s =
        "STARTFONT 2.1\nFONTBOUNDINGBOX 16 16 0 -2\nSTARTPROPERTIES 2\nCHARSET_REGISTRY \"JISX0208.1983\"\n"
        "FONT_ASCENT 14\nENDPROPERTIES\nCHARS 3\n"
        "STARTCHAR a\nENCODING 8481\nBBX 0 0 0 0\nBITMAP\nENDCHAR\n";
    for (const char* code : {"8737", "12321"}) {
        s += std::string("STARTCHAR b\nENCODING ") + code + "\nBBX 16 16 0 -2\nBITMAP\n";
        for (int r = 0; r < 16; ++r) s += r % 2 ? "F00F\n" : "0FF0\n";
        s += "ENDCHAR\n";
    }
    return s + "ENDFONT\n";
}

bool have_x11_font() { return fs::exists(kJ78) && !kt_test::find_on_path("pcf2bdf").empty(); }
#define NEED_X11_FONT()                                                                                      \
    do {                                                                                                     \
        if (!have_x11_font())                                                                                \
            GTEST_SKIP() << "needs xfonts-intl-japanese and pcf2bdf (the README's test command installs them)"; \
    } while (0)

void shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
std::string sq(const fs::path& p) { return "'" + p.string() + "'"; }

// The glyphs of a BDF font by their code, each made a 16 by 16 record; every
// glyph must fill the cell (as in the X11 16-dot fonts), so that its rows are
// the record as they stand.
std::map<unsigned, Bytes> bdf_records(const fs::path& bdf) {
    std::ifstream in(bdf);
    std::map<unsigned, Bytes> glyphs;
    std::string line;
    unsigned code = 0;
    int row = -1;
    Bytes rows;
    while (std::getline(in, line)) {
        if (line.rfind("ENCODING ", 0) == 0) {
            code = static_cast<unsigned>(std::stoul(line.substr(9)));
        } else if (line.rfind("BBX ", 0) == 0) {
            if (line != "BBX 16 16 0 -2") ADD_FAILURE() << "code " << code << ": " << line;
        } else if (line == "BITMAP") {
            row = 0;
            rows.clear();
        } else if (line == "ENDCHAR") {
            if (row == 16) glyphs[code] = rows;
            row = -1;
        } else if (row >= 0 && row < 16) {
            const unsigned bits = static_cast<unsigned>(std::stoul(line, nullptr, 16));
            rows.push_back(static_cast<std::uint8_t>(bits >> 8));
            rows.push_back(static_cast<std::uint8_t>(bits));
            ++row;
        }
    }
    return glyphs;
}

TEST(RomdumpX11Font, GzipPcfPlainPcfAndBdfGiveTheSameFileAndArdithPlacesIt) {
    NEED_X11_FONT();
    TempDir dir;
    shell("gzip -dc " + sq(kJ78) + " > " + sq(dir / "j78.pcf"));
    shell(sq(kt_test::find_on_path("pcf2bdf")) + " -o " + sq(dir / "j78.bdf") + " " + sq(dir / "j78.pcf"));
    const std::map<unsigned, Bytes> glyphs = bdf_records(dir / "j78.bdf");
    ASSERT_EQ(glyphs.size(), 6802u);

    Bytes first;
    // Unset and empty mean the default font, the gzip-compressed PCF.
    const std::vector<std::optional<std::string>> fonts = {kJ78.string(), (dir / "j78.pcf").string(),
                                                           (dir / "j78.bdf").string(), std::nullopt, ""};
    for (const auto& font : fonts) {
        SCOPED_TRACE(font ? "ROMDUMP_FONT=" + *font : "ROMDUMP_FONT unset");
        kt_test::RunResult r = romdump(dir.path(), font);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kRangeLines);
        EXPECT_EQ(r.err, "");
        const Bytes k = kt_test::read_bytes(dir / "kfont16");
        ASSERT_EQ(k.size(), kFileSize);
        if (first.empty()) first = k;
        EXPECT_TRUE(k == first);
    }
    // Every record is the font's glyph of its code, in the assigned order.
    EXPECT_EQ(record(first, 94), glyphs.at(0x2221));
    EXPECT_EQ(record(first, 108), glyphs.at(0x2330));
    EXPECT_EQ(record(first, 453), glyphs.at(0x3021));
    EXPECT_EQ(record(first, 6801), glyphs.at(0x737E));
    std::size_t n = 0;
    for (const fontfile::JisRange& range : fontfile::kAssignedRanges)
        for (std::uint16_t code = range.start; code <= range.end; code = fontfile::next_jis_code(code), ++n)
            if (record(first, n) != glyphs.at(code)) {
                ADD_FAILURE() << "record " << n << " is not the glyph of " << std::hex << code;
                return;
            }

    // The range lines, saved to a file, make ardith put every glyph at its grid position.
    kt_test::write_text(dir / "kfont16.map", kRangeLines);
    kt_test::RunOptions options;
    options.cwd = dir.path();
    kt_test::RunResult a = kt_test::run_program(kt_test::program_path("ardith"),
                                                {"kfont16", "font16", "16", "-m", "-fkfont16.map"}, options);
    EXPECT_EQ(a.status, 0) << a.out;
    const Bytes grid = kt_test::read_bytes(dir / "font16");
    ASSERT_EQ(grid.size(), 7802 * kRecord);
    for (int index = 0; index < 7802; ++index) {
        const std::uint16_t code = fontfile::code_at_grid_index(index);
        const auto found = glyphs.find(code);
        const Bytes expected = found == glyphs.end() ? Bytes(kRecord, 0) : found->second;
        if (record(grid, static_cast<std::size_t>(index)) != expected) {
            ADD_FAILURE() << "grid glyph " << index << " (code " << std::hex << code << ") is wrong";
            return;
        }
    }
}

TEST(RomdumpX11Font, GnuUnifontThroughIconv) {
    if (!fs::exists(kUnifont) || kt_test::find_on_path("pcf2bdf").empty())
        GTEST_SKIP() << "needs xfonts-unifont and pcf2bdf (the README's test command installs them)";
    TempDir dir;
    shell("gzip -dc " + sq(kUnifont) + " > " + sq(dir / "u.pcf") + " && " +
          sq(kt_test::find_on_path("pcf2bdf")) + " -o " + sq(dir / "u.bdf") + " " + sq(dir / "u.pcf"));
    kt_test::RunResult r = romdump(dir.path(), kUnifont.string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kRangeLines);
    EXPECT_EQ(r.err, "");
    const Bytes k = kt_test::read_bytes(dir / "kfont16");
    ASSERT_EQ(k.size(), kFileSize);
    // Unifont's kanji fill the cell as the X11 JIS fonts do: compare a few by
    // their Unicode characters. (Its narrow glyphs are checked by the unit tests.)
    std::ifstream in(dir / "u.bdf");
    std::string bdf_only_cjk, line;
    bool keep = false;
    std::string block;
    while (std::getline(in, line)) {
        if (line.rfind("STARTCHAR", 0) == 0) block.clear();
        block += line + "\n";
        if (line.rfind("ENCODING ", 0) == 0) {
            const unsigned u = static_cast<unsigned>(std::stoul(line.substr(9)));
            keep = u == 0x4E9C || u == 0x8155 || u == 0x9FA0 || u == 0x3042;
        }
        if (line == "ENDCHAR" && keep) bdf_only_cjk += block;
    }
    kt_test::write_text(dir / "cjk.bdf", bdf_only_cjk);
    const std::map<unsigned, Bytes> glyphs = bdf_records(dir / "cjk.bdf");
    ASSERT_EQ(glyphs.size(), 4u);
    EXPECT_EQ(record(k, 453), glyphs.at(0x4E9C));   // JIS 3021
    EXPECT_EQ(record(k, 3417), glyphs.at(0x8155));  // JIS 4F53, the last of range 11
    EXPECT_EQ(record(k, 6801), glyphs.at(0x9FA0));  // JIS 737E
    EXPECT_EQ(record(k, 171), glyphs.at(0x3042));   // JIS 2422, hiragana a
}

// ---------------------------------------------------------------------------

TEST(Romdump, AByteWaitingOnStandardInputStopsTheRunAfterTheFirstRecord) {
    TempDir dir;
    kt_test::write_text(dir / "f.bdf", small_bdf());
    kt_test::RunResult full = romdump(dir.path(), "f.bdf");
    ASSERT_EQ(full.status, 0);
    const Bytes whole = kt_test::read_bytes(dir / "kfont16");
    ASSERT_EQ(whole.size(), kFileSize);
    EXPECT_EQ(record(whole, 94), Bytes(kt_test::hex(std::string(8, ' ') + "0ff0 f00f 0ff0 f00f 0ff0 f00f 0ff0 f00f "
                                                                         "0ff0 f00f 0ff0 f00f 0ff0 f00f 0ff0 f00f")));
    EXPECT_EQ(record(whole, 453), record(whole, 94));
    EXPECT_EQ(record(whole, 95), Bytes(kRecord, 0));  // 2222: not in the font

    // The existing (longer) kfont16 is replaced by one record.
    kt_test::RunResult r = romdump(dir.path(), "f.bdf", std::string("x"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0 8481 8750 \n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(kt_test::read_bytes(dir / "kfont16"), record(whole, 0));
    // An empty standard input holds no key.
    r = romdump(dir.path(), "f.bdf", std::string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(kt_test::read_bytes(dir / "kfont16"), whole);
}

// Runs romdump with a terminal (a pseudo-terminal) as standard input, with
// `typed` typed before it starts; in the foreground process group of the
// terminal, or in a background one.
struct TerminalRun {
    int status = -1;
    bool restored = false;  // the terminal's settings afterwards are those from before
    std::string out;
};

TerminalRun run_at_terminal(const fs::path& dir, const std::string& typed, bool background = false) {
    TerminalRun result;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return result;
    }
    termios before{};
    tcgetattr(slave, &before);
    if (!typed.empty()) {
        EXPECT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    }
    const std::string program = kt_test::program_path("romdump");
    const std::string out = (dir / "out.txt").string();
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        close(master);
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("ROMDUMP_FONT", "f.bdf", 1);
        if (background) {
            const pid_t job = fork();
            if (job == 0) {
                setpgid(0, 0);
                execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            int job_status = 0;
            waitpid(job, &job_status, WUNTRACED);
            if (WIFSTOPPED(job_status)) {  // stopped for touching the terminal
                kill(job, SIGKILL);
                _exit(125);
            }
            _exit(WIFEXITED(job_status) ? WEXITSTATUS(job_status) : 124);
        }
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int wstatus = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid, &wstatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            ADD_FAILURE() << "romdump did not end";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    termios after{};
    tcgetattr(slave, &after);
    result.restored = after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag &&
                      after.c_cc[VMIN] == before.c_cc[VMIN] && after.c_cc[VTIME] == before.c_cc[VTIME];
    close(slave);
    close(master);
    result.out = kt_test::read_text(dir / "out.txt");
    return result;
}

TEST(Romdump, AKeyAtTheTerminalStopsTheRunAndTheTerminalIsRestored) {
    TempDir dir;
    kt_test::write_text(dir / "f.bdf", small_bdf());
    // No key: the whole run.
    TerminalRun r = run_at_terminal(dir.path(), "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kRangeLines);
    EXPECT_TRUE(r.restored);
    EXPECT_EQ(fs::file_size(dir / "kfont16"), kFileSize);
    // A key typed (without Enter): the first record only.
    r = run_at_terminal(dir.path(), "q");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0 8481 8750 \n");
    EXPECT_TRUE(r.restored);
    EXPECT_EQ(fs::file_size(dir / "kfont16"), kRecord);
    // In the background the terminal is left alone and its keys belong to
    // the foreground: the whole run.
    r = run_at_terminal(dir.path(), "q\n", true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kRangeLines);
    EXPECT_TRUE(r.restored);
    EXPECT_EQ(fs::file_size(dir / "kfont16"), kFileSize);
}

// ---------------------------------------------------------------------------
// Failures: the font is read and checked before "kfont16" is touched.

void patch32(Bytes& b, std::size_t at, std::uint32_t v) {  // least significant byte first, as in the table of contents
    for (int k = 0; k < 4; ++k) b[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
}
std::size_t table_entry(const Bytes& pcf, std::uint32_t type) {
    for (std::size_t k = 0; k < pcf[4]; ++k)
        if (pcf[8 + 16 * k] == type) return 8 + 16 * k;
    return 0;
}

TEST(Romdump, BadFontsEndTheRunBeforeKfont16IsTouched) {
    NEED_X11_FONT();
    TempDir fonts;
    shell("gzip -dc " + sq(kJ78) + " > " + sq(fonts / "j78.pcf"));
    shell(sq(kt_test::find_on_path("pcf2bdf")) + " -o " + sq(fonts / "j78.bdf") + " " + sq(fonts / "j78.pcf"));
    const Bytes pcf = kt_test::read_bytes(fonts / "j78.pcf");
    const Bytes gz = kt_test::read_bytes(kJ78);
    const std::string bdf = kt_test::read_text(fonts / "j78.bdf");

    struct Case {
        const char* what;
        std::string font;                              // ROMDUMP_FONT, relative to the folder
        std::function<void(const fs::path&)> setup;   // writes the font
        std::string err;
    };
    auto bytes_file = [](const std::string& name, Bytes b) {
        return [name, b](const fs::path& d) { kt_test::write_bytes(d / name, b); };
    };
    auto text_file = [](const std::string& name, std::string s) {
        return [name, s](const fs::path& d) { kt_test::write_text(d / name, s); };
    };
    Bytes metrics_far = pcf;
    patch32(metrics_far, table_entry(pcf, 4) + 12, 0x7FFFFFF0);
    Bytes glyphs_absurd = pcf;  // compressed metrics: a 16-bit count of 65535
    {
        const std::size_t at = pcf[table_entry(pcf, 4) + 12] | pcf[table_entry(pcf, 4) + 13] << 8 |
                               pcf[table_entry(pcf, 4) + 14] << 16;
        glyphs_absurd[at + 4] = 0xFF;
        glyphs_absurd[at + 5] = 0xFF;
    }
    std::string bdf_box = bdf;
    bdf_box.replace(bdf_box.find("BBX 16 16 0 -2", bdf_box.find("ENCODING 12321")), 14, "BBX 9999 9999 0 -2");
    const std::vector<Case> cases = {
        {"no such font", "none.pcf", nullptr, "romdump: font none.pcf: cannot open it: No such file or directory\n"},
        {"a folder", "sub", [](const fs::path& d) { fs::create_directory(d / "sub"); },
         "romdump: font sub: cannot read it: Is a directory\n"},
        {"an empty file", "e.pcf", bytes_file("e.pcf", {}), "romdump: font e.pcf: not a BDF or PCF font\n"},
        {"a PCF cut short", "cut.pcf", bytes_file("cut.pcf", Bytes(pcf.begin(), pcf.begin() + 300000)),
         "romdump: font cut.pcf: the bitmaps table is cut short or its counts exceed it\n"},
        {"a PCF whose table lies past the end", "far.pcf", bytes_file("far.pcf", metrics_far),
         "romdump: font far.pcf: the metrics table lies past the end of the file\n"},
        {"a PCF with an absurd glyph count", "count.pcf", bytes_file("count.pcf", glyphs_absurd),
         "romdump: font count.pcf: the metrics table is cut short or its counts exceed it\n"},
        {"a gzip file cut short", "cut.pcf.gz", bytes_file("cut.pcf.gz", Bytes(gz.begin(), gz.begin() + 100000)),
         "romdump: font cut.pcf.gz: gzip: the compressed data is cut short\n"},
        {"a BDF cut short", "cut.bdf", text_file("cut.bdf", bdf.substr(0, bdf.size() / 2)),
         "romdump: font cut.bdf: the BDF font ends inside a character\n"},
        {"a BDF with an absurd bounding box", "box.bdf", text_file("box.bdf", bdf_box),
         "romdump: font box.bdf: the glyph of code 3021 is 9999 by 9999 dots at 0, 9997 against the font's "
         "ascent 14, which does not fit a 16 by 16 cell\n"},
        {"a font of another character set", "/usr/share/fonts/X11/misc/a18rk.pcf.gz", nullptr,
         "romdump: font /usr/share/fonts/X11/misc/a18rk.pcf.gz: its character set is JISX0201.1976-0; romdump "
         "reads JISX0208, JISC6226 and ISO10646-1 fonts\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        kt_test::write_text(dir / "kfont16", "an older kfont16");
        if (c.setup) c.setup(dir.path());
        kt_test::RunResult r = romdump(dir.path(), c.font);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(kt_test::read_text(dir / "kfont16"), "an older kfont16");
    }
}

TEST(Romdump, OutputFailures) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> setup;
        std::string font;
        std::string out, err;
        int status;
    };
    const std::vector<Case> cases = {
        {"kfont16 cannot be created", [](const fs::path& d) { fs::create_directory(d / "kfont16"); }, "f.bdf", "",
         kCannotOpen, 1},
        {"kfont16 cannot be created in a missing folder",
         [](const fs::path& d) { fs::create_symlink(d / "no" / "such", d / "kfont16"); }, "f.bdf", "", kCannotOpen, 1},
        {"the disk is full", [](const fs::path& d) { fs::create_symlink("/dev/full", d / "kfont16"); }, "f.bdf",
         kRangeLines, "romdump: cannot write kfont16: No space left on device\n", 1},
        {"the font is kfont16 itself",
         [](const fs::path& d) { fs::copy_file(d / "f.bdf", d / "kfont16"); }, "kfont16", "",
         "romdump: the font kfont16 is the output file kfont16; it is left as it is\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        kt_test::write_text(dir / "f.bdf", small_bdf());
        c.setup(dir.path());
        kt_test::RunResult r = romdump(dir.path(), c.font);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    // The font named kfont16 is still there.
    TempDir dir;
    kt_test::write_text(dir / "kfont16", small_bdf());
    romdump(dir.path(), "kfont16");
    EXPECT_EQ(kt_test::read_text(dir / "kfont16"), small_bdf());
}

TEST(Romdump, LostRangeLinesAreAFailure) {
    TempDir dir;
    kt_test::write_text(dir / "f.bdf", small_bdf());
    kt_test::RunOptions options;
    options.cwd = dir.path();
    options.env["ROMDUMP_FONT"] = "f.bdf";
    kt_test::RunResult r = kt_test::run_program(
        "/bin/sh", {"-c", "exec '" + kt_test::program_path("romdump") + "' > /dev/full"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "romdump: cannot write the range lines: No space left on device\n");
    EXPECT_EQ(fs::file_size(dir / "kfont16"), kFileSize);
}

}  // namespace
