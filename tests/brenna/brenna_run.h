// What brenna's command-line tests share: a run of the built program in a
// folder, the lines its runs print, and the real document the peers fax,
// with the ends of its raw pages.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "bytes.h"
#include "cli.h"

namespace brenna_test {

// The banner every run begins with on standard output.
inline const std::string kBanner =
    "\n"
    "FAX data to raw PBM/monochrome GIF file Converter  Ver.1.2\n"
    "                       brenna for POSIX systems, after the DOS program of Sep. 1993\n";
// Standard output of a run whose options were read, before its first page.
inline const std::string kStart = kBanner + "\n";

// The line that tells of a page file made.
inline std::string create_line(const std::string& name, int width, int rows) {
    return "Create " + name + " (" + std::to_string(width) + " x " + std::to_string(rows) + ")\n";
}

// Runs the built brenna with `args` in the folder `dir`.
inline kt_test::RunResult brenna(const std::filesystem::path& dir, const std::vector<std::string>& args,
                                 int timeout_seconds = 60) {
    return kt_test::run_in(dir, kt_test::program_path("brenna"), args, timeout_seconds);
}

// One of the manuals of texlive-base: pages with text, rules and a title,
// which Ghostscript renders and faxes.
inline constexpr const char* kDocument = "/usr/share/doc/texlive-doc/bibtex/base/btxdoc.pdf";

// The command that has Ghostscript's `device` render or fax the manual's
// first `pages` pages into `output` (a name with %d makes a file a page),
// given the device's `args`.
inline std::string ghostscript_pages(const std::string& device, const std::string& args, int pages,
                                     const std::string& output) {
    return "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=" + device + " " + args + " -dFirstPage=1 -dLastPage=" +
           std::to_string(pages) + " -sOutputFile=" + output + " " + kDocument;
}

// True when every named program is on PATH and the manual is installed.
inline bool have_document_and(std::initializer_list<const char*> tools) {
    return kt_test::have_programs(tools) && std::filesystem::exists(kDocument);
}

// The end of a page of raw data, which Ghostscript's fax devices leave off,
// to append after its last byte: six EOLs ("1d"), six EOLs tagged 1 ("2d")
// or the EOFB ("t6"), then 0 bits to a byte boundary; the bits least
// significant first, or most significant first.
inline kt_test::Bytes raw_page_end(const std::string& kind, bool msb_first = false) {
    std::string bits;
    if (kind == "1d")
        for (int i = 0; i < 6; ++i) bits += "000000000001";
    if (kind == "2d")
        for (int i = 0; i < 6; ++i) bits += "0000000000011";
    if (kind == "t6") bits = "000000000001000000000001";
    bits.append((8 - bits.size() % 8) % 8, '0');
    kt_test::Bytes out;
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        unsigned v = 0;
        for (unsigned k = 0; k < 8; ++k)
            if (bits[i + k] == '1') v |= msb_first ? 0x80u >> k : 1u << k;
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

}  // namespace brenna_test
