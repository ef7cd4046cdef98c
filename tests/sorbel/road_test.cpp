// A real font both ways: the X11 JIS font of 1978 (6802 glyphs of 16 by 16),
// put in grid order by ardith, made into Kanji PK font files of both formats
// and recovered to the same bytes; the same glyphs scaled to 36 by 36 (rows
// with padding bits) and to 400 by 400, the largest size; and the whole road
// from an outline font at 400 dots through romdump, ardith and both
// directions of sorbel.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "bytes.h"
#include "cli.h"
#include "fontfile/glyph.h"
#include "fontfile/jis.h"
#include "tex_pk.h"
#include "glyph_pack.h"
#include "kpk_bytes.h"

namespace {

using kt_test::TempDir;
namespace fs = std::filesystem;

constexpr int kGlyphs = 7802;  // JIS 78: codes 2121 to 737E

// The font's glyphs in the assigned order, from its BDF form.
Bytes assigned_order(const fs::path& bdf) {
    std::ifstream in(bdf);
    Bytes assigned(fontfile::kAssignedGlyphCount * 32, 0);
    std::string line;
    int row = -1;
    std::optional<int> index;
    while (std::getline(in, line)) {
        if (line.rfind("ENCODING ", 0) == 0) {
            index = fontfile::assigned_index(static_cast<std::uint16_t>(std::stoi(line.substr(9))));
        } else if (line == "BITMAP") {
            row = 0;
        } else if (line == "ENDCHAR") {
            row = -1;
        } else if (row >= 0 && row < 16 && index) {
            const unsigned bits = static_cast<unsigned>(std::stoul(line, nullptr, 16));
            assigned[static_cast<std::size_t>(*index * 32 + row * 2)] = static_cast<std::uint8_t>(bits >> 8);
            assigned[static_cast<std::size_t>(*index * 32 + row * 2 + 1)] = static_cast<std::uint8_t>(bits);
            ++row;
        }
    }
    return assigned;
}

// Every glyph of 16 by 16 scaled to `size` by pixel replication (nearest neighbour).
Bytes scaled(const Bytes& font16, int size, const std::vector<int>& glyphs) {
    const fontfile::GlyphGeometry from{16, 16}, to{size, size};
    Bytes out(glyphs.size() * static_cast<std::size_t>(to.size()), 0);
    for (std::size_t n = 0; n < glyphs.size(); ++n) {
        const std::uint8_t* g = font16.data() + static_cast<std::size_t>(glyphs[n]) * 32;
        std::uint8_t* o = out.data() + n * static_cast<std::size_t>(to.size());
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (fontfile::pixel(g, from, x * 16 / size, y * 16 / size)) fontfile::set_pixel(o, to, x, y, true);
    }
    return out;
}

class SorbelRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const fs::path pcf = "/usr/share/fonts/X11/misc/j78-16.pcf.gz";
        const std::string pcf2bdf = kt_test::find_on_path("pcf2bdf");
        if (!fs::exists(pcf) || pcf2bdf.empty()) return;
        dir_ = new TempDir;
        const std::string command = "zcat '" + pcf.string() + "' > '" + (*dir_ / "j78.pcf").string() + "' && '" +
                                    pcf2bdf + "' -o '" + (*dir_ / "j78.bdf").string() + "' '" +
                                    (*dir_ / "j78.pcf").string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        kt_test::write_bytes(*dir_ / "kfont16", assigned_order(*dir_ / "j78.bdf"));
        std::string lines;
        int counter = 0;
        for (const fontfile::JisRange& r : fontfile::kAssignedRanges) {
            lines += std::to_string(counter) + " " + std::to_string(r.start) + " " + std::to_string(r.end) + " \n";
            counter += fontfile::range_length(r);
        }
        kt_test::write_text(*dir_ / "kfont16.map", lines);
        kt_test::RunOptions options;
        options.cwd = dir_->path();
        const kt_test::RunResult r = kt_test::run_program(kt_test::program_path("ardith"),
                                                          {"kfont16", "font16", "16", "-m", "-fkfont16.map"}, options);
        ASSERT_EQ(r.status, 0);
        font16_ = new Bytes(kt_test::read_bytes(*dir_ / "font16"));
        ASSERT_EQ(font16_->size(), kGlyphs * 32u);
    }
    static void TearDownTestSuite() {
        delete font16_;
        delete dir_;
    }
    void SetUp() override {
        if (font16_ == nullptr)
            GTEST_SKIP() << "needs xfonts-intl-japanese and pcf2bdf (the README's test command installs them)";
    }

    // Makes `font` into both formats and recovers each; returns the sizes of
    // the normal and the huge file.
    static std::pair<std::uintmax_t, std::uintmax_t> both_ways(const Bytes& font, int size, int glyphs) {
        TempDir dir;
        kt_test::write_bytes(dir / "font", font);
        kt_test::RunOptions options;
        options.cwd = dir.path();
        const std::string count = "+" + std::to_string(glyphs - 7806);
        const std::string dots = std::to_string(size);
        const std::string sorbel = kt_test::program_path("sorbel");
        std::pair<std::uintmax_t, std::uintmax_t> sizes;
        for (const bool huge : {false, true}) {
            SCOPED_TRACE(huge ? "huge" : "normal");
            std::vector<std::string> args = {"font", "pk", dots, dots, count};
            if (huge) args.push_back("H");
            kt_test::RunResult r = kt_test::run_program(sorbel, args, options);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, progress(glyphs + huge, glyphs));
            const Bytes pk = kt_test::read_bytes(dir / "pk");
            EXPECT_EQ(Bytes(pk.begin(), pk.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(pk.size(), 32))),
                      header(huge ? 'H' : 'K', size, size));
            (huge ? sizes.second : sizes.first) = pk.size();
            r = kt_test::run_program(sorbel, {"pk", "back", "r", "", count}, options);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, (huge ? "This file is of Huge format.\n" : "") + progress(glyphs, glyphs));
            EXPECT_TRUE(kt_test::read_bytes(dir / "back") == font) << "the recovered font differs";
        }
        return sizes;
    }

    static TempDir* dir_;
    static Bytes* font16_;
};

TempDir* SorbelRoad::dir_ = nullptr;
Bytes* SorbelRoad::font16_ = nullptr;

TEST_F(SorbelRoad, SixteenDotsBothFormats) {
    const auto [normal, huge] = both_ways(*font16_, 16, kGlyphs);
    // 7802 glyphs of 32 bytes are 249664 bytes as a bitmap font.
    EXPECT_LT(normal, 32u + 3 * kGlyphs + 249664u);
    EXPECT_LT(huge, 32u + 5 * (kGlyphs + 1) + 249664u);
}

TEST_F(SorbelRoad, ThirtySixDotsWithPaddingBits) {
    std::vector<int> all(kGlyphs);
    for (int i = 0; i < kGlyphs; ++i) all[static_cast<std::size_t>(i)] = i;
    const Bytes font = scaled(*font16_, 36, all);
    const auto [normal, huge] = both_ways(font, 36, kGlyphs);
    EXPECT_LT(normal * 2, font.size());
    EXPECT_LT(huge * 2, font.size());
}

TEST_F(SorbelRoad, FourHundredDotsOnASample) {
    // Every 97th glyph, kanji among them, as a font of its own.
    std::vector<int> sample;
    for (int i = 0; i < kGlyphs; i += 97) sample.push_back(i);
    sample.push_back(1410);  // 亜, code 3021
    const Bytes font = scaled(*font16_, 400, sample);
    const auto [normal, huge] = both_ways(font, 400, static_cast<int>(sample.size()));
    EXPECT_LT(huge, normal);
    EXPECT_LT(huge * 50, font.size());
}

// The run-length packets are the rasters of the PK format with dyn_f 12:
// TeX Live's pktogf must read them as PK characters and paint the same
// pixels into its GF file.
TEST_F(SorbelRoad, RunLengthPacketsReadByTeXsPkTools) {
    const std::string pktogf = kt_test::find_on_path("pktogf");
    if (pktogf.empty()) GTEST_SKIP() << "needs pktogf (texlive-binaries)";
    std::vector<int> sample;
    for (int i = 0; i < kGlyphs && sample.size() < 256; i += 29) sample.push_back(i);
    for (const int size : {16, 36}) {
        SCOPED_TRACE(size);
        const Bytes font = scaled(*font16_, size, sample);
        const fontfile::GlyphGeometry geo{size, size};
        const std::size_t g = static_cast<std::size_t>(geo.size());
        std::vector<Bytes> rasters, glyphs;
        std::vector<bool> first_black;
        sorbel::NybbleBuffer runs;
        for (std::size_t n = 0; n < sample.size(); ++n) {
            const std::uint8_t* glyph = font.data() + n * g;
            const std::uint32_t count = sorbel::pack_runs(glyph, geo, runs);
            if (count >= 2 * g) continue;  // the packer gave up: this glyph is stored raw
            Bytes raster((count + 1) / 2);
            sorbel::join_nybbles(runs, raster.size(), raster.data());
            rasters.push_back(raster);
            glyphs.emplace_back(glyph, glyph + g);
            first_black.push_back((glyph[0] & 0x80) != 0);
        }
        EXPECT_GT(rasters.size(), sample.size() / 3);
        TempDir dir;
        kt_test::write_bytes(dir / "k.pk", pk_file(rasters, first_black, geo, 12));
        const std::string command = "cd '" + dir.path().string() + "' && '" + pktogf + "' k.pk k.gf >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::map<int, Bytes> images = gf_images(kt_test::read_bytes(dir / "k.gf"), [&](int) { return geo; });
        ASSERT_EQ(images.size(), rasters.size());
        for (std::size_t n = 0; n < rasters.size(); ++n)
            ASSERT_EQ(kt_test::to_hex(images.at(static_cast<int>(n))), kt_test::to_hex(glyphs[n])) << "character " << n;
    }
}

}  // namespace

namespace {

// Whether two files hold the same bytes, read a block at a time (the fonts of
// 400 dots are 156 MB each).
bool same_bytes(const fs::path& a, const fs::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    if (!x || !y || fs::file_size(a) != fs::file_size(b)) return false;
    std::vector<char> p(1 << 20), q(1 << 20);
    while (x && y) {
        x.read(p.data(), static_cast<std::streamsize>(p.size()));
        y.read(q.data(), static_cast<std::streamsize>(q.size()));
        if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) return false;
    }
    return true;
}

// The font road to the largest size: IPA Mincho rendered at 400 dots by
// romdump, put in grid order by ardith from romdump's range lines, made into
// a huge-format Kanji PK font file and recovered to ardith's font byte for
// byte. The normal format cannot hold it: it stops at its 4 MB limit and
// leaves no file.
TEST(SorbelOutlineRoad, IpaMinchoAtFourHundredDotsComesBack) {
    const fs::path mincho = "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf";
    if (!fs::exists(mincho)) GTEST_SKIP() << "needs " << mincho << " (fonts-ipafont-mincho)";
    TempDir dir;
    kt_test::RunOptions options;
    options.cwd = dir.path();
    options.timeout_seconds = 120;
    options.env["ROMDUMP_FONT"] = mincho.string();
    options.env["ROMDUMP_SIZE"] = "400";
    kt_test::RunResult r = kt_test::run_program(kt_test::program_path("romdump"), {}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(fs::file_size(dir / "kfont400"), 6802u * 20000u);
    kt_test::write_text(dir / "kfont400.map", r.out);

    r = kt_test::run_program(kt_test::program_path("ardith"), {"kfont400", "font400", "400", "-m", "-fkfont400.map"},
                             options);
    ASSERT_EQ(r.status, 0) << r.out;
    fs::remove(dir / "kfont400");
    ASSERT_EQ(fs::file_size(dir / "font400"), static_cast<std::uintmax_t>(kGlyphs) * 20000u);
    {
        // 亜 (3021, glyph 1410) has ink: the road carries real glyphs.
        std::ifstream font(dir / "font400", std::ios::binary);
        std::vector<char> glyph(20000);
        font.seekg(1410 * 20000);
        font.read(glyph.data(), static_cast<std::streamsize>(glyph.size()));
        EXPECT_GT(std::count_if(glyph.begin(), glyph.end(), [](char c) { return c != 0; }), 1000);
    }

    const std::string sorbel = kt_test::program_path("sorbel");
    r = kt_test::run_program(sorbel, {"font400", "font400.pk", "400", "400", "+-4", "H"}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, progress(kGlyphs + 1, kGlyphs));
    EXPECT_LT(fs::file_size(dir / "font400.pk") * 10, fs::file_size(dir / "font400"));
    r = kt_test::run_program(sorbel, {"font400.pk", "font400.back", "r", "-", "+-4"}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "This file is of Huge format.\n" + progress(kGlyphs, kGlyphs));
    EXPECT_TRUE(same_bytes(dir / "font400", dir / "font400.back")) << "the recovered font differs from ardith's";

    r = kt_test::run_program(sorbel, {"font400", "normal.pk", "400", "400", "+-4"}, options);
    EXPECT_EQ(r.err, "Too big FONT file.  Use H option!");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(kt_test::list_folder(dir.path()), "font400 font400.back font400.pk kfont400.map");
}

}  // namespace
