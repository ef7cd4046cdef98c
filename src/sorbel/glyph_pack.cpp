#include "glyph_pack.h"

#include <cstring>

namespace sorbel {

namespace {

bool bit_at(const std::uint8_t* row, std::int32_t x) { return (row[x >> 3] & (0x80u >> (x & 7))) != 0; }

// The first column from x on whose pixel is not `colour`, or the width.
// Whole bytes of that colour are passed over at once.
std::int32_t next_change(const std::uint8_t* row, std::int32_t x, std::int32_t width, bool colour) {
    const std::uint8_t same = colour ? 0xFF : 0x00;
    const std::uint64_t same_word = colour ? ~std::uint64_t{0} : 0;
    while (x < width) {
        if ((x & 7) == 0) {
            if (x + 64 <= width) {
                std::uint64_t word;
                std::memcpy(&word, row + (x >> 3), sizeof word);
                if (word == same_word) {
                    x += 64;
                    continue;
                }
            }
            if (x + 8 <= width && row[x >> 3] == same) {
                x += 8;
                continue;
            }
        }
        if (bit_at(row, x) != colour) return x;
        ++x;
    }
    return width;
}

}  // namespace

void write_packed_number(NybbleBuffer& out, std::uint32_t k) {
    if (k <= 12) {
        out.append(static_cast<std::uint8_t>(k));
        return;
    }
    if (k <= 28) {
        out.append(13);
        out.append(static_cast<std::uint8_t>(k - 13));
        return;
    }
    const std::uint32_t v = k - 13;
    int digits = 0;
    for (std::uint32_t t = v; t != 0; t >>= 4) ++digits;
    for (int i = 1; i < digits; ++i) out.append(0);
    for (int i = digits - 1; i >= 0; --i) out.append(static_cast<std::uint8_t>((v >> (4 * i)) & 0xF));
}

std::int32_t count_repeated_rows(const std::uint8_t* glyph, const GlyphGeometry& geometry, std::int32_t row) {
    const std::size_t d = static_cast<std::size_t>(geometry.row_bytes());
    const std::uint8_t* base = glyph + static_cast<std::size_t>(row) * d;
    std::int32_t n = 0;
    for (std::int32_t r = row + 1; r < geometry.height; ++r) {
        if (std::memcmp(base, glyph + static_cast<std::size_t>(r) * d, d) != 0) break;
        ++n;
    }
    return n;
}

std::uint32_t pack_runs(const std::uint8_t* glyph, const GlyphGeometry& geometry, NybbleBuffer& out) {
    out.clear();
    const std::int32_t w = geometry.width;
    const std::int32_t h = geometry.height;
    const std::size_t d = static_cast<std::size_t>(geometry.row_bytes());
    const std::uint32_t limit = 2u * static_cast<std::uint32_t>(geometry.size());
    bool colour = bit_at(glyph, 0);
    std::uint32_t run = 0;
    for (std::int32_t r = 0; r < h; ++r) {
        bool repeat_test_due = true;
        std::int32_t x = 0;
        while (x < w) {
            const std::int32_t change = next_change(glyph + static_cast<std::size_t>(r) * d, x, w, colour);
            run += static_cast<std::uint32_t>(change - x);
            x = change;
            if (x == w) break;
            // A transition at pixel x: the run ends, pixel x begins the next.
            write_packed_number(out, run);
            run = 1;
            colour = !colour;
            if (repeat_test_due) {
                repeat_test_due = false;
                const std::int32_t n = count_repeated_rows(glyph, geometry, r);
                if (n == 1) {
                    out.append(15);
                } else if (n >= 2) {
                    out.append(14);
                    write_packed_number(out, static_cast<std::uint32_t>(n));
                }
                // The rows between are identical: go on in the last of them.
                r += n;
            }
            ++x;
        }
        if (out.count() >= limit) return out.count();
    }
    write_packed_number(out, run);
    out.terminate();
    return out.count();
}

void apply_row_delta(std::uint8_t* glyph, const GlyphGeometry& geometry) {
    const std::size_t d = static_cast<std::size_t>(geometry.row_bytes());
    for (std::size_t i = static_cast<std::size_t>(geometry.size()); i-- > d;) glyph[i] ^= glyph[i - d];
}

void undo_row_delta(std::uint8_t* glyph, const GlyphGeometry& geometry) {
    const std::size_t d = static_cast<std::size_t>(geometry.row_bytes());
    const std::size_t g = static_cast<std::size_t>(geometry.size());
    for (std::size_t i = d; i < g; ++i) glyph[i] ^= glyph[i - d];
}

namespace {

// The state of the expanded compression, fed with stretches of pixels of
// one colour in the row-by-row order of the delta image.
class ExpandedCoder {
public:
    explicit ExpandedCoder(NybbleBuffer& out) : out_(out) {}

    void black(std::uint32_t n) {
        if (n == 0) return;
        if (in_run_) {
            m_ += n;
        } else {
            in_run_ = true;
            m_ = n - 1;  // the run's length less 1
        }
    }
    void white(std::uint32_t n) {
        if (n == 0) return;
        if (in_run_) {
            // The first white pixel ends the run: its length, then its gap.
            if (m_ != 0) {
                if (m_ == last_) {
                    out_.append(15);
                } else {
                    out_.append(14);
                    write_packed_number(out_, m_);
                    last_ = m_;
                }
            }
            write_packed_number(out_, z_);
            z_ = 1;
            in_run_ = false;
            z_ += n - 1;
        } else {
            z_ += n;
        }
    }

private:
    NybbleBuffer& out_;
    std::uint32_t z_ = 1;  // the gap: white pixels since the last run, plus 1 before the first
    bool in_run_ = false;
    std::uint32_t m_ = 0;
    std::uint32_t last_ = 0;  // the last length given with prefix 14
};

}  // namespace

std::uint32_t pack_expanded(std::uint8_t* glyph, const GlyphGeometry& geometry, NybbleBuffer& out) {
    apply_row_delta(glyph, geometry);
    out.clear();
    const std::int32_t w = geometry.width;
    const std::size_t d = static_cast<std::size_t>(geometry.row_bytes());
    const std::uint32_t limit = 2u * static_cast<std::uint32_t>(geometry.size());
    ExpandedCoder coder(out);
    for (std::int32_t r = 0; r < geometry.height; ++r) {
        const std::uint8_t* row = glyph + static_cast<std::size_t>(r) * d;
        std::int32_t x = 0;
        bool colour = false;
        while (x < w) {
            const std::int32_t change = next_change(row, x, w, colour);
            const auto n = static_cast<std::uint32_t>(change - x);
            if (colour) coder.black(n); else coder.white(n);
            x = change;
            colour = !colour;
        }
        if (out.count() >= limit) return out.count();
    }
    coder.white(1);  // the extra white pixel ends a run that reaches the last pixel
    if (out.count() >= limit) return out.count();
    out.terminate();
    return out.count();
}

void join_nybbles(const NybbleBuffer& nybbles, std::size_t n, std::uint8_t* out) {
    for (std::size_t j = 0; j < n; ++j)
        out[j] = static_cast<std::uint8_t>((nybbles[2 * j] << 4) | nybbles[2 * j + 1]);
}

std::uint8_t ChosenPacket::huge_flag_byte() const {
    if (raw) return huge_flags::kRaw;
    std::uint8_t flags = huge_flags::kCoded;
    if (first_black) flags |= huge_flags::kFirstBlack;
    if (expanded) flags |= huge_flags::kExpanded;
    return flags;
}

ChosenPacket choose_packet(std::uint8_t* glyph, const GlyphGeometry& geometry, Format format, NybbleBuffer& runs,
                           NybbleBuffer& expanded) {
    ChosenPacket p;
    const std::uint32_t g = static_cast<std::uint32_t>(geometry.size());
    const std::uint32_t s = pack_runs(glyph, geometry, runs);
    std::uint32_t e = s + 1;  // the normal format has no expanded compression
    if (format == Format::huge) e = pack_expanded(glyph, geometry, expanded);
    p.runs_count = s;
    p.expanded_count = format == Format::huge ? e : 0;
    // Row 0 is the same in the glyph and in its delta image.
    p.first_black = (glyph[0] & 0x80) != 0;
    p.expanded = e < s;
    const std::uint32_t packed_length = p.expanded ? (e + 1) / 2 : (s + 1) / 2;
    if (packed_length < g) {
        p.length = packed_length;
        join_nybbles(p.expanded ? expanded : runs, packed_length, glyph);
        return p;
    }
    p.raw = true;
    p.expanded = false;
    p.length = g;
    if (format == Format::huge) undo_row_delta(glyph, geometry);
    return p;
}

}  // namespace sorbel
