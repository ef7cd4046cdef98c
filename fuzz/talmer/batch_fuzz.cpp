// talmer's batch reader on any text: the blocks, their page lines, echo
// lines and gs lines, the output file patterns, and the output files named
// in a merged PostScript file. The reader must end, block after block.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "batch_reader.h"
#include "talmer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const std::vector<std::string> old_spellings{"-sOUTPUTFILE="};
    static const std::vector<std::string> current_spellings{"-sOUTPUTFILE=", "-sOutputFile="};

    talmer::BatchReader reader(text);
    talmer::Block block;
    std::size_t blocks = 0;
    for (;;) {
        const talmer::BatchReader::Status status = reader.next(block);
        if (status != talmer::BatchReader::Status::block) break;
        // Every block takes at least its page line, its header and its gs line.
        if (++blocks > size / 3 + 1) std::abort();
        for (const std::string& line : block.echo_lines) (void)talmer::echo_text(line);
        for (const auto* spellings : {&old_spellings, &current_spellings}) {
            talmer::GsLine gs;
            if (!talmer::parse_gs_line(block.gs_line, *spellings, gs)) continue;
            const std::string output = talmer::undouble_percent(gs.output_file);
            (void)talmer::output_file_pattern(output);
            (void)talmer::postscript_string(output);
        }
    }
    (void)talmer::device_output_files(text);
    (void)talmer::output_file_pattern(text);
    talmer::ScanItems items;
    (void)talmer::scan(text, "REM Page: %d", items);
    (void)talmer::scan(text, "%s %d %s", items);
    return 0;
}
