/*
 * Turns the bytes of a configuration file back into text, one line for each value, in the key
 * words and escape notation of the description language. list_configuration() settles the version
 * first, then reads the header fields and the eight sequences in order through a Lister. Lines are
 * added as soon as their value is read, so a damaged file still gives those found before the
 * damage, along with the failure.
 */
#include "listing.h"

#include <cstdint>
#include <cstdio>

#include "common/bytes.h"
#include "config_file.h"
#include "description.h"

namespace quenby {

namespace {

// The colon of every line stands after this many columns.
constexpr std::size_t kKeyWordColumns = 16;

// byte() and word() add no bounds test of their own. The caller first asks has() with the offset
// just past the last byte it wants.
class Lister {
public:
    explicit Lister(common::ByteView data) : data_(data) {}

    std::uint8_t byte(std::size_t offset) const { return data_[offset]; }
    bool has(std::size_t end) const { return end <= data_.size; }
    // The number is taken as signed, so a stored 0xFFFF is listed as -1.
    std::int16_t word(std::size_t offset) const {
        return static_cast<std::int16_t>(common::get_le16(data_.data + offset));
    }

    // The sequence text of the chunks from `offset` on; false where a chunk
    // lies beyond the data. `offset` ends after the last chunk.
    bool sequence_text(std::size_t& offset, std::string& text) const;

private:
    common::ByteView data_;
};

// Values that are not plain characters stand apart, a space on each side.
void open_escape(std::string& text) {
    // An escape leaves a space behind it, so a second one right after it adds none: the bytes 0x1B
    // 0x20 become "\ESC \SP ".
    if (!text.empty() && text.back() != ' ') text += ' ';
    text += '\\';
}

std::string field_text(std::uint8_t field) {
    static constexpr std::string_view kNames[] = {"", "b2", "B2", "d3", "d4", "d5", "d?", "ER"};
    std::string s(kNames[field & kKindMask]);
    if (field & kModifierT) s += 'T';
    // The letters come out in the order T, D, I, M, however they were written. Field byte 0x93 has
    // kind 3, the T bit and a D count of 1, which gives "d3TD".
    s.append((field & kDCountMask) >> kDCountShift, 'D');
    if (field & kModifierI) s += 'I';
    if (field & kModifierM) s += 'M';
    return s;
}

bool Lister::sequence_text(std::size_t& offset, std::string& text) const {
    // Every chunk takes at least its head, so the chain ends within the data.
    for (;;) {
        if (!has(offset + kChunkHeadSize)) return false;
        const std::size_t size = byte(offset);
        const bool more = (byte(offset + 1) & kMoreChunks) != 0;
        const std::size_t position = byte(offset + 2);
        const std::uint8_t field = byte(offset + 3);
        const FieldKind kind = static_cast<FieldKind>(field & kKindMask);
        const std::size_t start = offset + kChunkHeadSize;
        // Tested before the data is read, which covers every byte() call in the loop below, as i
        // stays under size.
        if (!has(start + size)) return false;
        for (std::size_t i = 0; i < size;) {
            if (kind != FieldKind::none && i == position) {
                open_escape(text);
                text += field_text(field);
                text += ' ';
                i += placeholder_size(kind);
                continue;
            }
            const std::uint8_t b = byte(start + i++);
            // A space falls outside this range because the notation ignores blanks between items;
            // it has to be written as \SP.
            if (b >= 0x21 && b <= 0x7F) {
                text += static_cast<char>(b);
                continue;
            }
            open_escape(text);
            if (b == 0x1B) {
                text += "ESC";
            } else if (b == 0x20) {
                text += "SP";
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "x%02x", unsigned{b});
                text += hex;
            }
            text += ' ';
        }
        // The next head is found from the chunk's size and not from i, which a placeholder may
        // have carried past the end.
        offset = start + size;
        if (!more) return true;
    }
}

std::string number_text(int value) {
    char s[16];
    std::snprintf(s, sizeof s, "%3d", value);
    return s;
}

}  // namespace

std::string listing_line(std::string_view key_word, std::string_view value) {
    std::string line(key_word);
    if (line.size() < kKeyWordColumns) line.append(kKeyWordColumns - line.size(), ' ');
    line += ": ";
    line += value;
    line += '\n';
    return line;
}

Listing list_configuration(std::string_view data) {
    Listing listing;
    // From here on the cut data counts as the whole file, so a chunk that reaches past 7000 bytes
    // is reported as damage.
    data = data.substr(0, kImageSize);
    listing.data_size = data.size();
    const Version version = test_version(data);
    switch (version) {
        case Version::old: listing.failure = ListingFailure::old_version; return listing;
        case Version::not_config: listing.failure = ListingFailure::not_config; return listing;
        case Version::current:
        case Version::earlier: break;
    }
    const bool with_dpi = version == Version::current;
    const Lister in(data);
    auto add = [&](KeyWord key, std::string_view value) { listing.lines += listing_line(kKeyWords[key], value); };
    auto stop = [&]() {
        listing.failure = ListingFailure::damaged;
        return listing;
    };

    // The test has seen offset 18, so the name and offset 17 are there. The
    // name ends at its first zero, at the latest at the version mark.
    std::string name;
    for (std::size_t i = kNameOffset; i < kNameOffset + kNameSize && in.byte(i) != 0; ++i) {
        name += static_cast<char>(in.byte(i));
    }
    add(kName, name);

    const std::uint8_t layout = in.byte(kLayoutOffset);
    std::string upper;
    // Compares both top bits at once, since LEFT_IS_LOW contains the bits of two other words.
    // Layout 0xA3 gives LOW_BIT here, NON_MOVING in the next loop and 3 * 8 = 24 pins.
    for (const UpperPositionWord& w : kUpperPositionWords) {
        if (w.bits == (layout & 0xC0)) {
            upper = w.word;
            break;
        }
    }
    for (const UpperPositionWord& w : kUpperPositionWords) {
        if ((w.bits & 0x30) != 0 && (layout & w.bits) != 0) {
            upper += ' ';
            upper += w.word;
        }
    }
    add(kUpperPosition, upper);
    add(kPins, number_text((layout & 0x0F) * 8));

    if (!in.has(kMinimalUnitOffset + 2)) return stop();
    add(kMinimalUnit, number_text(in.word(kMinimalUnitOffset)));
    if (!in.has(kMaximalUnitOffset + 2)) return stop();
    add(kMaximalUnit, number_text(in.word(kMaximalUnitOffset)));
    if (with_dpi) {
        if (!in.has(kDpiOffset + 2)) return stop();
        add(kDpi, number_text(in.word(kDpiOffset)));
    }
    // The bounds tests above already cover this offset and that of the sequence start. A zero
    // means no constant, as parse_number() refuses 0.
    if (in.byte(kConstantOffset) != 0) add(kConstant, number_text(in.byte(kConstantOffset)));

    std::size_t offset = in.byte(kSequencesOffset);
    for (std::size_t k = kFirstSequence; k < kKeyWordCount; ++k) {
        std::string text;
        // Moves offset on to the next sequence, as they lie back to back; after a broken one the
        // start of the next is unknown, so the listing stops.
        if (!in.sequence_text(offset, text)) return stop();
        add(static_cast<KeyWord>(k), text);
    }
    return listing;
}

}  // namespace quenby
