// talmer's reading of a batch file on any text: the blocks (read as a
// stream by the batch file library), their page lines, echo lines and gs
// lines, the output file patterns, and the files named in a merged
// PostScript file. The reader must end, block after block, and say where a
// wrong block goes wrong.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "batch_reader.h"
#include "batchfile/block_reader.h"
#include "batchfile/block_tail.h"
#include "batchfile/format.h"
#include "talmer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const std::vector<std::string> old_spellings{"-sOUTPUTFILE="};
    static const std::vector<std::string> current_spellings{"-sOUTPUTFILE=", "-sOutputFile="};

    std::FILE* in = size == 0 ? nullptr : fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (in != nullptr) {
        batchfile::BlockReader reader(in, 512);
        batchfile::BlockHead head;
        std::size_t blocks = 0;
        std::string line;
        for (;;) {
            const batchfile::BlockReader::Status status = reader.begin(head);
            if (status == batchfile::BlockReader::Status::incorrect) {
                const batchfile::Problem& problem = reader.problem();
                if (problem.line < 1 || batchfile::describe(problem).empty()) std::abort();
                break;
            }
            if (status != batchfile::BlockReader::Status::block) break;
            // Every block takes at least its page line, its header and its gs line.
            if (++blocks > size / 3 + 1) std::abort();
            batchfile::BlockReader::Line kind;
            while ((kind = reader.next(line)) == batchfile::BlockReader::Line::echo) {
                std::string run;
                (void)talmer::run_file_name(batchfile::echo_text(line), run);
            }
            if (kind != batchfile::BlockReader::Line::gs) break;
            for (const auto* spellings : {&old_spellings, &current_spellings}) {
                talmer::GsLine gs;
                if (talmer::read_gs_line(line, *spellings, gs) != talmer::GsProblem::none) continue;
                const std::string output = batchfile::undouble_percent(gs.output_file);
                (void)talmer::output_file_pattern(output);
                (void)talmer::postscript_string(output);
            }
        }
        std::fclose(in);
    }
    // Where the last whole block ends: within the file, before a torn tail,
    // and after a gs line (or where nothing but blanks comes before).
    const int fd = memfd_create("gs_exec.bat", 0);
    if (fd >= 0) {
        if (size == 0 || write(fd, data, size) == static_cast<ssize_t>(size)) {
            const batchfile::Tail tail = batchfile::check_tail(fd, static_cast<std::int64_t>(size));
            const auto end = static_cast<std::size_t>(tail.whole_end);
            if (end > size) std::abort();
            if (tail.kind == batchfile::Tail::Kind::torn && end >= size) std::abort();
            if (tail.kind == batchfile::Tail::Kind::not_a_block && tail.problem.line < 1) std::abort();
            // The last line before `end` that is not blank.
            std::string_view whole = text.substr(0, end);
            std::string_view last_line;
            while (!whole.empty()) {
                if (whole.back() == '\n') whole.remove_suffix(1);
                const std::size_t feed = whole.rfind('\n');
                const std::string_view line = feed == std::string_view::npos ? whole : whole.substr(feed + 1);
                whole = whole.substr(0, feed == std::string_view::npos ? 0 : feed + 1);
                if (line.find_first_not_of(" \t\n\v\f\r") != std::string_view::npos) {
                    last_line = line;
                    break;
                }
            }
            if (!last_line.empty() && !batchfile::begins_with(last_line, "gs ")) std::abort();
        }
        close(fd);
    }
    (void)talmer::device_output_files(text);
    (void)talmer::output_file_pattern(text);
    batchfile::ScanItems items;
    (void)batchfile::scan(text, "REM Page: %d", items);
    (void)batchfile::scan(text, "%s %d %s", items);
    return 0;
}
