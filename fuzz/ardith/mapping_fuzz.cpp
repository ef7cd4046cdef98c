// ardith's data file, line by line: the mapping line parser and the progress
// line it leads to. A line taken as a mapping line must name codes of the grid.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ardith.h"
#include "fontfile/jis.h"
#include "mapping_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        const ardith::MappingLine m = ardith::parse_mapping_line(line);
        if (m.kind == ardith::LineKind::mapping) {
            if (!fontfile::is_valid_jis(m.first_code) || !fontfile::is_valid_jis(m.last_code)) std::abort();
            const std::string progress =
                ardith::progress_line(m.glyph, std::int32_t{m.glyph} * 16384 - 32768, m.first_code, m.last_code);
            if (progress.empty() || progress.back() != '\n') std::abort();
        }
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return 0;
}
