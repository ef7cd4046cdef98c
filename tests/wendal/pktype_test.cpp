// TeX Live's PK fonts and PK files rebuilt from them, with pktype as the
// oracle of where every packet begins.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "cli.h"
#include "common/dos_path.h"
#include "pk_fixture.h"

namespace {

using namespace wendal_test;
using kt_test::TempDir;
namespace fs = std::filesystem;

bool have_pktype() { return !kt_test::find_on_path("pktype").empty(); }

struct Made {
    kt_test::RunResult run;
    // Stays empty when no file of that name was made, so a missing index shows up as a mismatch in
    // the caller's comparison.
    Bytes pkd;
};

// Runs wendal in `dir` on `pk_file` and reads the ".pkd" file it names.
Made run_wendal(const fs::path& dir, const std::string& pk_file, const std::string& pkd_name) {
    kt_test::RunOptions options;
    // The index goes to the current folder, not next to the PK file, so the run has to take place
    // where `pkd_name` is looked for.
    options.cwd = dir;
    Made made;
    made.run = kt_test::run_program(kt_test::program_path("wendal"), {pk_file}, options);
    if (fs::exists(dir / pkd_name)) made.pkd = kt_test::read_bytes(dir / pkd_name);
    return made;
}

// Checks wendal on a whole PK file against pktype's listing of it.
// `argument` names the file for wendal, run in `dir`; `path` for pktype.
// With `expected_packets`, pktype must have listed that many.
void check_against_pktype(const fs::path& dir, const std::string& argument, const std::string& path,
                          const std::string& recorded, const std::string& pkd_name,
                          std::optional<std::size_t> expected_packets) {
    const std::optional<Listing> listing = pktype_listing(path);
    ASSERT_TRUE(listing) << "pktype failed on " << path;
    ASSERT_FALSE(listing->packets.empty());
    if (expected_packets) {
        // Shows that pktype took the rebuilt file for what it was meant to be; two programs that
        // both lost a packet would otherwise agree.
        ASSERT_EQ(listing->packets.size(), *expected_packets);
    }
    const Made made = run_wendal(dir, argument, pkd_name);
    EXPECT_EQ(made.run.status, 0);
    EXPECT_EQ(made.run.out, expected_output(*listing, pkd_name, recorded));
    EXPECT_EQ(kt_test::to_hex(made.pkd), kt_test::to_hex(expected_pkd(*listing, recorded)));
    // 25 + n + 3m bytes.
    if (made.pkd.size() > 6) {
        // Bytes 3 to 6 hold the first and last code, two bytes each; no code exceeds 255, so the
        // low bytes at 4 and 6 are enough. The 25 are three bytes up to the comment's length, four
        // of codes, the 0 after the name, 16 of ds to vppp, and post. For font.pk with codes 0 to
        // 127 the size is 25 + 7 + 3 x 128 = 416.
        const std::size_t m = static_cast<std::size_t>(made.pkd[6] - made.pkd[4] + 1);
        EXPECT_EQ(made.pkd.size(), 25 + recorded.size() + 3 * m);
    }
}

TEST(WendalPktype, EveryTexLivePkFont) {
    if (!have_pktype()) GTEST_SKIP() << "pktype (texlive-binaries) is missing";
    const std::vector<std::string> fonts = texlive_pk_fonts();
    if (fonts.empty()) GTEST_SKIP() << "no PK fonts of TeX Live (texlive-base) here";
    for (const std::string& font : fonts) {
        SCOPED_TRACE(font);
        TempDir dir;
        // The name as given is recorded when it fits DOS's fields; a link of
        // a short name stands in for a path that would be cut.
        const common::DosPath split = common::split_dos_path(font);
        std::string argument = font;
        // A name over one of these limits would be recorded cut, while the check below expects the
        // recorded name to equal the argument. The extension's 4 include its dot.
        if (split.directory.size() > 65 || split.name.size() > 8 || split.extension.size() > 4) {
            argument = "font.pk";
            fs::create_symlink(font, dir / argument);
        }
        const std::string pkd_name = common::split_dos_path(argument).name + ".pkd";
        check_against_pktype(dir.path(), argument, font, argument, pkd_name, std::nullopt);

        // The time is taken from the font itself, so when wendal was given a link the index must
        // still carry the font's time and not the link's.
        struct stat pk {}, pkd {};
        ASSERT_EQ(stat(font.c_str(), &pk), 0);
        ASSERT_EQ(stat((dir / pkd_name).c_str(), &pkd), 0);
        EXPECT_EQ(pkd.st_mtim.tv_sec, pk.st_mtim.tv_sec);
        EXPECT_EQ(pkd.st_mtim.tv_nsec, pk.st_mtim.tv_nsec);
    }
}

// A real font to rebuild: cmr10 when it is there, else the first one found.
std::optional<Font> real_font() {
    // An empty result means either no font or one that take_apart could not split; the tests skip
    // in both cases.
    const std::vector<std::string> fonts = texlive_pk_fonts();
    for (const std::string& f : fonts)
        if (fs::path(f).filename() == "cmr10.pk") return take_apart(f);
    if (fonts.empty()) return std::nullopt;
    return take_apart(fonts.front());
}

// The bodies hold command bytes (F5 is post, F7 59 opens a preamble) and one is empty, to lead
// astray a reader that miscounts a special's length. With the tag "s" the group takes 10 + 9 + 4 +
// 14 + 5 + 1 = 43 bytes; a longer tag moves the packets after it further.
Bytes every_special(const std::string& tag) {
    Bytes b;
    append(b, xxx(1, tag + " xxx1 \xF5"));
    append(b, xxx(2, tag + " xxx2"));
    append(b, xxx(3, ""));
    append(b, xxx(4, tag + " xxx4 \xF7\x59"));
    append(b, yyy(0xF5F6F7F8));
    append(b, no_op());
    return b;
}

// The packets of `font` as `form` makes them, with `between` put before the
// first, between any two and after the last, then post.
Bytes rebuild(const Font& font, const std::function<Bytes(std::size_t, const Bytes&)>& form,
              const std::function<Bytes(std::size_t)>& between) {
    Bytes b = font.preamble;
    for (std::size_t k = 0; k < font.packets.size(); ++k) {
        append(b, between(k));
        append(b, form(k, font.packets[k]));
    }
    append(b, between(font.packets.size()));
    append(b, post());
    return b;
}

Bytes same(std::size_t, const Bytes& p) { return p; }
Bytes nothing(std::size_t) { return {}; }

bool is_short(const Bytes& p) { return (p[0] & 7) < 4; }

TEST(WendalPktype, RebuiltFontsAgreeWithPktype) {
    if (!have_pktype()) GTEST_SKIP() << "pktype (texlive-binaries) is missing";
    const std::optional<Font> font = real_font();
    if (!font) GTEST_SKIP() << "no PK fonts of TeX Live (texlive-base) here";
    const std::size_t n = font->packets.size();
    ASSERT_GT(n, 10u);
    // as_extended, as_long and with_code take a short packet, so a font with other forms could not
    // be rebuilt by them.
    for (const Bytes& p : font->packets) ASSERT_TRUE(is_short(p)) << "the rebuilds start from short packets";

    struct Rebuild {
        const char* what;
        Bytes pk;
        std::size_t packets;
    };
    // In the last row the table reaches to 255, the largest code that the index takes, and the
    // codes without a packet hold 0 0 0.
    const std::vector<Rebuild> rebuilds = {
        {"specials of every kind and no_op before, between and after",
         rebuild(*font, same, [](std::size_t k) { return every_special(std::to_string(k)); }), n},
        {"every packet in the long form", rebuild(*font, [](std::size_t, const Bytes& p) { return as_long(p); }, nothing),
         n},
        {"the three forms mixed, with specials",
         rebuild(*font,
                 [](std::size_t k, const Bytes& p) { return k % 3 == 0 ? p : k % 3 == 1 ? as_extended(p) : as_long(p); },
                 [](std::size_t k) { return k % 5 == 0 ? every_special("s") : Bytes{}; }),
         n},
        {"a duplicated character",
         [&] {
             // Nothing is put between the packets, and the last byte is post; taking it off lets
             // one more packet follow. The code of packet 5 then occurs twice, and the later
             // offset is the one expected.
             Bytes b = rebuild(*font, same, nothing);
             b.pop_back();  // post
             append(b, no_op());
             append(b, font->packets[5]);  // the same code again, later
             append(b, post());
             return b;
         }(),
         n + 1},
        {"code 255 accepted",
         rebuild(*font, [n](std::size_t k, const Bytes& p) { return k == n - 1 ? with_code(p, 255) : p; }, nothing),
         n},
    };
    for (const Rebuild& r : rebuilds) {
        SCOPED_TRACE(r.what);
        TempDir dir;
        kt_test::write_bytes(dir / "font.pk", r.pk);
        check_against_pktype(dir.path(), "font.pk", (dir / "font.pk").string(), "font.pk", "font.pkd", r.packets);
    }
}

TEST(WendalPktype, RebuiltFontsThatAreRefused) {
    if (!have_pktype()) GTEST_SKIP() << "pktype (texlive-binaries) is missing";
    const std::optional<Font> font = real_font();
    if (!font) GTEST_SKIP() << "no PK fonts of TeX Live (texlive-base) here";
    const std::size_t n = font->packets.size();

    // The first `count` codes in file order, each right-aligned in 8 columns, as wendal prints
    // them before it meets the fault.
    auto codes_of = [&](std::size_t count) {
        std::string out;
        char text[16];
        for (std::size_t k = 0; k < count; ++k) {
            std::snprintf(text, sizeof text, "%8d", static_cast<int>(font->listed[k].code));
            out += text;
        }
        return out;
    };
    const Bytes whole = rebuild(*font, same, nothing);
    // Half way into the last packet.
    const std::size_t cut_at = whole.size() - 1 - font->packets.back().size() / 2;

    struct Refused {
        const char* what;
        Bytes pk;
        std::string out;
        std::string err = {};
    };
    // Both cuts are measured from the end of `whole`, whose last byte is post. With a last packet
    // of 100 bytes, 1 + 50 bytes go, so its code is still read and printed before the body runs
    // out. Dropping post alone leaves every packet complete and gives a different message.
    const std::vector<Refused> cases = {
        {"code 256",
         rebuild(*font,
                 [](std::size_t k, const Bytes& p) {
                     // The three packets before this one are accepted, hence codes_of(3) in the
                     // expected output.
                     if (k != 3) return p;
                     Bytes b = as_long(p);
                     // In the long form byte 0 is the flag, 1 to 4 are the length and 5 to 8 the
                     // code, highest byte first.
                     b[5] = 0x00, b[6] = 0x00, b[7] = 0x01, b[8] = 0x00;  // cc = 256
                     return b;
                 },
                 nothing),
         codes_of(3) + "\nError: Large character code 256!\n"},
        {"no character at all",
         [&] {
             Bytes b = font->preamble;
             append(b, every_special("none"));
             append(b, post());
             return b;
         }(),
         "\nEroor: No character in font.pk"},
        {"cut inside the last packet", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut_at)),
         codes_of(n) + "Error: Reading PK file\n"},
        {"cut before post", Bytes(whole.begin(), whole.end() - 1),
         codes_of(n) + "\n", "wendal: cannot read font.pk: it ends before its postamble\n"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        kt_test::write_bytes(dir / "font.pk", c.pk);
        // The index of an earlier run stays as it was: a refused font gives none.
        const Bytes old_index = kt_test::hex("f7 3f 0d 00 41 00 5a");
        kt_test::write_bytes(dir / "font.pkd", old_index);
        const Made made = run_wendal(dir.path(), "font.pk", "font.pkd");
        EXPECT_EQ(made.run.out, c.out);
        EXPECT_EQ(made.run.err, c.err);
        EXPECT_EQ(made.run.status, 1);
        EXPECT_FALSE(made.run.timed_out);
        EXPECT_EQ(made.pkd, old_index);
        // No temporary file may stay behind either.
        EXPECT_EQ(kt_test::list_folder(dir.path()), "font.pk font.pkd");
    }
}

}  // namespace
