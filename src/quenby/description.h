// The printer description language (".src"): entries made of a line that
// begins with a key word and its continuation lines, the fifteen key words and
// their values, and the escape notation of command sequences. The translator
// reads a description and gives the file image of the printer configuration
// file, or the messages that refuse it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config_file.h"

namespace quenby {

// The key words, in the order of the usage text, of the presence checks, of
// the listing and (from bit_image_mode on) of the sequences in the file.
enum KeyWord : std::size_t {
    kName,
    kUpperPosition,
    kPins,
    kMinimalUnit,
    kMaximalUnit,
    kDpi,
    kConstant,
    kBitImageMode,
    kNormalMode,
    kSendBitImage,
    kSkipSpaces,
    kLineFeed,
    kFormFeed,
    kAfterBitImage,
    kBitRowHeader,
    kKeyWordCount,
};
constexpr KeyWord kFirstSequence = kBitImageMode;
extern const std::array<std::string_view, kKeyWordCount> kKeyWords;

// The words of upper_position and the bits of offset 17 that each sets.
struct UpperPositionWord {
    std::string_view word;
    std::uint8_t bits;
};
extern const std::array<UpperPositionWord, 6> kUpperPositionWords;

// An entry holds at most this many bytes (its buffer, with the terminating
// zero of its C days, holds 7000).
constexpr std::size_t kMaxEntrySize = 6999;
// No line of a description is longer, its line feed not counted. Lines outside
// entries (comments) may be longer than an entry; beyond this a description is
// refused, so that any input, /dev/zero included, is read to an end.
constexpr std::size_t kMaxLineSize = std::size_t{1} << 20;

// Bytes one at a time, -1 at the end: a buffer in memory or an open file.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual int get() = 0;
};

class BufferSource final : public ByteSource {
public:
    explicit BufferSource(std::string_view bytes) : bytes_(bytes) {}
    int get() override { return at_ < bytes_.size() ? static_cast<unsigned char>(bytes_[at_++]) : -1; }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// Reads through a buffer of its own; a read error ends the bytes as the end
// of the file does, and failed() tells them apart.
class FileSource final : public ByteSource {
public:
    explicit FileSource(std::FILE* file) : file_(file) {}
    int get() override;
    bool failed() const { return failed_; }

private:
    std::FILE* file_;
    std::array<unsigned char, 16384> buffer_{};
    std::size_t size_ = 0;
    std::size_t at_ = 0;
    bool failed_ = false;
    bool ended_ = false;
};

// Cuts a description into entries. A line that begins with a lower-case
// letter or "_" begins an entry; the lines that follow it and begin with ";"
// or a blank (space, tab, CR, LF) continue it, line ends included, except
// those whose first byte other than a blank is ";", which are comments; any
// other line ends the entry. Lines outside entries are ignored.
class EntryReader {
public:
    explicit EntryReader(ByteSource& source) : source_(source) {}

    struct Entry {
        std::string bytes;      // at most kMaxEntrySize of them
        bool too_long = false;  // the entry is longer than kMaxEntrySize: the
                                // reading stopped at the first byte beyond
    };
    // The next entry; nothing at the end of the file, and nothing once a
    // line longer than kMaxLineSize is met (line_too_long() tells).
    std::optional<Entry> next();

    bool line_too_long() const { return line_too_long_; }
    // The number of the line being read, from 1.
    std::size_t line_number() const { return line_feeds_ + 1; }

private:
    int peek();
    int take();
    // Reads past the rest of a line, `taken` bytes of which were read
    // already; false when the line is longer than kMaxLineSize.
    bool skip_line(std::size_t taken = 0);
    void append(Entry& entry, int byte);
    Entry& cut(Entry& entry);

    ByteSource& source_;
    int peeked_ = -1;
    bool have_peeked_ = false;
    std::size_t length_ = 0;  // of the entry being read, also beyond what is kept
    std::size_t line_feeds_ = 0;
    bool line_too_long_ = false;
};

// A fault in an entry: its message and where in the entry it lies (a count of
// bytes from the entry's start), shown by the two position lines.
struct Fault {
    std::string message;
    std::size_t position = 0;
};

// The two lines that show where a fault lies: the entry up to the position;
// then the physical line of the position, from its start to the end of the
// entry, with every byte before the position a space (tabs stay tabs).
std::string position_lines(std::string_view entry, std::size_t position);

struct Translation {
    bool ok = false;
    Bytes image;           // the whole configuration file, when ok
    std::string messages;  // for standard error, when not ok
};

// Translates a whole description. A fault ends the reading at once; after the
// last entry the presence checks report every missing or repeated key word.
Translation translate(ByteSource& source);
Translation translate(std::string_view source);

}  // namespace quenby
