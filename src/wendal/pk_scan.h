// Finding the character packets of a PK font file of TeX (the packed raster
// font format of Tomas Rokicki's PK description, as GFtoPK writes it) without
// decoding them: the preamble, the specials, no_op, the three packet forms
// and the postamble command. The input is untrusted: every read is checked
// and every loop ends at the end of the input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace wendal {

// PK's command bytes.
namespace pk {
constexpr int kXxx1 = 240;  // xxx1 to xxx4: a special of 1 to 4 length bytes
constexpr int kXxx4 = 243;
constexpr int kYyy = 244;   // a numeric special of 4 bytes
constexpr int kPost = 245;  // the postamble; the scan ends here
constexpr int kNoOp = 246;
constexpr int kPre = 247;   // the preamble
constexpr int kId = 89;     // the identification byte after pre
constexpr int kLastFlag = 239;  // 0 to 239 are the flag bytes of character packets
}  // namespace pk

// The bytes of a PK file read in one pass, from a memory buffer or from a
// stream, counting the offset of the next byte. The end of the data and a
// read error both count as the end.
class PkInput {
public:
    PkInput(const std::uint8_t* data, std::size_t size);
    explicit PkInput(std::FILE* stream);
    PkInput(const PkInput&) = delete;
    PkInput& operator=(const PkInput&) = delete;

    // The next byte, 0 to 255, or -1 at the end.
    int get() {
        if (pos_ == end_ && !refill()) return -1;
        return *pos_++;
    }
    // Reads `count` bytes into `out`; false when the input ends first.
    bool read(std::uint8_t* out, std::size_t count);
    // Reads past `count` bytes; false when the input ends first.
    bool skip(std::uint64_t count);
    // The offset of the next byte, counted from 0.
    std::uint64_t offset() const { return base_ + static_cast<std::uint64_t>(pos_ - begin_); }

private:
    bool refill();

    std::FILE* stream_ = nullptr;
    std::vector<std::uint8_t> buffer_;
    const std::uint8_t* begin_ = nullptr;
    const std::uint8_t* pos_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    std::uint64_t base_ = 0;  // offset of begin_
};

// The character offset table: for every code 0 to 255 the offset of its
// packet's flag byte, 0 for a code without a packet (offset 0 holds the
// preamble, so no packet starts there).
struct CharacterTable {
    std::array<std::uint32_t, 256> offsets{};
    std::uint32_t packets = 0;  // character packets met, duplicates included

    // The lowest and highest code with a packet; -1 when there is none.
    int first_code() const;
    int last_code() const;
};

// A .pkd file records offsets in 24 bits: a packet must begin below this.
constexpr std::uint64_t kOffsetLimit = std::uint64_t{1} << 24;

// The preamble's four numbers, ds, cs, hppp and vppp, as they stand in the file.
using PreambleValues = std::array<std::uint8_t, 16>;

// True when the input begins with pre and PK's identification byte.
bool read_pk_mark(PkInput& in);
// Reads the comment length byte and skips the comment; false at the end.
bool skip_pk_comment(PkInput& in);
// Reads ds, cs, hppp and vppp; false at the end.
bool read_preamble_values(PkInput& in, PreambleValues& values);

// Told about what the scan meets, as it meets it.
class ScanListener {
public:
    virtual ~ScanListener() = default;
    // A packet was accepted: its code (0 to 255) and its flag byte's offset.
    virtual void character(int code, std::uint64_t offset) = 0;
    // A byte of 247 to 255 stood where a command was expected; the scan goes on.
    virtual void unexpected_code(int byte) = 0;
};

enum class ScanStatus {
    post,              // the post command was reached
    truncated,         // the input ended inside a packet or a special
    no_post,           // the input ended where a command was expected
    large_code,        // a character code of 256 or more
    negative_code,     // a long form's code below 0
    offset_too_large,  // a packet beginning at kOffsetLimit or later
};

struct ScanEnd {
    ScanStatus status = ScanStatus::post;
    std::int64_t code = 0;     // large_code, negative_code, offset_too_large: the code
    std::uint64_t offset = 0;  // offset_too_large: where the packet begins
};

// Scans the commands after the preamble up to and including post, filling
// `table`. Nothing after post is read. `listener` may be null.
ScanEnd scan_pk_commands(PkInput& in, CharacterTable& table, ScanListener* listener);

// The whole file at once, for the tests and the fuzzer.
enum class PkFileStatus { scanned, not_pk, truncated_preamble, commands };
struct PkScan {
    PkFileStatus status = PkFileStatus::not_pk;  // commands: see `end`
    PreambleValues values{};
    CharacterTable table;
    ScanEnd end;
};
PkScan scan_pk_file(PkInput& in, ScanListener* listener = nullptr);
PkScan scan_pk_file(const std::uint8_t* data, std::size_t size, ScanListener* listener = nullptr);

}  // namespace wendal
