// parcet's part reader on any text, taken as an inline part, as a file part
// and as the batch file searched for earlier blocks. No line or piece may
// keep a line end, and a piece that the checks let through must not be able
// to redirect when the batch file runs.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "batchfile/format.h"
#include "part_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Cut to fit a DOS batch line: every piece that fits is within its room.
    std::vector<std::string> fitted;
    const std::size_t room = batchfile::echo_piece_room("tmp$$.ps");
    (void)parcet::cut_pieces(text, room, fitted);
    for (const std::string& piece : fitted) {
        if (batchfile::doubled_length(piece) > room) std::abort();
        if (piece.find_first_of("\r\n") != std::string::npos) std::abort();
    }
    for (const std::string& piece : parcet::cut_pieces(text)) {
        if (piece.find('\n') != std::string::npos) std::abort();
        if (parcet::check_piece(piece) == parcet::Carry::ok) {
            if (piece.find_first_of("<>|") != std::string::npos) std::abort();
            const std::string line = batchfile::echo_line(piece, true, "tmp$$.ps");
            if (line.find('\n') != std::string::npos) std::abort();
        }
    }

    std::vector<std::string> stored;
    std::string name;
    for (const std::string_view line : parcet::split_lines(text)) {
        if (line.find_first_of("\r\n") != std::string_view::npos) std::abort();
        if (parcet::check_piece(line) == parcet::Carry::ok && stored.size() < parcet::kMaxEchoLines)
            stored.push_back(batchfile::echo_line(line, stored.empty(), "tmp$.ps"));
        std::string found;
        if (parcet::run_line_name(line, found)) name = found;
        (void)parcet::fits_batch_line(line);
    }
    const parcet::BlockSearch search = parcet::search_blocks(text, name, stored);
    if (search.differing < 0) std::abort();
    for (std::size_t i = 0; i < text.size() && i < 64; ++i) (void)parcet::check_part_file_name(text.substr(0, i));
    return 0;
}
