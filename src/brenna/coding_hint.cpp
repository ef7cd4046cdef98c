#include "coding_hint.h"

#include <vector>

namespace brenna {

namespace {

// Data "reads cleanly" when all of the sample (up to its end or the end of
// the first page) decodes without a fault, in at least this many lines.
constexpr int kGoodLines = 10;

const char* coding_option(Coding c) {
    switch (c) {
        case Coding::t4_one_d: return "";
        case Coding::t4_two_d: return "-2";
        case Coding::t6: return "-4";
        case Coding::t4_rle:
        case Coding::t4_no_eol: break;
    }
    return "";
}

}  // namespace

bool reads_cleanly(const std::uint8_t* sample, std::size_t size, DecoderSetup setup, int width, bool width_from_file) {
    BufferSource source(sample, size);
    DecoderState state;
    if (!decoder_open(state, source, setup)) return false;
    std::vector<std::uint8_t> row(kRowBufferSize);
    if (width_from_file && setup.coding != Coding::t6) width = 0;
    int good = 0;
    int empty_run = 0;
    for (;;) {
        const LineResult line = decode_line(state, row.data(), width == 0 ? kMaxLineWidth : width);
        if (line.status == LineStatus::end_of_data || line.status == LineStatus::page_end) return good >= kGoodLines;
        if (!line.is_line()) return false;
        const int n = line.pixels;
        if (n == 0) {
            // Six EOLs in a row: the first page has ended.
            if (++empty_run >= 6) return good >= kGoodLines;
            continue;
        }
        empty_run = 0;
        if (width == 0) width = n;
        if (n != width) return false;
        ++good;
    }
}

std::string coding_hint(const DecoderState& state, const Options& options, int width) {
    if (!state.sample || state.sample_size == 0) return {};
    const bool msb = options.msb_first;
    const Coding c = options.coding;
    // The nearest readings first: the other bit order, then the other codings.
    std::vector<DecoderSetup> tries = {{c, !msb}};
    for (Coding other : {Coding::t4_two_d, Coding::t4_one_d, Coding::t6}) {
        if (other == c) continue;
        tries.push_back({other, msb});
        tries.push_back({other, !msb});
    }
    for (const DecoderSetup& t : tries) {
        const int line = t.coding == Coding::t6 ? options.line_width : width;
        if (!reads_cleanly(state.sample.get(), state.sample_size, t, line, options.width_from_file)) continue;
        std::string with;
        std::string without;
        auto add = [](std::string& list, const char* option) {
            if (*option == '\0') return;
            if (!list.empty()) list += " ";
            list += option;
        };
        if (t.coding != c) {
            add(with, coding_option(t.coding));
            add(without, coding_option(c));
        }
        if (t.msb_first != msb) add(t.msb_first ? with : without, "-m");
        std::string text = "Hint: the data reads cleanly";
        if (!with.empty()) text += " with " + with;
        if (!without.empty()) text += (with.empty() ? " without " : " and without ") + without;
        return text + ".\n";
    }
    return {};
}

}  // namespace brenna
