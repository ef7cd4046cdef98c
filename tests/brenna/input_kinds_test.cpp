// The kinds of input on the command line: -m, -2 and -4 on raw data, the hint
// when the first fault would read cleanly another way, and TIFF files
// (recognised by their header, damaged ones included).
#include <random>

#include <gtest/gtest.h>

#include "brenna_run.h"
#include "bytes.h"
#include "cli.h"
#include "g3_bits.h"
#include "terminal_run.h"
#include "tiff_file.h"

namespace {

namespace fs = std::filesystem;
using g3_test::changes_of;
using g3_test::G3Bits;
using g3_test::pack_runs;
using brenna_test::tiff_file;
using kt_test::Bytes;

using brenna_test::create_line;
using brenna_test::kStart;

// Gives a setup step that writes the file when run_cases gets to the case, not when the table is
// built. Name and data are captured by value because the step outlives the temporaries it is made
// from.
kt_test::FolderStep file_of(const std::string& name, const Bytes& data) {
    return [name, data](const fs::path& dir) { kt_test::write_bytes(dir / name, data); };
}

// Puts 16 zero bytes before the fax data. The cases that use it give no -s, so they also test the
// default header skip, while those with bare T.6 data pass -s=0.
Bytes with_header(const Bytes& data) {
    Bytes b(16, 0);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// The rows a PBM file of the page holds (after its three header lines).
kt_test::FolderStep rows_are(const std::string& name, const Bytes& rows) {
    return [name, rows](const fs::path& dir) {
        // The assertion leaves only this lambda, which is enough to keep a missing file from being
        // read below.
        ASSERT_TRUE(fs::exists(dir / name)) << name;
        const Bytes file = kt_test::read_bytes(dir / name);
        // `at` moves on once more after the third newline is counted, so it ends on the first byte
        // of the rows. With newlines at 2, 6 and 11 it stops at 12. A file with fewer lines leaves
        // it at the end, and the rows compare as empty.
        std::size_t at = 0;
        for (int lines = 0; lines < 3 && at < file.size(); ++at)
            if (file[at] == '\n') ++lines;
        // All bytes after the header are compared, so a row too many or too few fails as well as a
        // wrong pixel.
        EXPECT_EQ(Bytes(file.begin() + static_cast<std::ptrdiff_t>(at), file.end()), rows) << name;
    };
}

// The tables fill `expected` by position: arguments, setup step, standard input, standard output,
// standard error, exit status, check step. Either step may be nullptr.
struct Case {
    const char* what;
    kt_test::CliExpectation expected;
};

// A case that is asked has its input typed at a terminal, an answer a line;
// any other input is standard input.
void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const kt_test::CliExpectation& e = c.expected;
        // Both conditions are needed for a terminal: an input, and a question in the expected
        // standard error. The pipe case has input but no question, so its bytes go to standard
        // input unchanged.
        if (!e.input || e.err.find("Continue(y/n)? ") == std::string::npos) {
            kt_test::expect_cli_case(kt_test::program_path("brenna"), e);
            continue;
        }
        // The folder is made anew for each asked case, so no case can pass on pages that an
        // earlier one left behind.
        kt_test::TempDir dir;
        if (e.setup) e.setup(dir.path());
        brenna_test::TerminalRun run;
        run.cwd = dir.path();
        run.answers = brenna_test::answer_lines(*e.input);
        const brenna_test::TerminalResult r = brenna_test::run_on_terminal(kt_test::program_path("brenna"), e.args, run);
        // These are EXPECTs so that a failing case shows its output, messages and status together,
        // and the later cases still run.
        EXPECT_EQ(r.out, e.out);
        EXPECT_EQ(r.err, e.err);
        EXPECT_EQ(r.status, e.status);
        // The check has to run inside the loop body, while the folder object still exists.
        if (e.check) e.check(dir.path());
    }
}

// Rows of a small page: text-like runs that change from line to line.
std::vector<std::vector<int>> page_rows(int count) {
    std::vector<std::vector<int>> rows;
    for (int r = 0; r < count; ++r) {
        // The start of the row moves between 100 and 399, and the last run takes up what is left,
        // so the runs always add up to 1728. Row 1 is 137, 4, 40, 11 and 1536. The last run never
        // falls below 1270. As the rows depend on r alone, a 12-row page equals the first 12 rows
        // of a 30-row one.
        const int a = 100 + (r * 37) % 300;
        rows.push_back({a, 3 + r % 5, 40, 10 + r % 3, 1728 - a - 53 - r % 5 - r % 3});
    }
    return rows;
}

// Works for rows of 1728 pixels only, which fill 216 bytes with no bits left over. Rows of another
// width must be packed by the caller, as the TIFF test does.
Bytes packed(const std::vector<std::vector<int>>& rows) {
    Bytes b;
    for (const auto& r : rows) {
        const Bytes row = pack_runs(r, 1728);
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

G3Bits one_d_page(const std::vector<std::vector<int>>& rows) {
    G3Bits bits;
    bits.eol();
    for (const auto& r : rows) bits.line(r);
    return bits.rtc();
}

// Codes rows 0, 4, 8 and so on one-dimensionally and the others against the row before. Row 0 thus
// never needs a reference, and a page of 12 rows has three one-dimensional ones.
G3Bits two_d_page(const std::vector<std::vector<int>>& rows) {
    G3Bits bits;
    std::vector<int> reference;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const bool one_d = k % 4 == 0;
        // The tag tells the decoder how the next row is coded, so it must come from the same flag
        // as the branch below.
        bits.eol_tag(one_d);
        if (one_d) {
            bits.runs(rows[k]);
        } else {
            bits.two_d_line(reference, changes_of(rows[k]), 1728);
        }
        // Set after one-dimensional rows too, because the row that follows is coded against them.
        reference = changes_of(rows[k]);
    }
    return bits.rtc_2d();
}

// Every row is two-dimensional, the first against an empty list of changes, which stands for an
// all-white line. No line ends are written, so the width given here must be the one the reader
// uses.
G3Bits t6_page(const std::vector<std::vector<int>>& rows, int width = 1728) {
    G3Bits bits;
    std::vector<int> reference;
    for (const auto& r : rows) {
        bits.two_d_line(reference, changes_of(r), width);
        reference = changes_of(r);
    }
    // Filling up to a whole byte after the EOFB lets a second page be appended as bytes and start
    // where the decoder looks for it.
    return bits.eofb().align();
}

TEST(BrennaInputs, RawCodingsAndBitOrder) {
    const auto rows = page_rows(30);
    // A height other than the first page's makes the two pages distinct in the "Create" lines and
    // in the row comparison, so a -p=2 that converted page 1 would fail.
    const auto second = page_rows(12);
    const Bytes one = one_d_page(rows).msb_bytes();
    Bytes mr = two_d_page(rows).bytes();
    const Bytes mr_second = two_d_page(second).bytes();
    mr.insert(mr.end(), mr_second.begin(), mr_second.end());
    Bytes mmr = t6_page(rows).bytes();
    const Bytes mmr_second = t6_page(second).bytes();
    mmr.insert(mmr.end(), mmr_second.begin(), mmr_second.end());
    // Only the first page is made in this bit order, so its case expects fax01 alone.
    Bytes mmr_msb = t6_page(rows).msb_bytes();
    run_cases({
        {"-m: one-dimensional, bits most significant first",
         {{"-m", "a.fax"}, file_of("a.fax", with_header(one)), {}, kStart + create_line("fax01.pbm", 1728, 30), "", 0,
          rows_are("fax01.pbm", packed(rows))}},
        {"-2: two pages of two-dimensional data",
         {{"-2", "a.fax"},
          file_of("a.fax", with_header(mr)),
          {},
          kStart + create_line("fax01.pbm", 1728, 30) + create_line("fax02.pbm", 1728, 12),
          "",
          0,
          rows_are("fax02.pbm", packed(second))}},
        {"-2 -p=2", {{"-2", "-p=2", "a.fax"}, file_of("a.fax", with_header(mr)), {},
                     kStart + create_line("fax02.pbm", 1728, 12), "", 0, rows_are("fax02.pbm", packed(second))}},
        {"-4: the next page begins at the byte after the EOFB",
         {{"-4", "-s=0", "a.fax"},
          file_of("a.fax", mmr),
          {},
          kStart + create_line("fax01.pbm", 1728, 30) + create_line("fax02.pbm", 1728, 12),
          "",
          0,
          rows_are("fax01.pbm", packed(rows))}},
        {"-4 -p=2", {{"-4", "-p=2", "-s=0", "a.fax"}, file_of("a.fax", mmr), {},
                     kStart + create_line("fax02.pbm", 1728, 12), "", 0, rows_are("fax02.pbm", packed(second))}},
        {"-4 -m", {{"-m", "-4", "-s=0", "a.fax"}, file_of("a.fax", mmr_msb), {},
                   kStart + create_line("fax01.pbm", 1728, 30), "", 0, rows_are("fax01.pbm", packed(rows))}},
        // T.6 lines end at the line width, which cannot be read from the data.
        {"-4 with a bare -w takes the line width",
         {{"-4", "-w", "-s=0", "a.fax"}, file_of("a.fax", mmr), {},
          kStart + create_line("fax01.pbm", 1728, 30) + create_line("fax02.pbm", 1728, 12), "", 0, nullptr}},
        {"-4 -w=2048 on 2048-pixel data",
         {{"-4", "-w=2048", "-s=0", "a.fax"}, file_of("a.fax", t6_page({{2000, 48}, {2048}}, 2048).bytes()), {},
          kStart + create_line("fax01.pbm", 2048, 2), "", 0, nullptr}},
        // The bytes looked at for a TIFF header are not lost on a pipe.
        {"from a pipe", {{"-m", "/dev/stdin"}, nullptr, std::string(reinterpret_cast<const char*>(with_header(one).data()),
                                                                   with_header(one).size()),
                         kStart + create_line("fax01.pbm", 1728, 30), "", 0, rows_are("fax01.pbm", packed(rows))}},
        {"-4: data ending without EOFB", {{"-4", "-s=0", "a.fax"}, file_of("a.fax", G3Bits().vertical(0).bytes()), {},
                                           kStart, "End of file in a page!\n", 0, nullptr}},
    });
}

// The first fault of a run gets one line more when the data reads cleanly
// another way; the DOS program's messages and question stay as they are.
TEST(BrennaInputs, HintAtTheFirstFault) {
    const auto rows = page_rows(30);
    const Bytes msb = with_header(one_d_page(rows).msb_bytes());
    const Bytes mr = with_header(two_d_page(rows).bytes());
    const Bytes mmr = t6_page(rows).bytes();
    // One folder serves all the tries. Each overwrites a.fax before its run.
    kt_test::TempDir dir;
    const std::string brenna = kt_test::program_path("brenna");
    struct Try {
        const char* what;
        std::vector<std::string> args;
        Bytes data;
        std::string hint;  // empty: none
    };
    // Each try passes -i, so that no run stops at the question. The asked form is tested after the
    // loop.
    const std::vector<Try> tries = {
        {"bits most significant first", {"-i", "a.fax"}, msb, "Hint: the data reads cleanly with -m.\n"},
        {"two-dimensional data", {"-i", "a.fax"}, mr, "Hint: the data reads cleanly with -2.\n"},
        {"-m on least significant first", {"-i", "-m", "-2", "a.fax"}, mr, "Hint: the data reads cleanly without -m.\n"},
        {"T.6 data", {"-i", "-s=0", "a.fax"}, mmr, "Hint: the data reads cleanly with -4.\n"},
        {"one-dimensional data read as 2-D", {"-i", "-2", "a.fax"}, with_header(one_d_page(rows).bytes()),
         "Hint: the data reads cleanly without -2.\n"},
        {"noise", {"-i", "a.fax"}, [] {
             // The seed is fixed and the standard defines the engine's sequence, so the noise is
             // the same on every run and platform. The cast keeps the low 8 bits of each number.
             Bytes b(20000);
             std::mt19937 random(5);
             for (auto& v : b) v = static_cast<std::uint8_t>(random());
             return b;
         }(), ""},
    };
    for (const Try& t : tries) {
        SCOPED_TRACE(t.what);
        kt_test::write_bytes(dir / "a.fax", t.data);
        kt_test::RunOptions o;
        o.cwd = dir.path();
        const kt_test::RunResult r = kt_test::run_program(brenna, t.args, o);
        // Status 0 or 1 is accepted, since how a wrongly read file ends is not the point here. A
        // crash would show as a signal.
        EXPECT_LE(r.status, 1);
        EXPECT_EQ(r.signal, 0);
        const std::size_t at = r.err.find("Hint:");
        if (t.hint.empty()) {
            EXPECT_EQ(at, std::string::npos) << r.err;
            continue;
        }
        // Must be an ASSERT: with no hint found, substr would throw on npos.
        ASSERT_NE(at, std::string::npos) << r.err;
        // The hint's full stop and newline are part of the comparison, so a hint naming a further
        // option fails.
        EXPECT_EQ(r.err.substr(at, t.hint.size()), t.hint);
        EXPECT_EQ(r.err.find("Hint:", at + 1), std::string::npos) << "only once";
        EXPECT_GT(at, 0u) << "after the fault's own message";
    }
    // Asked: the hint comes before the question.
    kt_test::write_bytes(dir / "a.fax", msb);
    brenna_test::TerminalRun run;
    run.cwd = dir.path();
    run.answers = {"n"};
    const brenna_test::TerminalResult r = brenna_test::run_on_terminal(brenna, {"a.fax"}, run);
    EXPECT_EQ(r.status, 1);
    const std::string tail = "Hint: the data reads cleanly with -m.\nContinue(y/n)? ";
    // Guards the unsigned subtraction below, which would wrap round if the output were shorter
    // than the tail.
    ASSERT_GE(r.err.size(), tail.size());
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
}

// Flips the unused bits at the end of a row too, so a width that is no multiple of 8 needs them
// cleared afterwards.
Bytes inverted(Bytes b) {
    for (auto& v : b) v = static_cast<std::uint8_t>(~v);
    return b;
}

TEST(BrennaInputs, TiffFiles) {
    const auto rows = page_rows(20);
    const Bytes lsb = t6_page(rows).bytes();
    const Bytes msb = t6_page(rows).msb_bytes();
    // The values in braces are width, height, big-endian, fill order and photometric
    // interpretation. Fill order 2 goes with the lsb data and 1 with msb; interpretation 0 leaves
    // the pixels as they are, 1 inverts them.
    Bytes cut = tiff_file(lsb, {1728, 20, false, 2, 0});
    cut.resize(cut.size() - lsb.size() / 2);
    // A header alone is no TIFF file; with a header skip of 0 it is read as fax data.
    const Bytes header_only = {'I', 'I', 42, 0};
    // The last byte's bits past the width stay 0, also when the photometric
    // interpretation is inverted.
    const std::vector<std::vector<int>> narrow_rows = {{3, 9, 5}, {0, 17}};
    // Starts empty and is filled here because packed() is tied to 1728 pixels. A row of 17 pixels
    // takes 3 bytes.
    Bytes narrow_packed = packed({});
    for (const auto& r : narrow_rows) {
        const Bytes row = pack_runs(r, 17);
        narrow_packed.insert(narrow_packed.end(), row.begin(), row.end());
    }
    const std::string damaged_line = "brenna: cannot decode line 11 of page 1 of a.tif: the data is damaged\n";
    // Expected only in the asked case; with -i the damaged line is reported alone.
    const std::string repair_hint = "Hint: -r repairs damaged lines, as fax receivers do, and goes on without asking.\n";
    run_cases({
        {"little-endian, fill order 2", {{"a.tif"}, file_of("a.tif", tiff_file(lsb, {1728, 20, false, 2, 0})), {},
                                          kStart + create_line("fax01.pbm", 1728, 20), "", 0,
                                          rows_are("fax01.pbm", packed(rows))}},
        {"big-endian, fill order 1; -w, -s, -m, -2 and -4 do not apply",
         {{"-w=864", "-s=3", "-m", "-2", "-4", "a.tif"},
          file_of("a.tif", tiff_file(msb, {1728, 20, true, 1, 0})),
          {},
          kStart + create_line("fax01.pbm", 1728, 20),
          "",
          0,
          rows_are("fax01.pbm", packed(rows))}},
        {"min-is-black is inverted", {{"-d=out/", "a.tif"},
                                      [&](const fs::path& dir) {
                                          // The output folder is made before the run, which is why
                                          // this case has its own step in place of file_of.
                                          // Capturing by reference is enough, as run_cases
                                          // finishes within this statement.
                                          fs::create_directory(dir / "out");
                                          kt_test::write_bytes(dir / "a.tif", tiff_file(lsb, {1728, 20, false, 2, 1}));
                                      },
                                      {}, kStart + create_line("out/fax01.pbm", 1728, 20), "", 0,
                                      rows_are("out/fax01.pbm", inverted(packed(rows)))}},
        {"a width that is no multiple of 8, min-is-black",
         {{"a.tif"}, file_of("a.tif", tiff_file(t6_page(narrow_rows, 17).bytes(), {17, 2, false, 2, 1})), {},
          kStart + create_line("fax01.pbm", 17, 2), "", 0, rows_are("fax01.pbm", [&] {
              Bytes b = inverted(narrow_packed);
              // Bytes 2 and 5 end the two rows, and of each only the top bit is a pixel (17 = 2 *
              // 8 + 1). The third byte of the first row goes from 0x00 to 0xFF when inverted and
              // to 0x80 here.
              for (std::size_t k = 2; k < b.size(); k += 3) b[k] &= 0x80;
              return b;
          }())}},
        {"data cut short: told once, the page keeps the rows before", {{"-i", "a.tif"}, file_of("a.tif", cut), {},
                                                                        kStart + create_line("fax01.pbm", 1728, 10),
                                                                        damaged_line, 0, nullptr}},
        {"data cut short, asked and answered n: the page has its real height",
         {{"a.tif"}, file_of("a.tif", cut), "n\n", kStart, damaged_line + repair_hint + "Continue(y/n)? ", 1,
          rows_are("fax01.pbm", [&] {
              Bytes b = packed(rows);
              // Half of 20 rows of 216 bytes is 2160 bytes, the 10 rows before the damaged line.
              b.resize(b.size() / 2);
              return b;
          }())}},
        {"a header alone", {{"-s=0", "a.tif"}, file_of("a.tif", header_only), {}, kStart,
                            "brenna: cannot read the TIFF file a.tif: Cannot read TIFF header\n", 1, nullptr}},
        {"not black and white", {{"a.tif"}, [&](const fs::path& dir) {
                                     // Differs from the first case only in the photometric
                                     // interpretation, 2, so the refusal can come from nothing
                                     // else.
                                     Bytes t = tiff_file(lsb, {1728, 20, false, 2, 2});
                                     kt_test::write_bytes(dir / "a.tif", t);
                                 },
                                 {}, kStart, "brenna: cannot convert page 1 of a.tif: the image is not black and white\n", 1, nullptr}},
        {"wider than 16000 pixels", {{"a.tif"}, file_of("a.tif", tiff_file(lsb, {16001, 20, false, 2, 0})), {}, kStart,
                                     "brenna: cannot convert page 1 of a.tif: the image is 16001 pixels wide (1 to 16000 are read)\n", 1,
                                     nullptr}},
        {"no page 2", {{"-p=2", "a.tif"}, file_of("a.tif", tiff_file(lsb, {1728, 20, false, 2, 0})), {}, kStart,
                       "Cannot find page 2.\n", 1, nullptr}},
    });
}

}  // namespace
