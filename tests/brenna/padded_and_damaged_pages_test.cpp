// Real pages (a TeX Live manual rendered by Ghostscript) in two harder
// forms:
// - coded with fill bits before every EOL, those of the RTC too, by netpbm's
//   pbmtog3 -align8 and -align16, libtiff's tiffcp (g3:1d:fill, g3:2d:fill)
//   and fax2tiff: as TIFF files and as raw data (the TIFF strips with an RTC
//   appended), every page decodes to its reference pixels without a word;
// - coded one-dimensionally with the EOLs taken out (as some TIFF writers
//   store their strips): read with the decoder's mode for lines without
//   EOLs, every line decodes to its reference row;
// - damaged by flipped bits and by a cut: a decoder that repairs damaged
//   lines as a fax receiver does (the pixels decoded before the fault, the
//   rest of the row from the row above, on again at the next EOL) gets at
//   least as many rows right, at the same index as in the page, as the better
//   of the peers g3topbm and fax2tiff | tifftopnm on the same data.
#include <algorithm>
#include <cstdio>
#include <map>
#include <random>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "brenna_run.h"
#include "bytes.h"
#include "cli.h"
#include "g3_decoder.h"
#include "page_image.h"

namespace {

namespace fs = std::filesystem;
using kt_test::Bytes;
using kt_test::TempDir;

using brenna_test::kDocument;
constexpr int kPages = 2;
constexpr int kWidth = 1728;
constexpr int kHeight = 2156;
constexpr std::size_t kRowBytes = (kWidth + 7) / 8;

using brenna_test::Bitmap;
using brenna_test::read_pbm;

bool have(std::initializer_list<const char*> tools) { return brenna_test::have_document_and(tools); }

std::string ghostscript(const std::string& device, const std::string& output) {
    const std::string geometry = "-g" + std::to_string(kWidth) + "x" + std::to_string(kHeight);
    return brenna_test::ghostscript_pages(device, "-dAdjustWidth=0 " + geometry + " -r204x196 -dFillOrder=2", kPages,
                                          output);
}

// Ghostscript's rendering of the pages (pbmraw): the reference pixels.
std::vector<Bitmap> reference(const fs::path& dir) {
    EXPECT_EQ(kt_test::run_shell(dir, ghostscript("pbmraw", "ref%d.pbm")).status, 0);
    std::vector<Bitmap> pages;
    for (int p = 1; p <= kPages; ++p) pages.push_back(read_pbm(dir / ("ref" + std::to_string(p) + ".pbm")));
    return pages;
}

// The image data of every page of a TIFF file, its strips joined, as stored.
std::vector<Bytes> raw_pages(const fs::path& file) {
    std::vector<Bytes> pages;
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(file.c_str(), "r");
    if (tif == nullptr) return pages;
    do {
        Bytes data;
        for (tstrip_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
            const tmsize_t size = TIFFRawStripSize(tif, s);
            if (size <= 0) continue;
            Bytes strip(static_cast<std::size_t>(size));
            const tmsize_t got = TIFFReadRawStrip(tif, s, strip.data(), size);
            if (got > 0) data.insert(data.end(), strip.begin(), strip.begin() + got);
        }
        pages.push_back(data);
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

// Bits written first bit first into bytes least significant bit first.
Bytes pack_bits(const std::string& bits) {
    Bytes out((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1') out[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    return out;
}

// An RTC to append to a page that ends at a byte boundary: six EOLs (tagged 1
// when two-dimensional), with fill bits before each that end it at a byte
// boundary when `aligned`.
Bytes rtc(bool two_d, bool aligned) {
    std::string bits;
    for (int i = 0; i < 6; ++i) {
        while (aligned && (bits.size() + 12) % 8 != 0) bits += '0';
        bits += "000000000001";
        if (two_d) bits += '1';
    }
    return pack_bits(bits);
}

void expect_pages(const fs::path& dir, const std::vector<std::string>& args, const std::vector<Bitmap>& expected) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("fax", 0) == 0) fs::remove(e.path());
    const kt_test::RunResult r = brenna_test::brenna(dir, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (std::size_t p = 0; p < expected.size(); ++p) {
        const fs::path page = dir / ("fax0" + std::to_string(p + 1) + ".pbm");
        const Bitmap got = read_pbm(page);
        EXPECT_EQ(got.height, expected[p].height) << page;
        EXPECT_TRUE(got.rows == expected[p].rows) << page << ": the pixels differ";
    }
    EXPECT_FALSE(fs::exists(dir / ("fax0" + std::to_string(expected.size() + 1) + ".pbm")));
}

TEST(PaddedPages, EveryEncoderWithFillBits) {
    if (!have({"gs", "pbmtog3", "tiffcp", "fax2tiff"})) GTEST_SKIP() << "gs, netpbm, libtiff-tools or texlive-base is missing";
    TempDir dir;
    const std::vector<Bitmap> pages = reference(dir.path());
    ASSERT_EQ(pages.size(), static_cast<std::size_t>(kPages));

    for (const char* align : {"-align8", "-align16"}) {
        SCOPED_TRACE(align);
        Bytes file;
        for (int p = 1; p <= kPages; ++p) {
            ASSERT_EQ(kt_test::run_shell(dir.path(), std::string("pbmtog3 -reversebits ") + align + " ref" +
                                                         std::to_string(p) + ".pbm > page.g3")
                          .status,
                      0);
            const Bytes page = kt_test::read_bytes(dir / "page.g3");
            file.insert(file.end(), page.begin(), page.end());
        }
        kt_test::write_bytes(dir / "a.g3", file);
        expect_pages(dir.path(), {"-s=0", "a.g3"}, pages);
    }

    ASSERT_EQ(kt_test::run_shell(dir.path(), ghostscript("tiffg4", "src.tif")).status, 0);
    ASSERT_EQ(kt_test::run_shell(dir.path(), ghostscript("faxg3", "raw%d.g3")).status, 0);
    const struct {
        const char* what;
        std::string command;  // makes a.tif
        bool two_d;
    } makers[] = {
        {"tiffcp g3:1d:fill", "tiffcp -c g3:1d:fill -f lsb2msb -r 100000 src.tif a.tif", false},
        {"tiffcp g3:2d:fill", "tiffcp -c g3:2d:fill -f lsb2msb -r 100000 src.tif a.tif", true},
        {"fax2tiff, one-dimensional", "fax2tiff -5 -o a.tif raw1.g3 raw2.g3", false},
        {"fax2tiff, two-dimensional", "fax2tiff -6 -o a.tif raw1.g3 raw2.g3", true},
    };
    for (const auto& m : makers) {
        SCOPED_TRACE(m.what);
        ASSERT_EQ(kt_test::run_shell(dir.path(), m.command).status, 0);
        // fax2tiff makes one page of each raw file.
        expect_pages(dir.path(), {"a.tif"}, pages);
        const std::vector<Bytes> raw = raw_pages(dir / "a.tif");
        ASSERT_EQ(raw.size(), pages.size());
        for (bool aligned : {false, true}) {
            SCOPED_TRACE(aligned ? "an RTC with fill bits" : "an RTC without fill bits");
            Bytes file;
            for (const Bytes& page : raw) {
                file.insert(file.end(), page.begin(), page.end());
                const Bytes end = rtc(m.two_d, aligned);
                file.insert(file.end(), end.begin(), end.end());
            }
            kt_test::write_bytes(dir / "a.g3", file);
            std::vector<std::string> args = {"-s=0", "a.g3"};
            if (m.two_d) args.insert(args.begin(), "-2");
            expect_pages(dir.path(), args, pages);
        }
    }
}

// The bits of one-dimensional fax data without fill bits (least significant
// bit first) with its EOLs taken out: the last eleven 0 bits of every run of
// eleven or more and the 1 after them (the 0 bits before them end the code
// before; no code holds eleven 0 bits in a row).
Bytes without_eols(const Bytes& data) {
    std::string bits;
    for (std::uint8_t b : data)
        for (int i = 0; i < 8; ++i) bits += ((b >> i) & 1) != 0 ? '1' : '0';
    std::string kept;
    std::size_t zeros = 0;
    for (char c : bits) {
        if (c == '0') {
            ++zeros;
            continue;
        }
        if (zeros < 11) {
            kept.append(zeros, '0').push_back('1');
        } else {
            kept.append(zeros - 11, '0');
        }
        zeros = 0;
    }
    return pack_bits(kept);
}

TEST(PagesWithoutEols, LinesBackToBack) {
    if (!have({"gs", "tiffcp"})) GTEST_SKIP() << "gs, libtiff-tools or texlive-base is missing";
    TempDir dir;
    const std::vector<Bitmap> pages = reference(dir.path());
    ASSERT_EQ(kt_test::run_shell(dir.path(), ghostscript("tiffg4", "src.tif")).status, 0);
    ASSERT_EQ(kt_test::run_shell(dir.path(), "tiffcp -c g3:1d -f lsb2msb -r 100000 src.tif a.tif").status, 0);
    const std::vector<Bytes> raw = raw_pages(dir / "a.tif");
    ASSERT_EQ(raw.size(), pages.size());
    for (std::size_t p = 0; p < raw.size(); ++p) {
        SCOPED_TRACE(p + 1);
        EXPECT_TRUE(brenna::begins_with_eol(raw[p].data(), raw[p].size()));
        const Bytes data = without_eols(raw[p]);
        EXPECT_LT(data.size() + 2000, raw[p].size());
        EXPECT_FALSE(brenna::begins_with_eol(data.data(), data.size()));
        brenna::BufferSource source(data.data(), data.size());
        brenna::DecoderState state;
        ASSERT_TRUE(brenna::decoder_open(state, source, {brenna::Coding::t4_no_eol, false}));
        Bytes row(brenna::kRowBufferSize);
        int right = 0;
        for (int y = 0; y < pages[p].height; ++y) {
            const brenna::LineResult r = brenna::decode_line(state, row.data(), kWidth);
            ASSERT_EQ(r, (brenna::LineResult{brenna::LineStatus::line, kWidth})) << "row " << y;
            if (Bytes(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(kRowBytes)) == pages[p].row(y)) ++right;
        }
        EXPECT_EQ(right, pages[p].height);
        EXPECT_EQ(brenna::decode_line(state, row.data(), kWidth).status, brenna::LineStatus::end_of_data);
    }
}

// The repair of a receiver: each damaged line keeps what was decoded before
// the fault and takes the rest from the row above (white on the first row);
// decoding goes on after the next EOL, against the repaired row. T.6 has no
// EOLs: the rows after a fault repeat the last one up to the page's height.
// The page ends at its RTC (EOFB), or where the data ends.
std::vector<Bytes> repaired_rows(const Bytes& data, brenna::Coding coding, int height) {
    brenna::BufferSource source(data.data(), data.size());
    brenna::DecoderState state;
    EXPECT_TRUE(brenna::decoder_open(state, source, {coding, false}));
    std::vector<Bytes> rows;
    Bytes row(brenna::kRowBufferSize);
    int eol_run = 0;
    const std::size_t most = data.size() * 8 + 16;
    for (std::size_t calls = 0; calls < most && static_cast<int>(rows.size()) < 32767; ++calls) {
        const brenna::LineResult r = brenna::decode_line(state, row.data(), kWidth);
        if (r.is_line() && r.pixels == 0) {
            // Six EOLs in a row end the page, as the page driver counts them.
            eol_run = eol_run == 0 ? 1 : eol_run + 1 + brenna::count_eols(state);
            if (eol_run >= 5) break;
            continue;
        }
        eol_run = 0;
        if (r.status == brenna::LineStatus::page_end || r.status == brenna::LineStatus::end_of_data ||
            r.status == brenna::LineStatus::out_of_window)
            break;
        const std::uint8_t* above = rows.empty() ? nullptr : rows.back().data();
        const bool whole = r.is_line() && r.pixels == kWidth;
        if (!whole) brenna::repair_row(row.data(), above, r.pixels, kWidth);
        rows.emplace_back(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(kRowBytes));
        if (whole) continue;
        if (r.is_line()) {
            // A line of another size: in step, the repaired row is the reference.
            brenna::set_reference_row(state, rows.back().data(), kWidth);
            continue;
        }
        if (coding == brenna::Coding::t6) {
            while (static_cast<int>(rows.size()) < height) rows.push_back(rows.back());
            break;
        }
        if (!brenna::resync(state, kWidth)) break;
        brenna::set_reference_row(state, rows.back().data(), kWidth);
    }
    return rows;
}

int rows_right(const std::vector<Bytes>& rows, const Bitmap& ref) {
    int right = 0;
    for (int y = 0; y < ref.height && y < static_cast<int>(rows.size()); ++y)
        if (rows[static_cast<std::size_t>(y)] == ref.row(y)) ++right;
    return right;
}

std::vector<Bytes> rows_of(const Bitmap& b) {
    std::vector<Bytes> rows;
    if (b.width != kWidth) return rows;
    for (int y = 0; y < b.height; ++y) rows.push_back(b.row(y));
    return rows;
}

// Damage: k bits flipped at random places, or 50 bytes cut from the middle.
Bytes damaged(const Bytes& page, int flips, std::mt19937& random) {
    Bytes d = page;
    if (flips == 0) {
        const std::size_t at = d.size() / 2;
        d.erase(d.begin() + static_cast<std::ptrdiff_t>(at), d.begin() + static_cast<std::ptrdiff_t>(at + 50));
        return d;
    }
    std::uniform_int_distribution<std::size_t> bit(0, d.size() * 8 - 1);
    for (int k = 0; k < flips; ++k) {
        const std::size_t b = bit(random);
        d[b / 8] ^= static_cast<std::uint8_t>(1u << (b % 8));
    }
    return d;
}

TEST(DamagedPages, RepairGetsAsManyRowsRightAsThePeers) {
    if (!have({"gs", "g3topbm", "fax2tiff", "tifftopnm"})) GTEST_SKIP() << "gs, netpbm, libtiff-tools or texlive-base is missing";
    TempDir dir;
    const std::vector<Bitmap> pages = reference(dir.path());
    const struct {
        const char* name;
        const char* device;
        brenna::Coding coding;
        const char* fax2tiff_option;
        bool must_match;  // T.6: measured, not compared
    } kinds[] = {
        {"1-D", "faxg3", brenna::Coding::t4_one_d, "-1", true},
        {"2-D", "faxg32d", brenna::Coding::t4_two_d, "-2", true},
        {"T.6", "faxg4", brenna::Coding::t6, "-4", false},
    };
    constexpr int kRounds = 3;
    for (const auto& kind : kinds) {
        ASSERT_EQ(kt_test::run_shell(dir.path(), ghostscript(kind.device, "raw%d")).status, 0);
        for (int flips : {1, 10, 100, 0}) {
            const std::string level = flips == 0 ? "50 bytes cut" : std::to_string(flips) + " bits flipped";
            SCOPED_TRACE(std::string(kind.name) + ", " + level);
            std::mt19937 random(static_cast<unsigned>(flips * 7 + 1));
            long ours = 0, g3topbm = 0, fax2tiff = 0, total = 0;
            for (int round = 0; round < (flips == 0 ? 1 : kRounds); ++round) {
                for (int p = 0; p < kPages; ++p) {
                    const Bytes page = kt_test::read_bytes(dir / ("raw" + std::to_string(p + 1)));
                    const Bytes d = damaged(page, flips, random);
                    kt_test::write_bytes(dir / "d.g3", d);
                    Bytes with_end = d;
                    const Bytes end = kind.coding == brenna::Coding::t6 ? pack_bits("000000000001000000000001")
                                                                          : rtc(kind.coding == brenna::Coding::t4_two_d, false);
                    with_end.insert(with_end.end(), end.begin(), end.end());
                    const Bitmap& ref = pages[static_cast<std::size_t>(p)];
                    total += ref.height;
                    ours += rows_right(repaired_rows(with_end, kind.coding, ref.height), ref);
                    if (kind.coding == brenna::Coding::t4_one_d) {
                        kt_test::run_shell(dir.path(), "g3topbm -reversebits d.g3 > g.pbm 2>/dev/null");
                        g3topbm += rows_right(rows_of(read_pbm(dir / "g.pbm")), ref);
                    }
                    kt_test::run_shell(dir.path(),
                                       std::string("rm -f f.tif f.pbm; fax2tiff -L ") + kind.fax2tiff_option +
                                           " -o f.tif d.g3 >/dev/null 2>&1; tifftopnm f.tif > f.pbm 2>/dev/null");
                    fax2tiff += rows_right(rows_of(read_pbm(dir / "f.pbm")), ref);
                }
            }
            const double share = static_cast<double>(ours) / static_cast<double>(total);
            const double best = static_cast<double>(std::max(g3topbm, fax2tiff)) / static_cast<double>(total);
            std::printf("%s, %s: rows right: repair %.4f, g3topbm %.4f, fax2tiff | tifftopnm %.4f\n", kind.name,
                        level.c_str(), share, static_cast<double>(g3topbm) / static_cast<double>(total),
                        static_cast<double>(fax2tiff) / static_cast<double>(total));
            if (kind.must_match) {
                EXPECT_GE(share, best);
            }
        }
    }
}

// TIFF G4 pages damaged in their strips, repaired by brenna -r (the rows
// after a fault repeat the last one up to the image's height), against
// tifftopnm on the same file: measured and printed, not compared (T.6 has no
// EOLs to go back into step at).
TEST(DamagedPages, TiffG4IsMeasured) {
    if (!have({"gs", "tifftopnm"})) GTEST_SKIP() << "gs, netpbm or texlive-base is missing";
    TempDir dir;
    const std::vector<Bitmap> pages = reference(dir.path());
    for (int p = 1; p <= kPages; ++p) {
        const std::string one = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffg4 -dAdjustWidth=0 -g1728x2156 -r204x196 "
                                "-dFirstPage=" + std::to_string(p) + " -dLastPage=" + std::to_string(p) +
                                " -sOutputFile=page" + std::to_string(p) + ".tif " + kDocument;
        ASSERT_EQ(kt_test::run_shell(dir.path(), one).status, 0);
    }
    for (int flips : {1, 10, 100, 0}) {
        const std::string level = flips == 0 ? "50 bytes cut" : std::to_string(flips) + " bits flipped";
        SCOPED_TRACE(level);
        std::mt19937 random(static_cast<unsigned>(flips * 11 + 3));
        long ours = 0, peer = 0, total = 0;
        for (int p = 0; p < kPages; ++p) {
            const fs::path clean = dir / ("page" + std::to_string(p + 1) + ".tif");
            TIFF* tif = TIFFOpen(clean.c_str(), "r");
            ASSERT_NE(tif, nullptr);
            std::uint64_t* offsets = nullptr;
            std::uint64_t* counts = nullptr;
            ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) &&
                        TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts));
            const auto offset = static_cast<std::size_t>(offsets[0]);
            const auto count = static_cast<std::size_t>(counts[0]);
            TIFFClose(tif);
            Bytes file = kt_test::read_bytes(clean);
            ASSERT_LE(offset + count, file.size());
            // The strip damaged in place; a cut is made up with zeros at the
            // strip's end, so that the file's directory stays where it is.
            const Bytes strip(file.begin() + static_cast<std::ptrdiff_t>(offset),
                              file.begin() + static_cast<std::ptrdiff_t>(offset + count));
            Bytes d = damaged(strip, flips, random);
            d.resize(count, 0);
            std::copy(d.begin(), d.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
            kt_test::write_bytes(dir / "d.tif", file);
            const Bitmap& ref = pages[static_cast<std::size_t>(p)];
            total += ref.height;
            kt_test::run_shell(dir.path(), "rm -f fax01.pbm t.pbm; " + kt_test::program_path("brenna") +
                                               " -r d.tif >/dev/null 2>&1; tifftopnm d.tif > t.pbm 2>/dev/null");
            const Bitmap got = read_pbm(dir / "fax01.pbm");
            EXPECT_EQ(got.height, ref.height);
            ours += rows_right(rows_of(got), ref);
            peer += rows_right(rows_of(read_pbm(dir / "t.pbm")), ref);
        }
        std::printf("TIFF G4, %s: rows right: brenna -r %.4f, tifftopnm %.4f\n", level.c_str(),
                    static_cast<double>(ours) / static_cast<double>(total),
                    static_cast<double>(peer) / static_cast<double>(total));
    }
}

}  // namespace
