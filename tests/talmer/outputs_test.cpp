// The files that parcet and talmer write, where they replace or extend a
// user's file: the mode of the file stays as it was (a 0600 file stays
// private), and a writable file in a folder the user cannot write is written
// in place, as DOS wrote it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "bytes.h"
#include "cli.h"

namespace {

namespace fs = std::filesystem;
using kt_test::dos;
using kt_test::TempDir;

const std::string kBlock =
    dos({"REM Page: 1", "REM tmp$$.ps", "echo a > tmp$$.ps", "gs -q -sOUTPUTFILE=a.pbm -g5x5 tmp$$.ps", ""});

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// The outputs, made beforehand with `mode`: gs_exec.bat that parcet
// appends to, talmer's merged PostScript file (appended to) and merged batch
// file (written anew).
void make_outputs(const fs::path& dir, mode_t mode) {
    kt_test::write_text(dir / "tmp$$.ps", "b\n");
    kt_test::write_text(dir / "gs_exec.bat", kBlock);
    kt_test::write_text(dir / "pall$$.ps", "");
    kt_test::write_text(dir / "gs_all.bat", "old\r\n");
    for (const char* name : {"tmp$$.ps", "gs_exec.bat", "pall$$.ps", "gs_all.bat"}) chmod((dir / name).c_str(), mode);
}

// Runs parcet and then talmer in `dir`, through `prefix` (a command that
// runs them as another user) where one is given.
void run_both(const fs::path& dir, const std::vector<std::string>& prefix, const fs::path& bin) {
    kt_test::RunOptions options;
    options.cwd = dir;
    options.env["page"] = "2";
    auto run = [&](const std::string& program, std::vector<std::string> args) {
        args.insert(args.begin(), (bin / program).string());
        args.insert(args.begin(), prefix.begin(), prefix.end());
        const std::string command = args.front();
        args.erase(args.begin());
        return kt_test::run_program(command, args, options);
    };
    const kt_test::RunResult parcet = run("parcet", {"-q", "-sOUTPUTFILE=b.pbm", "-g5x5", "tmp$$.ps"});
    EXPECT_EQ(parcet.status, 0) << parcet.err;
    const kt_test::RunResult talmer = run("talmer", {});
    EXPECT_EQ(talmer.status, 0) << talmer.err;
    EXPECT_EQ(kt_test::read_text(dir / "gs_exec.bat"),
              kBlock + dos({"REM Page: 2", "REM tmp$$.ps", "echo b > tmp$$.ps", "gs -q -sOUTPUTFILE=b.pbm -g5x5 tmp$$.ps", ""}));
    EXPECT_EQ(kt_test::read_text(dir / "gs_all.bat"), "gs -q -- pall$$.ps\r\n");
    EXPECT_NE(kt_test::read_text(dir / "pall$$.ps").find("[5 5] (b.pbm) SetDeviceForTavrel"), std::string::npos);
}

TEST(BatchOutputs, PrivateFilesStayPrivate) {
    TempDir dir;
    make_outputs(dir.path(), 0600);
    run_both(dir.path(), {}, fs::path(kt_test::program_path("parcet")).parent_path());
    for (const char* name : {"gs_exec.bat", "pall$$.ps", "gs_all.bat"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(mode_of(dir / name), 0600u);
    }
    // Nothing is left beside them.
    EXPECT_EQ(kt_test::list_folder(dir.path()), "gs_all.bat gs_exec.bat pall$$.ps tmp$$.ps");
}

// As an ordinary user (root runs the programs as nobody): the folder takes
// no new file, its files take writes from anyone.
TEST(BatchOutputs, WritableFilesInAFolderTheUserCannotWrite) {
    std::vector<std::string> prefix;
    if (geteuid() == 0) {
        const std::string setpriv = kt_test::find_on_path("setpriv");
        if (setpriv.empty()) GTEST_SKIP() << "no setpriv to run as an ordinary user";
        prefix = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    TempDir top;
    chmod(top.path().c_str(), 0755);
    // The programs where an ordinary user can run them.
    const fs::path bin = top / "bin";
    fs::create_directory(bin);
    for (const char* program : {"parcet", "talmer"}) {
        fs::copy_file(kt_test::program_path(program), bin / program);
        chmod((bin / program).c_str(), 0755);
    }
    const fs::path dir = top / "work";
    fs::create_directory(dir);
    make_outputs(dir, 0666);
    chmod(dir.c_str(), 0555);
    if (prefix.empty() && access(dir.c_str(), W_OK) == 0) {
        chmod(dir.c_str(), 0755);
        GTEST_SKIP() << "this user can write any folder";
    }
    run_both(dir, prefix, bin);
    chmod(dir.c_str(), 0755);
    EXPECT_EQ(kt_test::list_folder(dir), "gs_all.bat gs_exec.bat pall$$.ps tmp$$.ps");
}

}  // namespace
