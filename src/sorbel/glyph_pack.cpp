#include "glyph_pack.h"

#include <cstring>

#include "glyph_pack_words.h"

namespace sorbel {

void write_packed_number(NybbleBuffer& out, std::uint32_t k) {
    if (k <= 12) {
        out.append(static_cast<std::uint8_t>(k));
    } else if (k <= 28) {
        out.append(13);
        out.append(static_cast<std::uint8_t>(k - 13));
    } else {
        // k - 13 in n >= 2 hex digits, after n - 1 zero nybbles.
        const std::uint32_t v = k - 13;
        int digits = 0;
        for (std::uint32_t t = v; t != 0; t >>= 4) ++digits;
        for (int i = 1; i < digits; ++i) out.append(0);
        for (int i = digits - 1; i >= 0; --i) out.append(static_cast<std::uint8_t>((v >> (4 * i)) & 0xF));
    }
}

namespace {

// Whether two rows of d bytes are equal, padding included: 8 bytes at a time.
bool rows_equal(const std::uint8_t* a, const std::uint8_t* b, std::size_t d) {
    std::size_t i = 0;
    for (; i + 8 <= d; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        if (x != y) return false;
    }
    for (; i < d; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace

std::int32_t count_repeated_rows(const std::uint8_t* glyph, const GlyphGeometry& geometry, std::int32_t row) {
    const std::size_t d = static_cast<std::size_t>(geometry.row_bytes());
    const std::uint8_t* base = glyph + static_cast<std::size_t>(row) * d;
    std::int32_t n = 0;
    for (std::int32_t r = row + 1; r < geometry.height; ++r) {
        if (!rows_equal(base, glyph + static_cast<std::size_t>(r) * d, d)) break;
        ++n;
    }
    return n;
}

std::uint32_t pack_runs(const std::uint8_t* glyph, const GlyphGeometry& geometry, NybbleBuffer& out) {
    return words::pack_runs(glyph, geometry, out, 2u * static_cast<std::uint32_t>(geometry.size()));
}

namespace {

// to[i] ^= from[i] for n bytes, 8 at a time; `to` and `from` do not overlap.
void xor_bytes(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t a, b;
        std::memcpy(&a, to + i, sizeof a);
        std::memcpy(&b, from + i, sizeof b);
        a ^= b;
        std::memcpy(to + i, &a, sizeof a);
    }
    for (; i < n; ++i) to[i] ^= from[i];
}

}  // namespace

void apply_row_delta(std::uint8_t* glyph, const GlyphGeometry& geometry) {
    // From the last row up, so that every row is combined with a row not yet changed.
    const std::size_t d = static_cast<std::size_t>(geometry.row_bytes());
    for (std::int32_t r = geometry.height - 1; r >= 1; --r) {
        std::uint8_t* row = glyph + static_cast<std::size_t>(r) * d;
        xor_bytes(row, row - d, d);
    }
}

void undo_row_delta(std::uint8_t* glyph, const GlyphGeometry& geometry) {
    // From row 1 down, so that every row is combined with a row already restored.
    const std::size_t d = static_cast<std::size_t>(geometry.row_bytes());
    for (std::int32_t r = 1; r < geometry.height; ++r) {
        std::uint8_t* row = glyph + static_cast<std::size_t>(r) * d;
        xor_bytes(row, row - d, d);
    }
}

std::uint32_t pack_expanded(std::uint8_t* glyph, const GlyphGeometry& geometry, NybbleBuffer& out) {
    return words::pack_expanded(glyph, geometry, out);
}

// ---- the plain coder ------------------------------------------------------

std::uint32_t reference_pack_runs(const std::uint8_t* glyph, const GlyphGeometry& geometry, NybbleBuffer& out) {
    out.clear();
    const std::uint32_t limit = 2u * static_cast<std::uint32_t>(geometry.size());
    bool colour = fontfile::pixel(glyph, geometry, 0, 0);
    std::uint32_t run = 0;
    for (std::int32_t r = 0; r < geometry.height; ++r) {
        bool repeat_test_due = true;  // at the row's first transition
        for (std::int32_t x = 0; x < geometry.width; ++x) {
            if (fontfile::pixel(glyph, geometry, x, r) == colour) {
                ++run;
                continue;
            }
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
                r += n;  // the rows between are identical: go on in the last of them
            }
        }
        if (out.count() >= limit) return out.count();
    }
    write_packed_number(out, run);
    out.terminate();
    return out.count();
}

std::uint32_t reference_pack_expanded(std::uint8_t* glyph, const GlyphGeometry& geometry, NybbleBuffer& out) {
    apply_row_delta(glyph, geometry);
    out.clear();
    const std::uint32_t limit = 2u * static_cast<std::uint32_t>(geometry.size());
    std::uint32_t gap = 1;     // the white pixels since the run before, plus 1 for the first run
    std::uint32_t length = 0;  // of the black run being counted, less 1
    std::uint32_t last = 0;    // the last length given with the prefix 14
    bool in_run = false;
    const auto pixel = [&](bool black) {
        if (black) {
            length = in_run ? length + 1 : 0;
            in_run = true;
            return;
        }
        if (!in_run) {
            ++gap;
            return;
        }
        // The white pixel after a black run: its length prefix, then its gap.
        if (length != 0) {
            if (length == last) {
                out.append(15);
            } else {
                out.append(14);
                write_packed_number(out, length);
                last = length;
            }
        }
        write_packed_number(out, gap);
        gap = 1;
        in_run = false;
    };
    for (std::int32_t r = 0; r < geometry.height; ++r) {
        for (std::int32_t x = 0; x < geometry.width; ++x) pixel(fontfile::pixel(glyph, geometry, x, r));
        if (out.count() >= limit) return out.count();
    }
    pixel(false);  // one white pixel after the last row ends a run that reaches it
    if (out.count() < limit) out.terminate();
    return out.count();
}

void join_nybbles(const NybbleBuffer& nybbles, std::size_t n, std::uint8_t* out) {
    words::join_nybbles(nybbles, n, out);
}

std::uint8_t ChosenPacket::huge_flag_byte() const {
    if (raw) return huge_flags::kRaw;
    std::uint8_t flags = huge_flags::kCoded;
    if (first_black) flags |= huge_flags::kFirstBlack;
    if (expanded) flags |= huge_flags::kExpanded;
    return flags;
}

ChosenPacket choose_packet(std::uint8_t* glyph, const GlyphGeometry& geometry, Format format, NybbleBuffer& runs,
                           NybbleBuffer& expanded, bool exact_counts) {
    ChosenPacket p;
    const std::uint32_t g = static_cast<std::uint32_t>(geometry.size());
    std::uint32_t s = 0;
    std::uint32_t e = 0;
    if (format == Format::normal) {
        s = exact_counts ? reference_pack_runs(glyph, geometry, runs) : pack_runs(glyph, geometry, runs);
        e = s + 1;  // the normal format has no expanded compression
    } else if (exact_counts) {
        s = reference_pack_runs(glyph, geometry, runs);
        e = reference_pack_expanded(glyph, geometry, expanded);
        undo_row_delta(glyph, geometry);
    } else {
        words::pack_quickly(glyph, geometry, runs, expanded, s, e);
    }
    p.runs_count = s;
    p.expanded_count = format == Format::huge ? e : 0;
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
    return p;
}

}  // namespace sorbel
