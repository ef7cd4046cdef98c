// The word-at-a-time paths of the glyph packers: rows taken 64 pixels at a
// time, transitions found by counting zero bits, and packed numbers stored as
// whole code words from tables. They give exactly the nybbles of the plain
// coder in glyph_pack.cpp, which the tests and a fuzz target hold them to.
#include "glyph_pack_words.h"

#include <cstring>

namespace sorbel {

namespace {

bool bit_at(const std::uint8_t* row, std::int32_t x) { return (row[x >> 3] & (0x80u >> (x & 7))) != 0; }

// 8 bytes of a row from `at` as one big-endian word, the first of them in the
// high byte (so the leftmost pixel is the most significant bit); bytes past
// the row's end, `available` bytes on, read as 0.
std::uint64_t load_row_word(const std::uint8_t* at, std::size_t available) {
    std::uint64_t word = 0;
    if (available >= 8) return load_be64(at);
    for (std::size_t k = 0; k < 8; ++k) word = (word << 8) | (k < available ? at[k] : 0u);
    return word;
}

// The transitions of one row: the columns p at which pixel p differs from
// pixel p - 1, in order, from a given column on. The row is taken 64 pixels
// at a time: XORed with itself shifted by one pixel, a word has a bit set at
// every transition, and the next one is found by its leading zeros. Padding
// bits are masked off, so only columns below the width are given.
class RowTransitions {
public:
    // The transitions of `row` from column `from` on, pixel from - 1 taken
    // to be of colour `before` (for column 0: the colour before the row).
    RowTransitions(const std::uint8_t* row, std::int32_t width, std::int32_t from, bool before)
        : row_(row), width_(width), row_bytes_(static_cast<std::size_t>(fontfile::bytes_per_row(width))) {
        chunk_ = from >> 6;
        const std::uint64_t word = load(chunk_);
        const int at = from & 63;
        // The pixel before `from`, as `before` says, in front of the word's pixels.
        std::uint64_t previous = word >> 1;
        const std::uint64_t bit = std::uint64_t{1} << (63 - at);
        previous = before ? (previous | bit) : (previous & ~bit);
        pending_ = (word ^ previous) & (~std::uint64_t{0} >> at) & valid(chunk_);
        last_ = word & 1;
    }

    // The next transition, or the width when the row has no more.
    std::int32_t next() {
        while (pending_ == 0) {
            ++chunk_;
            if (chunk_ * 64 >= width_) return width_;
            const std::uint64_t word = load(chunk_);
            pending_ = (word ^ ((word >> 1) | (last_ << 63))) & valid(chunk_);
            last_ = word & 1;
        }
        const int p = __builtin_clzll(pending_);
        pending_ &= ~(std::uint64_t{1} << 63 >> p);
        return chunk_ * 64 + p;
    }

private:
    std::uint64_t load(std::int32_t chunk) const {
        const std::size_t byte = static_cast<std::size_t>(chunk) * 8;
        return load_row_word(row_ + byte, row_bytes_ - byte);
    }
    // The bits of a chunk that are pixels of the row.
    std::uint64_t valid(std::int32_t chunk) const {
        const std::int32_t left = width_ - chunk * 64;
        return left >= 64 ? ~std::uint64_t{0} : ~(~std::uint64_t{0} >> left);
    }

    const std::uint8_t* row_;
    std::int32_t width_;
    std::size_t row_bytes_;
    std::int32_t chunk_ = 0;     // 64 pixels a chunk
    std::uint64_t pending_ = 0;  // the transitions of the chunk not yet given
    std::uint64_t last_ = 0;     // the chunk's last pixel
};

}  // namespace

// The packed number of k >= 1 with dyn_f 12, as a count of nybbles and the
// nybbles themselves, one a byte, the first in the lowest byte of `bytes`;
// for the counts of the table only (at most 5 nybbles).
struct PackedCode {
    std::uint64_t bytes = 0;
    std::uint8_t length = 0;
};

constexpr PackedCode packed_code(std::uint32_t k) {
    PackedCode c{};
    const auto put = [&c](std::uint32_t nybble) {
        c.bytes |= std::uint64_t{nybble} << (8 * c.length);
        ++c.length;
    };
    if (k <= 12) {
        put(k);
    } else if (k <= 28) {
        put(13);
        put(k - 13);
    } else {
        const std::uint32_t v = k - 13;
        int digits = 0;
        for (std::uint32_t t = v; t != 0; t >>= 4) ++digits;
        for (int i = 1; i < digits; ++i) put(0);
        for (int i = digits - 1; i >= 0; --i) put((v >> (4 * i)) & 0xF);
    }
    return c;
}

// The codes of the counts below 1024 (up to five nybbles), which are nearly
// all the runs, gaps and lengths of real glyphs.
constexpr std::uint32_t kTabledCounts = 1024;
struct PackedCodeTable {
    PackedCode code[kTabledCounts];
};
constexpr PackedCodeTable make_packed_code_table() {
    PackedCodeTable t{};
    for (std::uint32_t k = 1; k < kTabledCounts; ++k) t.code[k] = packed_code(k);
    return t;
}
constexpr PackedCodeTable kPackedCodes = make_packed_code_table();

// The same codes as words: the nybbles one a byte from the lowest byte up,
// their count in the top byte (a word is stored whole; the bytes past its
// nybbles are written over by the next ones). kLengthWords holds the length
// prefixes of the expanded compression, 14 and the packed number of m, for
// m from 1 (m = 0 has no prefix: count 0), and after them, at kSameLength,
// the prefix 15 of a length that repeats.
constexpr std::uint32_t kSameLength = kTabledCounts;
struct CodeWordTable {
    std::uint64_t word[kTabledCounts + 1];
};
constexpr std::uint64_t code_word(std::uint64_t nybbles, std::uint64_t count) { return nybbles | count << 56; }
constexpr std::uint64_t kSameLengthWord = code_word(15, 1);
constexpr CodeWordTable make_code_words(bool prefixed) {
    CodeWordTable t{};
    for (std::uint32_t k = 1; k < kTabledCounts; ++k) {
        const PackedCode& c = kPackedCodes.code[k];
        t.word[k] = prefixed ? code_word(14u | c.bytes << 8, c.length + 1u) : code_word(c.bytes, c.length);
    }
    if (prefixed) t.word[kSameLength] = kSameLengthWord;
    return t;
}
constexpr CodeWordTable kCodeWords = make_code_words(false);
constexpr CodeWordTable kLengthWords = make_code_words(true);
constexpr std::uint32_t code_count(std::uint64_t word) { return static_cast<std::uint32_t>(word >> 56); }

// Appends to a nybble buffer as NybbleBuffer::append does, with the buffer's
// place and count held here while a packer runs: a packer's stores of bytes
// could otherwise reach the buffer's own fields, which the compiler would then
// read again after every nybble. done() gives the count back to the buffer.
class NybbleSink {
public:
    explicit NybbleSink(NybbleBuffer& buffer)
        : buffer_(buffer), data_(buffer.data_.data()), capacity_(buffer.capacity()), count_(buffer.count_) {}
    void append(std::uint8_t nybble) {
        if (count_ < capacity_) data_[count_] = nybble;
        ++count_;
    }
    // The packed number of k >= 1 with dyn_f 12. A tabled code goes in with
    // one store of 8 bytes while they fit: the bytes past its nybbles are
    // written over by the next ones, and no reader looks past the count.
    void packed_number(std::uint32_t k) {
        if (k < kTabledCounts && count_ + 8 <= capacity_) {
            const PackedCode& c = kPackedCodes.code[k];
            store_le64(data_ + count_, c.bytes);  // the first nybble at the lowest address
            count_ += c.length;
            return;
        }
        if (k <= 12) {
            append(static_cast<std::uint8_t>(k));
            return;
        }
        if (k <= 28) {
            append(13);
            append(static_cast<std::uint8_t>(k - 13));
            return;
        }
        // Up to 8 hex digits after 7 zero nybbles: more than a PackedCode holds.
        const std::uint32_t v = k - 13;  // 16 or more: two digits at least
        const int digits = (32 - __builtin_clz(v) + 3) / 4;
        for (int i = 1; i < digits; ++i) append(0);
        for (int i = digits - 1; i >= 0; --i) append(static_cast<std::uint8_t>((v >> (4 * i)) & 0xF));
    }
    // One black run of the expanded compression: the length prefix of its
    // length less 1, m (none for 0; 15 for the length last given with 14,
    // otherwise 14 and m, which becomes the last), then its gap z. With
    // tabled codes this goes in without a branch on the data.
    void expanded_run(std::uint32_t m, std::uint32_t z, std::uint32_t& last) {
        if (m < kTabledCounts && z < kTabledCounts && count_ + 16 <= capacity_) {
            const PackedCode& length = kPackedCodes.code[m];
            const PackedCode& gap = kPackedCodes.code[z];
            // All ones where the length is the last one, where it has no prefix.
            // Masks rather than branches: which of the three cases comes next
            // cannot be foreseen.
            const std::uint64_t same = std::uint64_t{0} - std::uint64_t{m == last};
            const std::uint64_t none = std::uint64_t{0} - std::uint64_t{m == 0};
            const std::uint64_t prefix = (same & 15u) | (~same & (std::uint64_t{14} | (length.bytes << 8)));
            const std::uint32_t prefix_length =
                static_cast<std::uint32_t>(~none & ((same & 1u) | (~same & (std::uint64_t{1} + length.length))));
            const std::uint32_t keep = static_cast<std::uint32_t>(same | none);
            last = (last & keep) | (m & ~keep);
            store_le64(data_ + count_, prefix);
            count_ += prefix_length;
            store_le64(data_ + count_, gap.bytes);
            count_ += gap.length;
            return;
        }
        expanded_run_by_nybbles(m, z, last);
    }
    // The same the general way, a nybble at a time.
    void expanded_run_by_nybbles(std::uint32_t m, std::uint32_t z, std::uint32_t& last) {
        if (m != 0) {
            if (m == last) {
                append(15);
            } else {
                append(14);
                packed_number(m);
                last = m;
            }
        }
        packed_number(z);
    }
    // The black runs of the expanded compression, each given by the
    // positions of its first pixel and of the white pixel after it, in the
    // sequence of the delta image's pixels, from `at` to `end`. Stops once
    // the count has reached `limit` (at most 2 x 20000: the buffer has room
    // for the last run's nybbles beyond it), the result being lost then.
    void expanded_runs(const std::uint16_t* at, const std::uint16_t* end, std::uint32_t limit) {
        std::uint32_t count = count_;
        std::uint8_t* const data = data_;
        std::uint32_t last = ~0u;     // the last length given with 14: none yet
        std::uint32_t after_end = 0;  // one more than where the run before ended
        // Whole words go in while a run's nybbles (16 at most) fit below the capacity.
        const std::uint32_t tabled = capacity_ >= std::size_t{limit} + 16 ? kTabledCounts : 0;
        for (; at != end && count < limit; at += 2) {
            const std::uint32_t start = at[0];
            const std::uint32_t m = at[1] - start - 1;  // the run's length less 1
            const std::uint32_t z = start + 1 - after_end;  // its gap
            after_end = at[1] + 1u;
            if ((m | z) < tabled) {
                // A mask, not a branch: whether a length repeats cannot be foreseen.
                const std::uint32_t same = 0u - static_cast<std::uint32_t>(m == last);
                const std::uint64_t prefix = kLengthWords.word[m ^ ((m ^ kSameLength) & same)];
                last = m != 0 ? m : last;
                const std::uint64_t gap = kCodeWords.word[z];
                store_le64(data + count, prefix);  // the first nybble at the lowest address
                count += code_count(prefix);
                store_le64(data + count, gap);
                count += code_count(gap);
            } else {
                count_ = count;
                expanded_run_by_nybbles(m, z, last);
                count = count_;
            }
        }
        count_ = count;
    }
    // A code word of the tables (at most 8 nybbles), stored whole: only where
    // the capacity is known to leave room for it.
    void put(std::uint64_t word) {
        store_le64(data_ + count_, word);  // the first nybble at the lowest address
        count_ += code_count(word);
    }
    // Whether `more` nybbles past the count stay below the capacity.
    bool has_room(std::size_t more) const { return capacity_ >= count_ + more; }
    std::uint32_t count() const { return count_; }
    // The terminator, as NybbleBuffer::terminate.
    void terminate() {
        if (count_ < capacity_) data_[count_] = 0;
    }
    void done() { buffer_.count_ = count_; }

private:
    NybbleBuffer& buffer_;
    std::uint8_t* data_;
    std::size_t capacity_;
    std::uint32_t count_;
};

namespace {

// The glyphs of at most 64 dots a row (up to 64 by 400): every row is one
// word, read once, with its padding bits (the repeat test compares them).
// The word holds the row's pixels from its lowest bit up, the leftmost pixel
// in bit 0, so that the transitions of a row are taken off one by one from
// the low end (the lowest set bit and the word less it), which keeps the
// loops' chains short.
struct WordRows {
    static constexpr std::int32_t kMaxWidth = 64;
    std::uint64_t row[kMaxDots];
    std::uint64_t pixels;  // the bits of a word that are pixels

    WordRows(const std::uint8_t* glyph, const GlyphGeometry& geometry) {
        const std::size_t d = static_cast<std::size_t>(geometry.row_bytes());
        const std::size_t g = static_cast<std::size_t>(geometry.size());
        const std::uint64_t row_mask = d >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * d)) - 1;
        std::int32_t r = 0;
        if (d == 8 && kLittleEndian) {
            // Rows of 8 bytes, two at a time in one vector (GCC's vector
            // extension: SSE2 on x86-64, plain words where there is none).
            // Each half of the vector holds its row's bytes in memory order,
            // the first lowest, as load_le64 would give them.
            typedef std::uint64_t Pair __attribute__((vector_size(16)));
            for (; r + 2 <= geometry.height; r += 2) {
                Pair pair;
                std::memcpy(&pair, glyph + static_cast<std::size_t>(r) * 8, sizeof pair);
                pair = ((pair >> 1) & 0x5555555555555555u) | ((pair & 0x5555555555555555u) << 1);
                pair = ((pair >> 2) & 0x3333333333333333u) | ((pair & 0x3333333333333333u) << 2);
                pair = ((pair >> 4) & 0x0F0F0F0F0F0F0F0Fu) | ((pair & 0x0F0F0F0F0F0F0F0Fu) << 4);
                std::memcpy(row + r, &pair, sizeof pair);
            }
        }
        for (; r < geometry.height; ++r) {
            const std::size_t at = static_cast<std::size_t>(r) * d;
            std::uint64_t word = 0;
            if (at + 8 <= g) {
                word = load_le64(glyph + at) & row_mask;  // byte k in bits 8k to 8k + 7
            } else {
                for (std::size_t k = 0; k < d; ++k) word |= std::uint64_t{glyph[at + k]} << (8 * k);
            }
            row[r] = reverse_byte_bits(word);
        }
        pixels = geometry.width >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << geometry.width) - 1;
    }
    // The transitions of a row from the colour before it (0 or 1): a bit at
    // every pixel that differs from the pixel on its left.
    std::uint64_t transitions(std::uint64_t word, std::uint64_t before) const {
        return (word ^ ((word << 1) | before)) & pixels;
    }
    // Every byte's bits in the other order: the pixel of mask 80 goes to the
    // lowest bit of the byte.
    static std::uint64_t reverse_byte_bits(std::uint64_t x) {
        x = ((x >> 1) & 0x5555555555555555u) | ((x & 0x5555555555555555u) << 1);
        x = ((x >> 2) & 0x3333333333333333u) | ((x & 0x3333333333333333u) << 2);
        return ((x >> 4) & 0x0F0F0F0F0F0F0F0Fu) | ((x & 0x0F0F0F0F0F0F0F0Fu) << 4);
    }
};

// The lowest set bit of a word that is not 0, taken off it.
int take_lowest(std::uint64_t& t) {
    const int p = __builtin_ctzll(t);
    t &= t - 1;
    return p;
}

// The rows that equal the row above, as bits: bit r of word r / 64 is set
// when row r + 1 has the same word as row r (padding bits included).
struct EqualRows {
    std::uint64_t bits[(kMaxDots + 63) / 64] = {};

    EqualRows(const WordRows& rows, std::int32_t height) {
        for (std::int32_t first = 0; first + 1 < height; first += 64) {
            std::uint64_t word = 0;  // in a register, not added to in memory row by row
            const std::int32_t last = first + 64 < height - 1 ? first + 64 : height - 1;
            for (std::int32_t r = first; r < last; ++r)
                word |= std::uint64_t{rows.row[r + 1] == rows.row[r]} << (r - first);
            bits[first >> 6] = word;
        }
    }
    // The number of rows after row r, up to the first that differs, equal to it.
    std::int32_t after(std::int32_t r) const {
        std::int32_t n = 0;
        for (;;) {
            const int shift = r & 63;
            const std::uint64_t differ = ~(bits[r >> 6] >> shift);  // the bits shifted in count as differing
            if (differ != 0) {
                const int k = __builtin_ctzll(differ);
                if (k < 64 - shift) return n + k;
            }
            n += 64 - shift;  // equal to the end of this word: on into the next
            r += 64 - shift;
        }
    }
};

// The repeat counts of the run-length packing as code words: none for 0, 15
// for 1, 14 and the packed number of n for more.
constexpr std::uint64_t repeat_word(std::int32_t n) {
    return n == 1 ? kSameLengthWord : kLengthWords.word[n];
}

// pack_runs on rows of one word each, the same nybbles. Roomy: the buffer
// has room for whole code words past a row's end (see below).
template <bool Roomy>
std::uint32_t pack_runs_in_words(const WordRows& rows, const GlyphGeometry& geometry, NybbleSink& sink,
                                 std::uint32_t limit) {
    const std::int32_t w = geometry.width;
    const std::int32_t h = geometry.height;
    const std::uint64_t pixels = rows.pixels;
    const EqualRows equal(rows, h);
    const auto code = [&sink](std::uint32_t k) {
        if (Roomy && k < kTabledCounts)
            sink.put(kCodeWords.word[k]);
        else
            sink.packed_number(k);
    };
    std::uint64_t colour = rows.row[0] & 1;
    std::uint32_t run = 0;
    for (std::int32_t r = 0; r < h; ++r) {
        const std::uint64_t word = rows.row[r];
        std::uint64_t t = (word ^ ((word << 1) | colour)) & pixels;
        if (t == 0) {
            run += static_cast<std::uint32_t>(w);  // one colour: the run goes on
        } else {
            // The first transition, then the repeat test of the row.
            std::int32_t x = take_lowest(t);
            code(run + static_cast<std::uint32_t>(x));
            const std::int32_t n = equal.after(r);
            if (Roomy && n < static_cast<std::int32_t>(kTabledCounts)) {
                sink.put(repeat_word(n));
            } else if (n == 1) {
                sink.append(15);
            } else if (n >= 2) {
                sink.append(14);
                sink.packed_number(static_cast<std::uint32_t>(n));
            }
            r += n;  // the rows between are identical: go on in the last of them
            while (t != 0) {
                const std::int32_t p = take_lowest(t);
                code(static_cast<std::uint32_t>(p - x));
                x = p;
            }
            run = static_cast<std::uint32_t>(w - x);
            colour = (word >> (w - 1)) & 1;
        }
        if (sink.count() >= limit) return sink.count();
    }
    sink.packed_number(run);
    sink.terminate();
    return sink.count();
}

std::uint32_t pack_runs_in_words(const WordRows& rows, const GlyphGeometry& geometry, NybbleBuffer& out,
                                 std::uint32_t limit) {
    out.clear();
    NybbleSink sink(out);  // here, where nothing else can reach it
    // A row adds at most 65 codes of up to 5 nybbles and a repeat count; the
    // count is below the limit when a row starts.
    const std::uint32_t count = sink.has_room(std::size_t{limit} + 512)
                                    ? pack_runs_in_words<true>(rows, geometry, sink, limit)
                                    : pack_runs_in_words<false>(rows, geometry, sink, limit);
    sink.done();
    return count;
}

// The number of bits set in a word, counted in fields of 4 bits (at most 4
// in each), then in bytes, then summed.
std::uint64_t count_bits_by_4(std::uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555u);
    return (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
}
int sum_of_fields(std::uint64_t x) {  // fields of 4 bits, at most 8 in each
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((x * 0x0101010101010101u) >> 56);
}
int count_bits(std::uint64_t x) { return sum_of_fields(count_bits_by_4(x)); }
// The bits set in two words together.
int count_bits(std::uint64_t a, std::uint64_t b) { return sum_of_fields(count_bits_by_4(a) + count_bits_by_4(b)); }

// pack_runs, stopping at the end of the first row at which the count has
// reached `limit` (2 x g, or less when a smaller count has already won).
std::uint32_t pack_runs_until(const std::uint8_t* glyph, const GlyphGeometry& geometry, NybbleBuffer& out,
                              std::uint32_t limit) {
    out.clear();
    if (geometry.width <= WordRows::kMaxWidth) return pack_runs_in_words(WordRows(glyph, geometry), geometry, out, limit);
    NybbleSink sink(out);
    const std::int32_t w = geometry.width;
    const std::int32_t h = geometry.height;
    const std::size_t d = static_cast<std::size_t>(geometry.row_bytes());
    bool colour = bit_at(glyph, 0);
    std::uint32_t run = 0;
    for (std::int32_t r = 0; r < h; ++r) {
        bool repeat_test_due = true;
        RowTransitions transitions(glyph + static_cast<std::size_t>(r) * d, w, 0, colour);
        std::int32_t x = 0;  // the first pixel not yet counted into a run
        for (;;) {
            const std::int32_t change = transitions.next();
            run += static_cast<std::uint32_t>(change - x);
            if (change == w) break;
            // A transition at pixel `change`: the run ends, that pixel begins the next.
            sink.packed_number(run);
            run = 1;
            colour = !colour;
            x = change + 1;
            if (repeat_test_due) {
                repeat_test_due = false;
                const std::int32_t n = count_repeated_rows(glyph, geometry, r);
                if (n == 1) {
                    sink.append(15);
                } else if (n >= 2) {
                    sink.append(14);
                    sink.packed_number(static_cast<std::uint32_t>(n));
                }
                // The rows between are identical: go on in the last of them.
                if (n > 0) {
                    r += n;
                    transitions = RowTransitions(glyph + static_cast<std::size_t>(r) * d, w, x, colour);
                }
            }
        }
        if (sink.count() >= limit) {
            sink.done();
            return sink.count();
        }
    }
    sink.packed_number(run);
    sink.terminate();
    sink.done();
    return sink.count();
}

}  // namespace

namespace {

// The expanded compression. Positions count the pixels of the delta image
// row by row. A black run is coded when the white pixel after it is reached:
// the prefix of its length less 1, then its gap, the white pixels since the
// run before (for the first run, those before it plus 1). The transitions of
// each row are taken from the colour the row above ended with, so that a run
// goes on from one row into the next.
class ExpandedCoder {
public:
    explicit ExpandedCoder(NybbleBuffer& out) : sink_(out) {}
    NybbleSink& sink() { return sink_; }
    // A black run from `start` to `end` (its first white pixel).
    void run(std::int64_t start, std::int64_t end) {
        sink_.expanded_run(static_cast<std::uint32_t>(end - start - 1), static_cast<std::uint32_t>(start - previous_end_),
                           last_);
        previous_end_ = end;
    }

private:
    NybbleSink sink_;
    std::uint32_t last_ = 0;           // the last length given with prefix 14
    std::int64_t previous_end_ = -1;  // where the run before ended
};

// Row by row, stopping at the end of the first row at which the count has
// reached the limit.
std::uint32_t expanded_by_rows(const std::uint8_t* delta, const GlyphGeometry& geometry, NybbleBuffer& out) {
    out.clear();
    const std::int32_t w = geometry.width;
    const std::size_t d = static_cast<std::size_t>(geometry.row_bytes());
    const std::uint32_t limit = 2u * static_cast<std::uint32_t>(geometry.size());
    ExpandedCoder coder(out);
    NybbleSink& sink = coder.sink();
    std::int64_t start = 0;  // where the current black run began
    bool black = false;
    for (std::int32_t r = 0; r < geometry.height; ++r) {
        const std::int64_t row_start = std::int64_t{r} * w;
        RowTransitions transitions(delta + static_cast<std::size_t>(r) * d, w, 0, black);
        for (std::int32_t p; (p = transitions.next()) != w;) {
            if (black)
                coder.run(start, row_start + p);
            else
                start = row_start + p;
            black = !black;
        }
        if (sink.count() >= limit) {
            sink.done();
            return sink.count();
        }
    }
    // One white pixel after the last row ends a run that reaches the last pixel.
    if (black) coder.run(start, std::int64_t{geometry.height} * w);
    if (sink.count() < limit) sink.terminate();
    sink.done();
    return sink.count();
}

// The same on rows of one word each, the glyph's own rows: the delta image
// is made from them as they are taken.
std::uint32_t expanded_in_words(const WordRows& rows, const GlyphGeometry& geometry, NybbleBuffer& out) {
    out.clear();
    const std::int32_t w = geometry.width;
    const std::uint32_t limit = 2u * static_cast<std::uint32_t>(geometry.size());
    ExpandedCoder coder(out);
    NybbleSink& sink = coder.sink();
    std::int32_t start = 0;
    std::uint64_t black = 0;  // the colour the delta row above ended with
    std::uint64_t above = 0;
    for (std::int32_t r = 0; r < geometry.height; ++r) {
        const std::int32_t row_start = r * w;
        const std::uint64_t delta = rows.row[r] ^ above;
        above = rows.row[r];
        std::uint64_t t = rows.transitions(delta, black);
        // The transitions alternate: a run open from the row above ends at
        // the first; then every other one starts a run, ended by the next.
        if (black != 0 && t != 0) coder.run(start, row_start + take_lowest(t));
        while (t != 0) {
            start = row_start + take_lowest(t);
            if (t == 0) break;  // the run goes on into the next row
            coder.run(start, row_start + take_lowest(t));
        }
        black = (delta >> (w - 1)) & 1;
        if (sink.count() >= limit) {
            sink.done();
            return sink.count();
        }
    }
    if (black != 0) coder.run(start, std::int64_t{geometry.height} * w);
    if (sink.count() < limit) sink.terminate();
    sink.done();
    return sink.count();
}

// The transitions of a glyph of rows of one word each, as positions in the
// sequence of its pixels, row after row.
struct Positions {
    // Every pixel and the one after the last, and room for the stores of a
    // row's transitions made before their count is known.
    std::uint16_t at[kMaxDots * WordRows::kMaxWidth + 1 + 64];
};

// Puts the positions of the bits set in `t`, from the lowest, plus `base`,
// at `at`; returns the place after them. The first eight are stored whether
// they are there or not (so that the count of a row does not steer the
// program, which cannot foresee it), the place moved on by the count.
std::uint16_t* list_transitions(std::uint64_t t, std::uint32_t base, std::uint16_t* at) {
    const int n = count_bits(t);
    constexpr std::uint64_t kTop = std::uint64_t{1} << 63;  // for a word that has become 0: any position will do
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        at[k] = static_cast<std::uint16_t>(base + static_cast<std::uint32_t>(__builtin_ctzll(t | kTop)));
        t &= t - 1;
    }
    for (int k = 8; t != 0; ++k) at[k] = static_cast<std::uint16_t>(base + static_cast<std::uint32_t>(take_lowest(t)));
    return at + n;
}

// expanded_in_words without the stop at the end of a row: a count at or above
// the stop limit is given as it comes, which chooses the same (it never wins).
// The transitions of the delta image are first listed, then the black runs
// they bound, every other one starting a run, are coded one after the other.
//
// From the same rows, `runs_bound` gets a lower bound of the count of the
// run-length packing, made without coding: every run costs one nybble at
// least, and so does every repeat count. A row equal to the row above adds
// nothing: it is one of the rows a repeat count stands for, or it has no
// transition.
std::uint32_t expanded_quick(const WordRows& rows, const GlyphGeometry& geometry, NybbleBuffer& out,
                             Positions& positions, std::uint32_t& runs_bound) {
    const std::uint32_t limit = 2u * static_cast<std::uint32_t>(geometry.size());
    const std::int32_t w = geometry.width;
    const std::int32_t h = geometry.height;
    const std::uint64_t pixels = rows.pixels;
    std::uint16_t* at = positions.at;
    std::uint64_t black = 0;
    std::uint64_t above = 0;
    std::uint32_t row_start = 0;
    std::uint64_t colour = rows.row[0] & 1;  // of the run-length packing's run
    std::uint32_t bound = 1;                 // the run after the last transition
    // The columns 13 pixels or more from the row's end.
    const std::uint64_t long_starts = w > 12 ? (std::uint64_t{1} << (w - 12)) - 1 : 0;
    for (std::int32_t r = 0; r < h; ++r) {
        const std::uint64_t word = rows.row[r];
        if ((word | above | black | colour) == 0) {  // a white row after a white one: nothing to list or count
            row_start += static_cast<std::uint32_t>(w);
            continue;
        }
        const std::uint64_t delta = word ^ above;
        std::uint64_t t = (delta ^ ((delta << 1) | black)) & pixels;
        black = (delta >> (w - 1)) & 1;
        if (t != 0) at = list_transitions(t, row_start, at);
        row_start += static_cast<std::uint32_t>(w);

        const std::uint64_t runs = rows.transitions(word, colour);
        const bool repeated = r + 1 < h && rows.row[r + 1] == word;
        // A run that begins at a transition with none in the next 12 pixels
        // of the row, 13 or more pixels from the row's end, is 13 pixels long
        // at least (or goes on into the next row coded): two nybbles.
        const std::uint64_t after = runs >> 1;
        const std::uint64_t two = after | (after >> 1);
        const std::uint64_t four = two | (two >> 2);
        const std::uint64_t twelve = four | (four >> 4) | (four >> 8);
        const std::uint64_t long_runs = runs & ~twelve & long_starts;
        const std::uint32_t codes =
            static_cast<std::uint32_t>(count_bits(runs, long_runs)) + (runs != 0 && repeated ? 1u : 0u);
        bound += r == 0 || delta != 0 ? codes : 0u;
        colour = (word >> (w - 1)) & 1;
        above = word;
    }
    runs_bound = bound;
    if (black != 0) *at++ = static_cast<std::uint16_t>(row_start);  // the white pixel after the last row
    out.clear();
    NybbleSink sink(out);
    sink.expanded_runs(positions.at, at, limit);
    sink.terminate();
    sink.done();
    return sink.count();
}

}  // namespace

namespace words {

std::uint32_t pack_runs(const std::uint8_t* glyph, const GlyphGeometry& geometry, NybbleBuffer& out,
                        std::uint32_t limit) {
    return pack_runs_until(glyph, geometry, out, limit);
}

std::uint32_t pack_expanded(std::uint8_t* glyph, const GlyphGeometry& geometry, NybbleBuffer& out) {
    if (geometry.width <= WordRows::kMaxWidth) {
        const WordRows rows(glyph, geometry);
        apply_row_delta(glyph, geometry);
        return expanded_in_words(rows, geometry, out);
    }
    apply_row_delta(glyph, geometry);
    return expanded_by_rows(glyph, geometry, out);
}

void pack_quickly(std::uint8_t* glyph, const GlyphGeometry& geometry, NybbleBuffer& runs, NybbleBuffer& expanded,
                  std::uint32_t& s, std::uint32_t& e) {
    const std::uint32_t g = static_cast<std::uint32_t>(geometry.size());
    // The expanded compression first: the run-length packing can stop as
    // soon as it has more nybbles, since it has lost then (the choice is
    // the same, only its count is not told).
    const std::uint32_t limit = 2u * g;
    if (geometry.width <= WordRows::kMaxWidth) {
        // Rows of one word: the delta image is made from the words, the glyph stays.
        const WordRows rows(glyph, geometry);
        Positions positions;
        e = expanded_quick(rows, geometry, expanded, positions, s);
        const std::uint32_t runs_limit = e < limit ? e + 1 : limit;
        // The run-length packing is not made when it cannot come below the limit.
        if (s < runs_limit) s = pack_runs_in_words(rows, geometry, runs, runs_limit);
    } else {
        e = words::pack_expanded(glyph, geometry, expanded);
        undo_row_delta(glyph, geometry);
        s = pack_runs_until(glyph, geometry, runs, e < limit ? e + 1 : limit);
    }
}

void join_nybbles(const NybbleBuffer& nybbles, std::size_t n, std::uint8_t* out) {
    const std::uint8_t* in = nybbles.data();
    std::size_t j = 0;
    // Eight nybbles at a time (read little-endian: nybble 2j in the low byte
    // of each 16-bit lane), each pair into one byte, the four bytes side by side.
    for (; j + 4 <= n; j += 4) {
        std::uint64_t x = load_le64(in + 2 * j);
        x = ((x & 0x000F000F000F000Fu) << 4) | ((x >> 8) & 0x000F000F000F000Fu);
        x = (x | (x >> 8)) & 0x0000FFFF0000FFFFu;
        x = (x | (x >> 16)) & 0x00000000FFFFFFFFu;
        store_le32(out + j, static_cast<std::uint32_t>(x));
    }
    for (; j < n; ++j) out[j] = static_cast<std::uint8_t>((in[2 * j] << 4) | in[2 * j + 1]);
}

}  // namespace words

}  // namespace sorbel
