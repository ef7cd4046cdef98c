/*
 * Translates a printer description, read byte by byte, into the configuration file image or into
 * the messages that refuse it. translate() drives the run: EntryReader cuts the bytes into
 * entries, Translator::parse_entry() picks a parser by the key word, and the parsed values gather
 * in one ConfigValues. The first fault ends the run and is shown with position_lines(). Since
 * entries may come in any order, Translator::finish() checks which key words were given, and
 * builds the image, only after the last entry.
 */
#include "description.h"

#include <algorithm>

#include "common/bytes.h"
#include "common/failure.h"

namespace quenby {

// The index of a word here is its KeyWord value, and parse_entry() relies on that, so both lists
// change together. The words are matched as prefixes in this order: a word that began a later one
// would be taken in its place, which none does now.
const std::array<std::string_view, kKeyWordCount> kKeyWords{
    "name",           "upper_position", "pins",      "minimal_unit",   "maximal_unit",
    "dpi",            "constant",       "bit_image_mode", "normal_mode", "send_bit_image",
    "skip_spaces",    "line_feed",      "form_feed", "after_bit_image", "bit_row_header",
};

// The first four words share the top two bits, and every value of those bits has its word. The
// last two have one bit each and combine with them. The low four bits stay clear, since
// parse_number() puts pins / 8 there.
const std::array<UpperPositionWord, 6> kUpperPositionWords{{
    {"HIGH_BIT", 0x00},
    {"LOW_BIT", 0x80},
    {"LEFT_IS_HIGH", 0x40},
    {"LEFT_IS_LOW", 0xC0},
    {"NON_MOVING", 0x20},
    {"HEX_MODE", 0x10},
}};

namespace {

// Of an entry that is too long, this much of its first line is shown.
constexpr std::size_t kShownEntryStart = 60;

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool begins_entry(int c) { return (c >= 'a' && c <= 'z') || c == '_'; }
bool continues_entry(int c) { return c == ';' || is_blank(c); }
// constant is not listed as required because only a sequence that uses it makes it necessary,
// which finish() checks separately.
bool is_required(std::size_t k) {
    return k != kConstant && k != kLineFeed && k != kFormFeed && k != kAfterBitImage && k != kBitRowHeader;
}

std::string text(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    std::string s(a);
    s += b;
    s += c;
    return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading bytes and entries

int FileSource::get() {
    // Refills only when the buffer is used up. A short read marks the end at once, so the file is
    // not read again and later calls keep returning -1; EntryReader::take() may ask again after
    // the end.
    if (at_ == size_) {
        if (ended_) return -1;
        size_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
        at_ = 0;
        if (size_ < buffer_.size()) {
            ended_ = true;
            failed_ = std::ferror(file_) != 0;
        }
        if (size_ == 0) return -1;
    }
    return buffer_[at_++];
}

int EntryReader::peek() {
    if (!have_peeked_) {
        peeked_ = source_.get();
        have_peeked_ = true;
    }
    return peeked_;
}

int EntryReader::take() {
    const int c = peek();
    have_peeked_ = false;
    if (c == '\n') ++line_feeds_;
    return c;
}

bool EntryReader::skip_line(std::size_t taken) {
    // The line feed ends the loop uncounted, so a line of exactly 1048576 bytes passes and one
    // byte more is refused.
    for (int c = take(); c >= 0 && c != '\n'; c = take()) {
        if (++taken > kMaxLineSize) {
            line_too_long_ = true;
            return false;
        }
    }
    return true;
}

void EntryReader::append(Entry& entry, int byte) {
    // Keeps one byte more than an entry may hold, 7000 in all, while length_ goes on counting.
    // Memory stays bounded however many blanks come, and next() judges by length_.
    if (entry.bytes.size() <= kMaxEntrySize) entry.bytes.push_back(static_cast<char>(byte));
    ++length_;
}

// Called only with length_ above kMaxEntrySize, when 7000 bytes are kept, so the resize shortens
// and does not pad. The reader may be left in the middle of a line, so next() must not be called
// again; translate() stops there.
EntryReader::Entry& EntryReader::cut(Entry& entry) {
    entry.too_long = true;
    entry.bytes.resize(kMaxEntrySize);
    return entry;
}

std::optional<EntryReader::Entry> EntryReader::next() {
    for (;;) {
        const int c = peek();
        if (c < 0) return std::nullopt;
        if (begins_entry(c)) break;
        if (!skip_line()) return std::nullopt;
    }
    Entry entry;
    length_ = 0;
    for (int c = take(); c >= 0; c = take()) {
        append(entry, c);
        if (c == '\n') break;
        if (length_ > kMaxEntrySize) return cut(entry);
    }
    while (continues_entry(peek())) {
        // Both lengths are noted because a comment is recognised only after its leading blanks
        // have been added. They can differ, as the kept bytes stop at 7000.
        const std::size_t kept = entry.bytes.size();
        const std::size_t length = length_;
        std::size_t line = 0;  // bytes of this line read so far
        bool in_blanks = true;
        for (int c = take(); c >= 0; c = take()) {
            if (in_blanks && !is_blank(c)) {
                in_blanks = false;
                if (c == ';') {
                    // A comment: what was taken of its line is dropped again.
                    entry.bytes.resize(kept);
                    length_ = length;
                    if (!skip_line(line + 1)) return std::nullopt;
                    break;
                }
            }
            append(entry, c);
            if (c == '\n') break;
            // Leading blanks may still turn out to be a comment's; past them
            // the entry is known to be too long.
            if (!in_blanks && length_ > kMaxEntrySize) return cut(entry);
            // Only leading blanks get this far: once another byte is read, the entry's own limit
            // stops the line much sooner.
            if (++line > kMaxLineSize) {
                line_too_long_ = true;
                return std::nullopt;
            }
        }
    }
    // Catches an entry that went over the limit with a line feed or a line of blanks, which the
    // loops let through.
    if (length_ > kMaxEntrySize) return cut(entry);
    return entry;
}

// For the entry "pins: 7" and position 6 the result is "pins: " on one line and six spaces and "7"
// on the next, so the rest stands just where the first line breaks off.
std::string position_lines(std::string_view entry, std::size_t position) {
    position = std::min(position, entry.size());
    std::string lines(entry.substr(0, position));
    lines += '\n';
    std::size_t line_start = 0;
    // With position 0 the subtraction would wrap and rfind() would search the whole entry. A
    // position just after a line feed becomes line_start itself, hence no padding.
    if (position > 0) {
        const std::size_t line_feed = entry.rfind('\n', position - 1);
        if (line_feed != std::string_view::npos) line_start = line_feed + 1;
    }
    for (std::size_t i = line_start; i < position; ++i) lines += entry[i] == '\t' ? '\t' : ' ';
    lines += entry.substr(position);
    lines += '\n';
    return lines;
}

// ---------------------------------------------------------------------------
// Parsing entries

namespace {

// A number the way the description reads it: the decimal digits at the start,
// in 16 bits; no digit (a sign included) gives 0. `magnitude` is the true
// value, held at kBeyond once it passes 32767, for the key words whose values
// must not wrap.
struct Number {
    std::uint16_t value = 0;
    std::uint32_t magnitude = 0;
};
constexpr std::uint32_t kBeyond = 32768;

Number read_number(std::string_view s) {
    Number n;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        const unsigned digit = static_cast<unsigned>(c - '0');
        // The value keeps the low 16 bits while the magnitude stops at 32768: "65537" gives 1 and
        // 32768. The stop also keeps the multiplication within 32 bits however many digits follow.
        n.value = static_cast<std::uint16_t>(n.value * 10u + digit);
        n.magnitude = std::min(n.magnitude * 10u + digit, kBeyond);
    }
    return n;
}

// The digit's value in the base, or -1.
int digit_in_base(char c, int base) {
    const int d = common::hex_digit(c);
    return d >= 0 && d < base ? d : -1;
}

// Gathers the values of all entries. parse_entry() is called for each entry in source order and
// finish() once after the last; after a fault the object is not used further.
class Translator {
public:
    std::optional<Fault> parse_entry(std::string_view entry);
    Translation finish();

private:
    std::optional<Fault> parse_name(std::string_view entry, std::size_t value);
    std::optional<Fault> parse_upper_position(std::string_view entry, std::size_t value);
    std::optional<Fault> parse_number(std::string_view entry, std::size_t value, KeyWord key);
    std::optional<Fault> parse_sequence(std::string_view entry, std::size_t value, KeyWord key);
    void put_word(std::size_t offset, std::uint16_t v) { common::put_le16(values_.header.data() + offset, v); }

    ConfigValues values_;
    std::array<unsigned, kKeyWordCount> given_{};
    bool uses_constant_ = false;
};

std::optional<Fault> Translator::parse_entry(std::string_view entry) {
    const auto key = std::find_if(kKeyWords.begin(), kKeyWords.end(),
                                  [&](std::string_view k) { return entry.substr(0, k.size()) == k; });
    if (key == kKeyWords.end()) {
        // The run of letters and underscores puts the fault just after the unknown word: "pinz:
        // 24" gives position 4.
        std::size_t run = 0;
        while (run < entry.size() && begins_entry(static_cast<unsigned char>(entry[run]))) ++run;
        return Fault{"Unknown key_word!\n", run};
    }
    const KeyWord k = static_cast<KeyWord>(key - kKeyWords.begin());
    const std::size_t colon = entry.find(':', key->size());
    if (colon == std::string_view::npos) return Fault{"key_word missing : !\n", key->size()};
    std::size_t value = colon + 1;
    while (value < entry.size() && is_blank(static_cast<unsigned char>(entry[value]))) ++value;
    ++given_[k];

    switch (k) {
        case kName: return parse_name(entry, value);
        case kUpperPosition: return parse_upper_position(entry, value);
        case kPins:
        case kMinimalUnit:
        case kMaximalUnit:
        case kDpi:
        case kConstant: return parse_number(entry, value, k);
        default: return parse_sequence(entry, value, k);
    }
}

std::optional<Fault> Translator::parse_name(std::string_view entry, std::size_t value) {
    std::size_t end = value;
    // A control byte, such as the CR or LF of the line, ends the name; spaces belong to it, even
    // at its end. The length is tested before a byte is taken, so sixteen bytes pass and the fault
    // lies at the seventeenth.
    while (end < entry.size() && static_cast<unsigned char>(entry[end]) >= 0x20) {
        if (end - value == kNameSize) return Fault{"Too long name!\n", end};
        ++end;
    }
    // Clearing first fills a short name up with zeros, and the lister finds the name's end by the
    // first of them.
    std::fill_n(values_.header.begin() + kNameOffset, kNameSize, 0);
    std::copy(entry.begin() + static_cast<std::ptrdiff_t>(value), entry.begin() + static_cast<std::ptrdiff_t>(end),
              values_.header.begin() + kNameOffset);
    return std::nullopt;
}

std::optional<Fault> Translator::parse_upper_position(std::string_view entry, std::size_t value) {
    std::size_t p = value;
    for (;;) {
        while (p < entry.size() && is_blank(static_cast<unsigned char>(entry[p]))) ++p;
        if (p == entry.size()) return std::nullopt;
        const std::string_view rest = entry.substr(p);
        const auto word = std::find_if(kUpperPositionWords.begin(), kUpperPositionWords.end(),
                                       [&](const UpperPositionWord& w) { return rest.substr(0, w.word.size()) == w.word; });
        if (word == kUpperPositionWords.end()) {
            return Fault{text("Unknown parameter in ", kKeyWords[kUpperPosition], "!\n"), p};
        }
        // The bits are ORed in because several words may be given and pins shares this byte,
        // whichever of the two entries comes first.
        values_.header[kLayoutOffset] |= word->bits;
        while (p < entry.size() && !is_blank(static_cast<unsigned char>(entry[p]))) ++p;
    }
}

std::optional<Fault> Translator::parse_number(std::string_view entry, std::size_t value, KeyWord key) {
    const Number n = read_number(entry.substr(value));
    const std::string_view name = kKeyWords[key];
    auto fault = [&](std::string message) { return Fault{std::move(message), value}; };
    switch (key) {
        case kPins:
            if (n.magnitude == 0) return fault(text("Invalid value for ", name, "!\n"));
            if (n.magnitude >= 128) return fault(text(name, " must be less than 128!\n"));
            if (n.magnitude % 8 != 0) return fault(text(name, " must be a multiple of 8!\n"));
            // The tests leave 8 to 120 in steps of eight, so the quotient is 1 to 15 and fits the
            // low four bits: 24 pins are stored as 3.
            values_.header[kLayoutOffset] |= static_cast<std::uint8_t>(n.magnitude / 8);
            return std::nullopt;
        case kConstant:
            if (n.magnitude >= 256) return fault(text(name, " must be less than 256!\n"));
            if (n.magnitude == 0) return fault(text("Invalid value for ", name, "!\n"));
            values_.header[kConstantOffset] = static_cast<std::uint8_t>(n.magnitude);
            return std::nullopt;
        default: break;
    }
    // minimal_unit, maximal_unit, dpi: any 16-bit value but 0.
    if (n.value == 0) return fault(text("Invalid value for ", name, "!\n"));
    put_word(key == kMinimalUnit ? kMinimalUnitOffset : key == kMaximalUnit ? kMaximalUnitOffset : kDpiOffset, n.value);
    return std::nullopt;
}

// The command sequence notation, read item by item into the chunks of its
// work area. Blanks between items count for nothing; a byte below 0x20 that
// is no blank ends the sequence.
std::optional<Fault> Translator::parse_sequence(std::string_view entry, std::size_t value, KeyWord key) {
    const std::size_t n = entry.size();
    // Without the cast a byte from 0x80 up would be negative where char is signed, and the test
    // against 0x20 would end the sequence there.
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(entry[i]); };
    auto ends_item = [&](std::size_t i) { return i == n || is_blank(at(i)); };
    auto fault = [&](std::size_t position) {
        return Fault{text("Invalid parameter in ", kKeyWords[key], "!\n"), position};
    };
    // Takes the next character of an escape's name. The fault of a wrong one
    // lies just after it; a blank or the end stops the reading before it.
    auto take = [&](std::size_t& p) -> char {
        if (ends_item(p)) return '\0';
        return entry[p++];
    };
    auto expect = [&](std::size_t& p, std::string_view letters) -> bool {
        for (char letter : letters) {
            if (take(p) != letter) return false;
        }
        return true;
    };

    SequenceEncoder encoder;
    std::size_t p = value;
    for (;;) {
        while (p < n && is_blank(at(p))) ++p;
        const bool end = p == n || at(p) < 0x20;
        // Comes ahead of the break because closing a full chunk can still make the sequence too
        // long when no item follows.
        if (!encoder.before_item()) return fault(p);
        if (end) break;

        if (at(p) != '\\') {
            encoder.add_byte(at(p++));
            continue;
        }
        ++p;
        if (ends_item(p)) {  // a lone backslash
            encoder.add_byte('\\');
            continue;
        }
        const char letter = entry[p++];
        int base = 0;
        unsigned number = 0;
        // The first digit of a decimal number already counts, while 0 and x only choose the base.
        // \27, \033 and \x1b all give 27; the second goes 0 * 8 + 3 = 3, then 3 * 8 + 3 = 27.
        if (letter >= '1' && letter <= '9') {
            base = 10;
            number = static_cast<unsigned>(letter - '0');
        } else if (letter == '0') {
            base = 8;
        } else if (letter == 'x' || letter == 'X') {
            base = 16;
        }
        if (base != 0) {
            // Each digit is tested as it is added; the digits end at a blank
            // or at the end of the entry.
            while (!ends_item(p)) {
                const int digit = digit_in_base(entry[p++], base);
                if (digit < 0) return fault(p);
                number = number * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
                // Testing after each digit keeps the number below 256 before the next step, so it
                // cannot overflow: \300 is refused at its third digit.
                if (number >= 256) return fault(p);
            }
            encoder.add_byte(static_cast<std::uint8_t>(number));
            continue;
        }

        FieldKind kind = FieldKind::none;
        switch (letter) {
            case 'E':
            case 'S':
                if (!expect(p, letter == 'E' ? "SC" : "P")) return fault(p);
                if (!ends_item(p)) return fault(p);
                encoder.add_byte(letter == 'E' ? 0x1B : 0x20);
                continue;
            case 'b':
            case 'B':
                if (!expect(p, "2")) return fault(p);
                kind = letter == 'b' ? FieldKind::b2 : FieldKind::B2;
                break;
            case 'd':
                switch (take(p)) {
                    case '3': kind = FieldKind::d3; break;
                    case '4': kind = FieldKind::d4; break;
                    case '5': kind = FieldKind::d5; break;
                    case '?': kind = FieldKind::d_any; break;
                    default: return fault(p);
                }
                break;
            default: return fault(p);
        }
        // Modifier letters; once one is read, the next item may follow at once.
        const std::size_t modifiers = p;
        while (p < n && std::string_view("MTID").find(entry[p]) != std::string_view::npos) ++p;
        // \b2A is refused for want of a blank, while \b2TA is a field with the letter T followed
        // by the byte A.
        if (p == modifiers && !ends_item(p)) return fault(p);
        if (!encoder.add_field(kind, entry.substr(modifiers, p - modifiers))) return fault(p);
    }
    encoder.finish();
    // The constant may be defined in a later entry, so its use is only noted here and checked in
    // finish().
    uses_constant_ = uses_constant_ || encoder.uses_constant();
    // The key words from bit_image_mode on stand in file order, so the difference is the index, 0
    // to 7. The encoded bytes replace the default that ConfigValues put there.
    values_.sequences[key - kFirstSequence] = encoder.bytes();
    return std::nullopt;
}

Translation Translator::finish() {
    Translation t;
    for (std::size_t k = 0; k < kKeyWordCount; ++k) {
        if (given_[k] == 0 && is_required(k)) t.messages += text(kKeyWords[k], " is not found!\n");
        if (given_[k] > 1) t.messages += text("Too many ", kKeyWords[k], "!\n");
    }
    if (uses_constant_ && given_[kConstant] == 0) t.messages += "constant: is not properly defined!\n";
    if (!t.messages.empty()) return t;

    Bytes image = build_image(values_);
    // The limit on each sequence does not ensure this: eight sequences of 1003 bytes and the 29 of
    // the header would make 8053.
    if (image.size() > kImageSize) {
        t.messages = common::project_message("quenby", "cannot translate the description",
                                             "the cfg file would take " + std::to_string(image.size()) +
                                                 " bytes, at most " + std::to_string(kImageSize));
        return t;
    }
    t.ok = true;
    t.image = std::move(image);
    return t;
}

}  // namespace

Translation translate(ByteSource& source) {
    Translator translator;
    EntryReader reader(source);
    for (;;) {
        const std::optional<EntryReader::Entry> entry = reader.next();
        if (!entry) break;
        Translation refused;
        if (entry->too_long) {
            // The entry is not shown whole: its first line (or the start of
            // it) tells which one it is.
            const std::string_view first = std::string_view(entry->bytes).substr(0, entry->bytes.find_first_of("\r\n"));
            std::string shown(first.substr(0, kShownEntryStart));
            if (first.size() > kShownEntryStart) shown += "...";
            refused.messages = common::project_message("quenby", "cannot translate the entry " + shown,
                                                       "it is longer than " + std::to_string(kMaxEntrySize) + " bytes");
            return refused;
        }
        if (std::optional<Fault> fault = translator.parse_entry(entry->bytes)) {
            refused.messages = fault->message;
            refused.messages += position_lines(entry->bytes, fault->position);
            return refused;
        }
    }
    // Must come before finish(): next() returns nothing both at the end of the source and at a
    // line that is too long, and in the second case the entries read so far are not the whole
    // description.
    if (reader.line_too_long()) {
        Translation refused;
        refused.messages = common::project_message("quenby",
                                                   "cannot translate line " + std::to_string(reader.line_number()),
                                                   "it is longer than " + std::to_string(kMaxLineSize) + " bytes");
        return refused;
    }
    return translator.finish();
}

Translation translate(std::string_view source) {
    BufferSource bytes(source);
    return translate(bytes);
}

}  // namespace quenby
