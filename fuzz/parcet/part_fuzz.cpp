// parcet's part reader on any text, taken as an inline part, as a file part
// and as the batch file searched for earlier blocks. No line or piece may
// keep a line end, a piece that the checks let through must not be able to
// redirect when the batch file runs, and the echo lines made a block at a
// time are those made a byte at a time.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "batchfile/format.h"
#include "part_reader.h"

namespace {

using Status = parcet::InlineLines::Status;

// The echo lines a byte at a time: PieceCutter and the checks of each piece.
Status byte_by_byte(std::string_view text, std::size_t room, std::string& out, long& line) {
    parcet::PieceCutter cutter(room);
    std::vector<std::string> pieces;
    bool first = true;
    auto put = [&]() {
        for (const std::string& piece : pieces) {
            const parcet::Carry carry = parcet::check_piece(piece);
            if (carry == parcet::Carry::redirection) return Status::redirection;
            if (carry == parcet::Carry::echo_switch) return Status::echo_switch;
            if (carry == parcet::Carry::blank) continue;
            out += batchfile::echo_line(piece, first, "tmp$$.ps") + "\r\n";
            first = false;
        }
        pieces.clear();
        return Status::ok;
    };
    line = 1;
    int previous = -1;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (previous == '\n' || (previous == '\r' && c != '\n')) ++line;
        previous = c;
        if (parcet::is_refused_byte(c)) return Status::refused_byte;
        if (!cutter.feed(ch, pieces)) return Status::word_too_long;
        const Status s = put();
        if (s != Status::ok) return s;
    }
    cutter.finish(pieces);
    return put();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Block by block (blocks of a size the first byte gives) as byte by byte.
    {
        const std::size_t room = size > 0 ? 8 + data[0] % 111 : 110;
        const std::size_t block = size > 1 ? 1 + data[1] % 97 : 1;
        std::string want, got;
        long want_line = 0;
        const Status expected = byte_by_byte(text, room, want, want_line);
        parcet::InlineLines lines("tmp$$.ps", room);
        Status status = Status::ok;
        for (std::size_t at = 0; at < size && status == Status::ok; at += block)
            status = lines.feed(text.data() + at, std::min(block, size - at), got);
        if (status == Status::ok) status = lines.finish(got);
        if (status != expected) std::abort();
        if (status == Status::ok && got != want) std::abort();
        if ((status == Status::refused_byte || status == Status::word_too_long) && lines.line() != want_line)
            std::abort();
    }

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
