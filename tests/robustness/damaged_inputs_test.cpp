// Every program run on damaged inputs (the fuzz seeds cut short and with
// bytes spoilt, and the regression cases) ends by itself, without a signal,
// and with one of the statuses it gives for bad data: 0 or 1.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bytes.h"
#include "cli.h"

namespace {

using kt_test::Bytes;
using kt_test::TempDir;
namespace fs = std::filesystem;

// The named seeds and the regression cases of one fuzz target (not the
// inputs the fuzzer found, named by their hash), each also cut to a third
// and to two thirds, and with every seventh byte inverted.
std::vector<Bytes> damaged(const std::string& program, const std::string& target, std::size_t skip = 0) {
    std::vector<Bytes> inputs;
    for (const char* kind : {"corpus", "regressions"}) {
        const fs::path folder = kt_test::source_dir() / "fuzz" / program / kind / target;
        if (!fs::is_directory(folder)) continue;
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.is_regular_file() && e.path().filename().string().size() != 40) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files) {
            Bytes b = kt_test::read_bytes(f);
            b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(skip, b.size())));
            inputs.push_back(b);
            inputs.emplace_back(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(b.size() / 3));
            inputs.emplace_back(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(b.size() * 2 / 3));
            for (std::size_t i = 0; i < b.size(); i += 7) b[i] = static_cast<std::uint8_t>(~b[i]);
            inputs.push_back(b);
        }
    }
    EXPECT_FALSE(inputs.empty()) << "no seeds for " << target;
    return inputs;
}

struct Road {
    const char* what;
    const char* program;
    std::vector<Bytes> inputs;
    std::string input_name;          // the damaged input is written under this name
    std::vector<std::string> args;
    kt_test::RunOptions options{};   // cwd is set to the case's folder
    std::function<void(const fs::path&)> setup{};  // other files the road needs
};

void run_roads(const std::vector<Road>& roads) {
    for (const Road& road : roads) {
        SCOPED_TRACE(std::string(road.program) + ": " + road.what);
        for (std::size_t n = 0; n < road.inputs.size(); ++n) {
            SCOPED_TRACE("input " + std::to_string(n));
            TempDir dir;
            kt_test::write_bytes(dir / road.input_name, road.inputs[n]);
            if (road.setup) road.setup(dir.path());
            kt_test::RunOptions options = road.options;
            options.cwd = dir.path();
            options.timeout_seconds = 30;
            const kt_test::RunResult r = kt_test::run_program(kt_test::program_path(road.program), road.args, options);
            EXPECT_FALSE(r.timed_out);
            EXPECT_EQ(r.signal, 0);
            EXPECT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.out << r.err;
        }
    }
}

void write_glyphs(const fs::path& dir) { kt_test::write_bytes(dir / "orig", Bytes(32 * 16, 0x5A)); }

TEST(DamagedInputs, EndWithTheirStatuses) {
    kt_test::RunOptions with_font;
    with_font.env["ROMDUMP_FONT"] = "font";
    kt_test::RunOptions with_page;
    with_page.env["page"] = "3";
    const std::vector<std::string> gs = {"-q", "-sOutputFile=a.pbm", "-g10x10"};
    auto parcet_args = [&gs](const char* part) {
        std::vector<std::string> a = gs;
        a.push_back(part);
        return a;
    };
    run_roads({
        {"recovery", "sorbel", damaged("sorbel", "fuzz_sorbel_recover"), "in.pk", {"in.pk", "out", "r"}},
        {"making, huge format", "sorbel", damaged("sorbel", "fuzz_sorbel_recover"), "in", {"in", "out.pk", "16", "16", "+-7800", "H"}},
        {"BDF font", "romdump", damaged("romdump", "fuzz_romdump_bdf"), "font", {}, with_font},
        {"PCF font", "romdump", damaged("romdump", "fuzz_romdump_pcf"), "font", {}, with_font},
        {"data file", "ardith", damaged("ardith", "fuzz_ardith_mapping"), "data", {"orig", "font", "16", "-m", "-fdata"},
         {}, write_glyphs},
        {"PK file", "wendal", damaged("wendal", "fuzz_wendal_pk"), "in.pk", {"in.pk"}},
        {"description", "quenby", damaged("quenby", "fuzz_quenby_translate"), "in.src", {"in.src"}},
        {"configuration file", "quenby", damaged("quenby", "fuzz_quenby_list"), "in.cfg", {"-r", "in.cfg"}},
        {"fax file, -i", "brenna", damaged("brenna", "fuzz_brenna_g3", 2), "in.g3", {"-s=0", "-i", "in.g3"}},
        {"fax file, -g -w, asking", "brenna", damaged("brenna", "fuzz_brenna_g3", 2), "in.g3", {"-g", "-w", "in.g3"}},
        {"batch file", "talmer", damaged("talmer", "fuzz_talmer_batch"), "gs_exec.bat", {}},
        {"batch file, -n -p3", "talmer", damaged("talmer", "fuzz_talmer_batch"), "gs_exec.bat", {"-n", "-p3"}},
        {"inline part", "parcet", damaged("parcet", "fuzz_parcet_part"), "tmp$$.ps", parcet_args("tmp$$.ps"), with_page},
        {"file part", "parcet", damaged("parcet", "fuzz_parcet_part"), "tmp$.ps", parcet_args("tmp$.ps"), with_page},
    });
}

}  // namespace
