// Ghostscript as the oracle: the blocks of a gs_exec.bat written by parcet,
// each run with its own gs line, and the one merged batch line of talmer -n
// make the same PBM files, under Ghostscript's default safety.
#include <gtest/gtest.h>

#include <sstream>

#include "bytes.h"
#include "cli.h"

namespace {

using kt_test::TempDir;
namespace fs = std::filesystem;

std::vector<std::string> words_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// "%%" back to "%", as the command interpreter reads a batch line.
std::string interpreted(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
    }
    return out;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    return lines;
}

// Runs a gs line of a batch file: its words, as the interpreter hands them on
// (after `first`, when given).
void run_gs_line(const std::string& gs, const fs::path& dir, const std::string& line, const std::string& first = {}) {
    std::vector<std::string> args;
    if (!first.empty()) args.push_back(first);
    for (const std::string& w : words_of(line)) args.push_back(interpreted(w));
    args.erase(args.begin() + (first.empty() ? 0 : 1));  // "gs"
    kt_test::RunOptions options;
    options.cwd = dir;
    options.timeout_seconds = 60;
    const kt_test::RunResult r = kt_test::run_program(gs, args, options);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << line << "\n" << r.out << r.err;
}

// Runs gs_exec.bat as the interpreter would: echo lines write their text
// (up to the redirection) to their part files, gs lines run gs.
void run_batch(const std::string& gs, const fs::path& dir, const std::string& batch) {
    for (const std::string& line : lines_of(batch)) {
        if (line.rfind("echo ", 0) == 0) {
            const std::size_t to = line.find('>');
            ASSERT_NE(to, std::string::npos);
            const bool append = line.compare(to, 2, ">>") == 0;
            const std::string file = line.substr(to + (append ? 3 : 2));
            const std::string text = interpreted(line.substr(5, to - 5)) + "\r\n";
            std::string before = append ? kt_test::read_text(dir / file) : std::string();
            kt_test::write_text(dir / file, before + text);
        } else if (line.rfind("gs ", 0) == 0) {
            run_gs_line(gs, dir, line);
        }
    }
}

struct Part {
    int width, height;
    std::string text;  // the inline part's PostScript
};

TEST(TalmerGhostscript, MergedRunMakesTheSamePbmFiles) {
    const std::string gs = kt_test::find_on_path("gs");
    if (gs.empty()) GTEST_SKIP() << "Ghostscript is not installed";
    const std::string parcet = kt_test::program_path("parcet");
    const std::string talmer = kt_test::program_path("talmer");
    TempDir dir;

    // Parts of different sizes, drawn so that every size and position shows.
    const std::vector<Part> parts = {
        {120, 80, "%!PS\n%% a box\nnewpath 4 4 moveto 100 4 lineto 100 60 lineto closepath fill\nshowpage\n"},
        {64, 200, "%!PS\n\n/Helvetica findfont 20 scalefont setfont\n10 150 moveto (50%) show\n"
                  "2 setlinewidth 0 0 moveto 64 200 lineto stroke showpage\n"},
        {300, 30, "%!PS\n0 1 29 { dup 10 mul exch 0 exch 8 8 rectfill } for showpage\n"},
    };
    kt_test::RunOptions options;
    options.cwd = dir.path();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        kt_test::write_text(dir / "tmp$$.ps", parts[i].text);
        options.env["page"] = std::to_string(i + 1);
        const std::string size = "-g" + std::to_string(parts[i].width) + "x" + std::to_string(parts[i].height);
        ASSERT_EQ(kt_test::run_program(parcet,
                                       {"-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pbmraw", "-r72",
                                        "-sOutputFile=part" + std::to_string(i + 1) + "%%.pbm", size, "tmp$$.ps"},
                                       options)
                      .status,
                  0);
    }
    const std::string batch = kt_test::read_text(dir / "gs_exec.bat");

    run_batch(gs, dir.path(), batch);
    std::vector<kt_test::Bytes> one_by_one;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const fs::path pbm = dir / ("part" + std::to_string(i + 1) + "%.pbm");
        ASSERT_TRUE(fs::exists(pbm));
        one_by_one.push_back(kt_test::read_bytes(pbm));
        fs::remove(pbm);
        const std::string header = "P4\n";
        ASSERT_EQ(std::string(one_by_one.back().begin(), one_by_one.back().begin() + 3), header);
    }

    ASSERT_EQ(kt_test::run_program(talmer, {"-n"}, options).status, 0);
    const std::vector<std::string> merged = lines_of(kt_test::read_text(dir / "gs_all.bat"));
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].find("NOSAFER"), std::string::npos);
    run_gs_line(gs, dir.path(), merged[0]);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(i + 1);
        const fs::path pbm = dir / ("part" + std::to_string(i + 1) + "%.pbm");
        ASSERT_TRUE(fs::exists(pbm));
        EXPECT_EQ(kt_test::read_bytes(pbm), one_by_one[i]);
    }
}

// File parts run a file of their own ("(fig.ps) run"), which Ghostscript's
// default safety refuses to read. The merged run of talmer -n permits
// reading exactly those files, and gives every part the image that its own
// gs line gives with -dNOSAFER.
TEST(TalmerGhostscript, FilePartsUnderDefaultSafety) {
    const std::string gs = kt_test::find_on_path("gs");
    if (gs.empty()) GTEST_SKIP() << "Ghostscript is not installed";
    const std::string parcet = kt_test::program_path("parcet");
    const std::string talmer = kt_test::program_path("talmer");
    TempDir dir;
    kt_test::write_text(dir / "fig1.ps", "newpath 4 4 moveto 50 4 lineto 50 30 lineto closepath fill\n");
    kt_test::write_text(dir / "fig2.eps", "0 0 moveto 80 20 lineto 4 setlinewidth stroke\n");
    kt_test::write_text(dir / "secret.ps", "% not to be read\n");
    kt_test::RunOptions options;
    options.cwd = dir.path();
    const std::vector<std::pair<std::string, std::string>> parts = {{"fig1.ps", "-g60x40"}, {"fig2.eps", "-g90x25"}};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        kt_test::write_text(dir / "tmp$.ps", "%!PS\n(" + parts[i].first + ") run\nshowpage\n");
        options.env["page"] = std::to_string(i + 1);
        ASSERT_EQ(kt_test::run_program(parcet,
                                       {"-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pbmraw", "-r72",
                                        "-sOutputFile=f" + std::to_string(i + 1) + ".pbm", parts[i].second, "tmp$.ps"},
                                       options)
                      .status,
                  0);
    }
    // Each block's own gs line, with -dNOSAFER, as the reference.
    const std::vector<std::string> lines = lines_of(kt_test::read_text(dir / "gs_exec.bat"));
    std::vector<kt_test::Bytes> own;
    std::size_t block = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("gs ", 0) != 0) continue;
        // The block's echo lines re-create tmp$.ps first.
        std::string text;
        for (std::size_t k = i; k > 0 && lines[k - 1].rfind("echo ", 0) == 0; --k)
            text = interpreted(lines[k - 1].substr(5, lines[k - 1].find('>') - 5)) + "\r\n" + text;
        kt_test::write_text(dir / "tmp$.ps", text);
        run_gs_line(gs, dir.path(), lines[i], "-dNOSAFER");
        const fs::path pbm = dir / ("f" + std::to_string(++block) + ".pbm");
        ASSERT_TRUE(fs::exists(pbm));
        own.push_back(kt_test::read_bytes(pbm));
        fs::remove(pbm);
    }
    ASSERT_EQ(own.size(), parts.size());

    ASSERT_EQ(kt_test::run_program(talmer, {"-n"}, options).status, 0);
    const std::vector<std::string> merged = lines_of(kt_test::read_text(dir / "gs_all.bat"));
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].find("NOSAFER"), std::string::npos);
    EXPECT_NE(merged[0].find(" --permit-file-read=fig1.ps --permit-file-read=fig2.eps -- "), std::string::npos)
        << merged[0];
    EXPECT_EQ(merged[0].find("secret"), std::string::npos);
    run_gs_line(gs, dir.path(), merged[0]);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(parts[i].first);
        const fs::path pbm = dir / ("f" + std::to_string(i + 1) + ".pbm");
        ASSERT_TRUE(fs::exists(pbm));
        EXPECT_EQ(kt_test::read_bytes(pbm), own[i]);
    }
}

}  // namespace
