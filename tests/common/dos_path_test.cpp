// Splitting and joining path names by DOS rules.
#include <gtest/gtest.h>

#include "common/dos_path.h"

namespace {

// Joined in order, the four expected fields give the path back, apart from leading blanks, which
// are dropped; no separator, colon or dot is lost.
struct SplitCase {
    const char* what;
    const char* path;
    const char* drive;
    const char* directory;
    const char* name;
    const char* extension;
};

TEST(DosPath, Split) {
    const SplitCase cases[] = {
        {"name alone", "x.pk", "", "", "x", ".pk"},
        {"drive and backslashes", "c:\\fonts\\x.pk", "c:", "\\fonts\\", "x", ".pk"},
        {"slashes", "fonts/dpi600/cmr10.pk", "", "fonts/dpi600/", "cmr10", ".pk"},
        {"both separators, the last one counts", "a\\b/c\\d.e", "", "a\\b/c\\", "d", ".e"},
        {"drive without directory", "C:x.pk", "C:", "", "x", ".pk"},
        {"leading blanks dropped", "   x.pk", "", "", "x", ".pk"},
        {"the last dot begins the extension", "cmr10.600.pk", "", "", "cmr10.600", ".pk"},
        {"a dot in a directory is no extension", "a.b/c", "", "a.b/", "c", ""},
        {"no extension", "/usr/x", "", "/usr/", "x", ""},
        {"a bare dot", "x.", "", "", "x", "."},
        {"a name that is all extension", ".pk", "", "", "", ".pk"},
        {"dot directories have no extension", "a/..", "", "a/", "..", ""},
        {"a colon later is part of the name", "ab:c.pk", "", "", "ab:c", ".pk"},
        {"no letter before the colon: no drive", "1:x", "", "", "1:x", ""},
        {"nothing", "", "", "", "", ""},
        {"directory only", "fonts/", "", "fonts/", "", ""},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.what);
        const common::DosPath p = common::split_dos_path(c.path);
        // The drive keeps its colon, the directory its last separator and the extension its dot,
        // so a field that is absent is simply empty.
        EXPECT_EQ(p.drive, c.drive);
        EXPECT_EQ(p.directory, c.directory);
        EXPECT_EQ(p.name, c.name);
        EXPECT_EQ(p.extension, c.extension);
    }
}

TEST(DosPath, LimitsCutEveryFieldToItsFirstCharacters) {
    // The directory is 70 letters plus the slash, 71 characters. The cut to 65 takes the slash as
    // well, the name goes from 10 to 8, and the extension to 4 with its dot counted.
    common::DosPath p = common::split_dos_path("c:" + std::string(70, 'd') + "/abcdefghij.pkfont");
    p = common::limit_dos_path(p);
    EXPECT_EQ(p.drive, "c:");
    EXPECT_EQ(p.directory, std::string(65, 'd'));
    EXPECT_EQ(p.name, "abcdefgh");
    EXPECT_EQ(p.extension, ".pkf");
    // A directory cut before its separator is joined with a backslash.
    EXPECT_EQ(common::merge_dos_path(p), "c:" + std::string(65, 'd') + "\\abcdefgh.pkf");

    // A name of 8 and an extension of 4 lie exactly on the limits and must pass unchanged.
    const common::DosPath fits = common::limit_dos_path(common::split_dos_path("x/12345678.abc"));
    EXPECT_EQ(common::merge_dos_path(fits), "x/12345678.abc");
}

TEST(DosPath, MergeKeepsTheSeparatorsGiven) {
    // Each directory here is empty or already ends in a separator, so merging must add none and
    // must not turn a slash into a backslash.
    for (const char* path : {"\\fonts\\x.pk", "fonts/x.pk", "x.pk", "c:\\x", "/", "a\\b/c.d"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(common::merge_dos_path(common::split_dos_path(path)), path);
    }
    // This directory has no separator at its end, so the join supplies a backslash.
    EXPECT_EQ(common::merge_dos_path({"", "fonts", "x", ".pk"}), "fonts\\x.pk");
}

}  // namespace
