// The modified Huffman codes of ITU-T T.4 (one-dimensional coding) and the
// mode codes of the two-dimensional codings (T.4 two-dimensional and T.6),
// written as the Recommendations print them, and the byte-indexed lookup
// tables that the decoders read them through, built from those rows at
// compile time.
//
// Bits are written here in transmission order, the first bit on the left. A
// fax file holds them least significant bit first, so the next 8 bits of the
// data, taken as one byte, have the first bit in bit 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brenna {

struct T4Code {
    std::int16_t run;       // run length in pixels
    std::string_view bits;  // the code, first bit first
};

// T.4 Table 2: terminating codes, white.
inline constexpr T4Code kWhiteTerminating[] = {
    {0, "00110101"}, {1, "000111"},   {2, "0111"},     {3, "1000"},     {4, "1011"},     {5, "1100"},
    {6, "1110"},     {7, "1111"},     {8, "10011"},    {9, "10100"},    {10, "00111"},   {11, "01000"},
    {12, "001000"},  {13, "000011"},  {14, "110100"},  {15, "110101"},  {16, "101010"},  {17, "101011"},
    {18, "0100111"}, {19, "0001100"}, {20, "0001000"}, {21, "0010111"}, {22, "0000011"}, {23, "0000100"},
    {24, "0101000"}, {25, "0101011"}, {26, "0010011"}, {27, "0100100"}, {28, "0011000"}, {29, "00000010"},
    {30, "00000011"}, {31, "00011010"}, {32, "00011011"}, {33, "00010010"}, {34, "00010011"},
    {35, "00010100"}, {36, "00010101"}, {37, "00010110"}, {38, "00010111"}, {39, "00101000"},
    {40, "00101001"}, {41, "00101010"}, {42, "00101011"}, {43, "00101100"}, {44, "00101101"},
    {45, "00000100"}, {46, "00000101"}, {47, "00001010"}, {48, "00001011"}, {49, "01010010"},
    {50, "01010011"}, {51, "01010100"}, {52, "01010101"}, {53, "00100100"}, {54, "00100101"},
    {55, "01011000"}, {56, "01011001"}, {57, "01011010"}, {58, "01011011"}, {59, "01001010"},
    {60, "01001011"}, {61, "00110010"}, {62, "00110011"}, {63, "00110100"},
};

// T.4 Table 2: terminating codes, black.
inline constexpr T4Code kBlackTerminating[] = {
    {0, "0000110111"},    {1, "010"},           {2, "11"},            {3, "10"},
    {4, "011"},           {5, "0011"},          {6, "0010"},          {7, "00011"},
    {8, "000101"},        {9, "000100"},        {10, "0000100"},      {11, "0000101"},
    {12, "0000111"},      {13, "00000100"},     {14, "00000111"},     {15, "000011000"},
    {16, "0000010111"},   {17, "0000011000"},   {18, "0000001000"},   {19, "00001100111"},
    {20, "00001101000"},  {21, "00001101100"},  {22, "00000110111"},  {23, "00000101000"},
    {24, "00000010111"},  {25, "00000011000"},  {26, "000011001010"}, {27, "000011001011"},
    {28, "000011001100"}, {29, "000011001101"}, {30, "000001101000"}, {31, "000001101001"},
    {32, "000001101010"}, {33, "000001101011"}, {34, "000011010010"}, {35, "000011010011"},
    {36, "000011010100"}, {37, "000011010101"}, {38, "000011010110"}, {39, "000011010111"},
    {40, "000001101100"}, {41, "000001101101"}, {42, "000011011010"}, {43, "000011011011"},
    {44, "000001010100"}, {45, "000001010101"}, {46, "000001010110"}, {47, "000001010111"},
    {48, "000001100100"}, {49, "000001100101"}, {50, "000001010010"}, {51, "000001010011"},
    {52, "000000100100"}, {53, "000000110111"}, {54, "000000111000"}, {55, "000000100111"},
    {56, "000000101000"}, {57, "000001011000"}, {58, "000001011001"}, {59, "000000101011"},
    {60, "000000101100"}, {61, "000001011010"}, {62, "000001100110"}, {63, "000001100111"},
};

// T.4 Table 3a: make-up codes, white.
inline constexpr T4Code kWhiteMakeUp[] = {
    {64, "11011"},       {128, "10010"},      {192, "010111"},     {256, "0110111"},
    {320, "00110110"},   {384, "00110111"},   {448, "01100100"},   {512, "01100101"},
    {576, "01101000"},   {640, "01100111"},   {704, "011001100"},  {768, "011001101"},
    {832, "011010010"},  {896, "011010011"},  {960, "011010100"},  {1024, "011010101"},
    {1088, "011010110"}, {1152, "011010111"}, {1216, "011011000"}, {1280, "011011001"},
    {1344, "011011010"}, {1408, "011011011"}, {1472, "010011000"}, {1536, "010011001"},
    {1600, "010011010"}, {1664, "011000"},    {1728, "010011011"},
};

// T.4 Table 3a: make-up codes, black.
inline constexpr T4Code kBlackMakeUp[] = {
    {64, "0000001111"},     {128, "000011001000"},  {192, "000011001001"},  {256, "000001011011"},
    {320, "000000110011"},  {384, "000000110100"},  {448, "000000110101"},  {512, "0000001101100"},
    {576, "0000001101101"}, {640, "0000001001010"}, {704, "0000001001011"}, {768, "0000001001100"},
    {832, "0000001001101"}, {896, "0000001110010"}, {960, "0000001110011"}, {1024, "0000001110100"},
    {1088, "0000001110101"}, {1152, "0000001110110"}, {1216, "0000001110111"}, {1280, "0000001010010"},
    {1344, "0000001010011"}, {1408, "0000001010100"}, {1472, "0000001010101"}, {1536, "0000001011010"},
    {1600, "0000001011011"}, {1664, "0000001100100"}, {1728, "0000001100101"},
};

// T.4 Table 3b: extended make-up codes, the same for white and black.
inline constexpr T4Code kExtendedMakeUp[] = {
    {1792, "00000001000"},  {1856, "00000001100"},  {1920, "00000001101"},  {1984, "000000010010"},
    {2048, "000000010011"}, {2112, "000000010100"}, {2176, "000000010101"}, {2240, "000000010110"},
    {2304, "000000010111"}, {2368, "000000011100"}, {2432, "000000011101"}, {2496, "000000011110"},
    {2560, "000000011111"},
};

// One entry of a lookup table.
//   In entries 0 to 255, indexed by the next 8 bits: a code of at most 8 bits
//   has its run as value and its length as length; the prefix of longer codes
//   has the index of its extension block as value and 8 + k as length, k being
//   the bits the block is indexed by; index 0 (eight 0 bits) is the EOL mark.
//   In an extension block, indexed by the k bits after the prefix: the run of
//   the code they begin and that code's length minus 8.
struct CodeEntry {
    std::int16_t value;
    std::int16_t length;
};

inline constexpr std::int16_t kEolMark = 32767;
// Runs below this are terminating codes; runs from it up are make-up codes.
inline constexpr std::int16_t kFirstMakeUp = 64;

// How a table was put together, so that tests and the build can check it.
template <std::size_t N>
struct CodeTable {
    std::array<CodeEntry, N> entries{};
    bool complete = false;  // every index begins exactly one code
};

namespace t4_detail {

// The code's bits as an index: the first bit in bit 0.
constexpr unsigned index_bits(std::string_view bits, std::size_t from, std::size_t count) {
    unsigned v = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (bits[from + i] == '1') v |= 1u << i;
    return v;
}

template <std::size_t N, std::size_t A, std::size_t B, std::size_t C>
constexpr CodeTable<N> build_table(const T4Code (&terminating)[A], const T4Code (&make_up)[B],
                                   const T4Code (&extended)[C]) {
    CodeTable<N> t{};
    std::array<int, N> hits{};  // how many codes claimed each entry
    std::array<const T4Code*, A + B + C> codes{};
    std::size_t count = 0;
    for (const T4Code& c : terminating) codes[count++] = &c;
    for (const T4Code& c : make_up) codes[count++] = &c;
    for (const T4Code& c : extended) codes[count++] = &c;

    t.entries[0] = {kEolMark, 8};
    hits[0] = 1;
    bool sound = true;
    // Codes of up to 8 bits: every index that begins with the code.
    for (std::size_t n = 0; n < count; ++n) {
        const std::string_view bits = codes[n]->bits;
        if (bits.size() > 8) continue;
        const unsigned code = index_bits(bits, 0, bits.size());
        for (unsigned i = 0; i < 256; ++i) {
            if ((i & ((1u << bits.size()) - 1)) != code) continue;
            t.entries[i] = {codes[n]->run, static_cast<std::int16_t>(bits.size())};
            ++hits[i];
        }
    }
    // Longer codes: one extension block for each 8-bit prefix, in the order
    // the prefixes first appear in the rows.
    std::size_t next_block = 256;
    for (std::size_t n = 0; n < count; ++n) {
        const std::string_view bits = codes[n]->bits;
        if (bits.size() <= 8) continue;
        const unsigned prefix = index_bits(bits, 0, 8);
        if (hits[prefix] != 0) continue;  // this prefix has its block already
        std::size_t longest = 0;
        for (std::size_t m = 0; m < count; ++m) {
            const std::string_view other = codes[m]->bits;
            if (other.size() > 8 && index_bits(other, 0, 8) == prefix && other.size() > longest)
                longest = other.size();
        }
        const std::size_t k = longest - 8;
        if (next_block + (std::size_t{1} << k) > N) return t;  // does not fit: incomplete
        t.entries[prefix] = {static_cast<std::int16_t>(next_block), static_cast<std::int16_t>(8 + k)};
        hits[prefix] = 1;
        for (std::size_t m = 0; m < count; ++m) {
            const std::string_view other = codes[m]->bits;
            if (other.size() <= 8 || index_bits(other, 0, 8) != prefix) continue;
            const std::size_t rest = other.size() - 8;
            const unsigned tail = index_bits(other, 8, rest);
            for (unsigned j = 0; j < (1u << k); ++j) {
                if ((j & ((1u << rest) - 1)) != tail) continue;
                t.entries[next_block + j] = {codes[m]->run, static_cast<std::int16_t>(rest)};
                ++hits[next_block + j];
            }
        }
        next_block += std::size_t{1} << k;
    }
    for (std::size_t i = 0; i < N; ++i)
        if (hits[i] != 1) sound = false;
    t.complete = sound && next_block == N;
    return t;
}

}  // namespace t4_detail

// White: 256 entries, eight blocks of 2 for the 9-bit make-up codes and one
// block of 16 for the extended make-up codes. Black: 256 entries, five blocks
// of 16 and two of 32 (the prefixes of the 13-bit make-up codes).
inline constexpr std::size_t kWhiteTableSize = 288;
inline constexpr std::size_t kBlackTableSize = 400;

inline constexpr CodeTable<kWhiteTableSize> kWhiteTable =
    t4_detail::build_table<kWhiteTableSize>(kWhiteTerminating, kWhiteMakeUp, kExtendedMakeUp);
inline constexpr CodeTable<kBlackTableSize> kBlackTable =
    t4_detail::build_table<kBlackTableSize>(kBlackTerminating, kBlackMakeUp, kExtendedMakeUp);

static_assert(kWhiteTable.complete, "the white codes must cover every 8-bit index and extension exactly once");
static_assert(kBlackTable.complete, "the black codes must cover every 8-bit index and extension exactly once");

// The same tables with one access for every code: indexed by the next 12
// (white) or 13 (black) bits, the longest codes' lengths, each entry the run
// and the whole length of the code those bits begin with (kEolMark and 8 for
// eight 0 bits). Built from the byte-indexed tables above.
template <std::size_t Bits, std::size_t N>
constexpr std::array<CodeEntry, std::size_t{1} << Bits> direct_table(const CodeTable<N>& t) {
    std::array<CodeEntry, std::size_t{1} << Bits> d{};
    for (std::size_t i = 0; i < d.size(); ++i) {
        const CodeEntry e = t.entries[i & 0xFFu];
        if (e.length <= 8) {
            d[i] = e;
            continue;
        }
        const unsigned k = static_cast<unsigned>(e.length) - 8;
        const CodeEntry x = t.entries[static_cast<std::size_t>(e.value) + ((i >> 8) & ((1u << k) - 1))];
        d[i] = {x.value, static_cast<std::int16_t>(8 + x.length)};
    }
    return d;
}

inline constexpr unsigned kWhiteDirectBits = 12;
inline constexpr unsigned kBlackDirectBits = 13;
inline constexpr auto kWhiteDirect = direct_table<kWhiteDirectBits>(kWhiteTable);
inline constexpr auto kBlackDirect = direct_table<kBlackDirectBits>(kBlackTable);

// A white terminating code and the black terminating code after it, the
// pair that makes up most of a one-dimensional line of short runs: indexed by
// the next 12 bits, the two runs and the pair's whole length, or length 0
// where those bits do not begin such a pair whole (a make-up code or the EOL
// mark of either colour, or a black code that goes on past the 12 bits).
struct alignas(4) PairEntry {  // one load
    std::uint8_t white = 0;
    std::uint8_t black = 0;
    std::uint8_t length = 0;
};

inline constexpr unsigned kPairBits = 12;

constexpr std::array<PairEntry, std::size_t{1} << kPairBits> pair_table() {
    std::array<PairEntry, std::size_t{1} << kPairBits> p{};
    for (std::size_t i = 0; i < p.size(); ++i) {
        const CodeEntry w = kWhiteDirect[i & ((1u << kWhiteDirectBits) - 1)];
        if (w.value >= kFirstMakeUp || static_cast<unsigned>(w.length) > kPairBits) continue;
        const unsigned rest = kPairBits - static_cast<unsigned>(w.length);
        // The bits after the white code, those past the 12 taken as 0: a black
        // code no longer than `rest` is the same whatever they are.
        const CodeEntry b = kBlackDirect[(i >> w.length) & ((1u << rest) - 1)];
        if (b.value >= kFirstMakeUp || static_cast<unsigned>(b.length) > rest) continue;
        p[i] = {static_cast<std::uint8_t>(w.value), static_cast<std::uint8_t>(b.value),
                static_cast<std::uint8_t>(w.length + b.length)};
    }
    return p;
}

inline constexpr auto kPairs = pair_table();

// Runs of both colours laid several at once, for the one-dimensional lines of
// short runs (a page of halftone or noise): in the part of the colour of the
// next run (white first, then black), indexed by the next kRunBits bits, as
// many whole terminating codes in a row as those bits begin, the colours
// alternating, while their pixels stay within kRunPixels and every black one
// within the first kRunPattern of them. An entry holds
//   bits 0-3    the bits those codes take (bits 4 and 5 are 0, so that the
//               low 6 bits are the shift itself);
//   bits 6-10   their pixels;
//   kRunOdd     set if they are an odd number: the next run is of the other
//               colour. It is the size of a part in bytes, so that the
//               entry's bit moves a pointer to the other part (the table is
//               aligned to twice that size);
//   the bits above it: the pixels' pattern, black 1, the first pixel in
//               bit 31;
// and is 0 where the bits begin no such code (a make-up code, the EOL mark,
// a code longer than the bits left, a run of more pixels).
inline constexpr unsigned kRunBits = 12;
inline constexpr std::size_t kRunPart = std::size_t{1} << kRunBits;
inline constexpr std::uint32_t kRunOdd = sizeof(std::uint32_t) << kRunBits;
inline constexpr std::uint32_t kRunPatternMask = ~(2 * kRunOdd - 1);
inline constexpr int kRunPattern = 29 - static_cast<int>(kRunBits);
inline constexpr int kRunPixels = 31;
static_assert(kRunOdd > 0x7FFu && 4 * kRunBits <= 56, "an entry's fields must not overlap, four lookups fit 56 bits");
constexpr unsigned run_bits_taken(std::uint32_t e) { return e & 0x3Fu; }
constexpr int run_pixels(std::uint32_t e) { return static_cast<int>((e >> 6) & 0x1Fu); }

constexpr std::array<std::uint32_t, 2 * kRunPart> run_table() {
    std::array<std::uint32_t, 2 * kRunPart> t{};
    for (std::uint32_t i = 0; i < t.size(); ++i) {
        bool black = i >= kRunPart;
        const std::uint32_t bits = i & (kRunPart - 1);
        unsigned taken = 0;
        int pixels = 0;
        int codes = 0;
        std::uint32_t pattern = 0;
        for (;;) {
            const unsigned rest = kRunBits - taken;
            // The bits past those of the index taken as 0: a code no longer
            // than `rest` is the same whatever they are.
            const std::uint32_t next = bits >> taken;
            const CodeEntry c = black ? kBlackDirect[next & ((1u << kBlackDirectBits) - 1)]
                                      : kWhiteDirect[next & ((1u << kWhiteDirectBits) - 1)];
            if (c.value >= kFirstMakeUp || static_cast<unsigned>(c.length) > rest) break;
            if (pixels + c.value > kRunPixels || (black && pixels + c.value > kRunPattern)) break;
            if (black)
                for (int k = pixels; k < pixels + c.value; ++k) pattern |= std::uint32_t{1} << (31 - k);
            pixels += c.value;
            taken += static_cast<unsigned>(c.length);
            ++codes;
            black = !black;
        }
        if (codes == 0) continue;
        t[i] = pattern | static_cast<std::uint32_t>(pixels) << 6 | (codes & 1 ? kRunOdd : 0u) | taken;
    }
    return t;
}

alignas(2 * kRunOdd) inline constexpr std::array<std::uint32_t, 2 * kRunPart> kRuns = run_table();

// The modes of the two-dimensional codings.
enum class Mode : std::int8_t { invalid, pass, horizontal, vertical, extension, eol };

struct ModeCode {
    Mode mode;
    std::int8_t offset;     // vertical: a1 - b1
    std::string_view bits;  // the code, first bit first
};

// T.4 Table 4 (and T.6 Table 1): the two-dimensional code table.
inline constexpr ModeCode kModeCodes[] = {
    {Mode::pass, 0, "0001"},
    {Mode::horizontal, 0, "001"},
    {Mode::vertical, 0, "1"},
    {Mode::vertical, 1, "011"},      // VR1
    {Mode::vertical, 2, "000011"},   // VR2
    {Mode::vertical, 3, "0000011"},  // VR3
    {Mode::vertical, -1, "010"},     // VL1
    {Mode::vertical, -2, "000010"},  // VL2
    {Mode::vertical, -3, "0000010"}, // VL3
    {Mode::extension, 0, "0000001"}, // followed by 3 bits naming the extension
};

struct alignas(4) ModeEntry {  // one load
    Mode mode = Mode::invalid;
    std::int8_t offset = 0;
    std::int8_t length = 0;
};

struct ModeTable {
    std::array<ModeEntry, 256> entries{};
    bool complete = false;  // every index but "seven 0 bits and a 1" begins exactly one code
};

namespace t4_detail {

constexpr ModeTable build_mode_table() {
    ModeTable t{};
    std::array<int, 256> hits{};
    // Eight 0 bits begin no mode code: the EOL (or EOFB) mark.
    t.entries[0] = {Mode::eol, 0, 8};
    hits[0] = 1;
    for (const ModeCode& c : kModeCodes) {
        const unsigned code = index_bits(c.bits, 0, c.bits.size());
        for (unsigned i = 0; i < 256; ++i) {
            if ((i & ((1u << c.bits.size()) - 1)) != code) continue;
            t.entries[i] = {c.mode, c.offset, static_cast<std::int8_t>(c.bits.size())};
            ++hits[i];
        }
    }
    bool sound = true;
    for (unsigned i = 0; i < 256; ++i)
        if (hits[i] != (i == 0x80 ? 0 : 1)) sound = false;
    t.complete = sound;
    return t;
}

}  // namespace t4_detail

inline constexpr ModeTable kModeTable = t4_detail::build_mode_table();
static_assert(kModeTable.complete, "the mode codes must cover every 8-bit index but 00000001 exactly once");

}  // namespace brenna
