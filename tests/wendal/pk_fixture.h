// PK font files for the tests: made from nothing, or rebuilt from a real
// font of TeX Live packet by packet, and the listing of TeX Live's pktype,
// which tells where every packet begins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"

namespace wendal_test {

using kt_test::Bytes;

// Appends `value` as `size` big-endian bytes.
void put(Bytes& out, std::uint64_t value, int size);
void append(Bytes& out, const Bytes& more);

// pre, PK's identification byte, the comment, ds, cs, hppp and vppp.
Bytes preamble(const std::string& comment = "test", std::uint32_t ds = 0x00A00000, std::uint32_t cs = 0x12345678,
               std::uint32_t hppp = 0x00084D5D, std::uint32_t vppp = 0x00084D5E);

// A character packet of `body` bytes after its code, never decoded by the
// index builder: the short form (flag bits 0 to 3), the extended short form
// (4 to 6) or the long form (7). `high` gives the flag's upper bits (dyn_f
// and the first run's colour).
Bytes short_packet(int code, std::size_t body, int high = 0xE0);
Bytes extended_packet(int code, std::size_t body, int high = 0xE0);
Bytes long_packet(std::int64_t code, std::size_t body, int high = 0xE0);

// The specials and no_op.
Bytes xxx(int length_size, const std::string& text);  // xxx1 to xxx4
Bytes yyy(std::uint32_t value);
Bytes no_op();
Bytes post();

// One line of pktype's listing: "NNN:  Flag byte = F  Character = C  Packet length = L",
// where L counts the whole packet from its flag byte on.
struct ListedPacket {
    std::uint64_t offset = 0;
    int flag = 0;
    std::int64_t code = 0;
    std::uint64_t length = 0;
};
struct Listing {
    std::uint32_t ds = 0, cs = 0, hppp = 0, vppp = 0;
    std::vector<ListedPacket> packets;
};
// Runs pktype on a whole PK file; none when pktype is missing or fails.
std::optional<Listing> pktype_listing(const std::string& pk_file);

// A real font taken apart: the preamble (up to the first command), its
// character packets as pktype lists them, each with its bytes.
struct Font {
    Bytes preamble;
    std::vector<ListedPacket> listed;
    std::vector<Bytes> packets;
};
std::optional<Font> take_apart(const std::string& pk_file);

// A short-form packet rewritten in the extended short form or the long form,
// the same glyph with wider fields.
Bytes as_extended(const Bytes& short_form);
Bytes as_long(const Bytes& short_form);
// A short-form packet with another character code.
Bytes with_code(const Bytes& short_form, int code);

// What the index builder must write for a PK file that pktype listed as
// `listing`, recorded under `recorded`: the whole ".pkd" file.
Bytes expected_pkd(const Listing& listing, const std::string& recorded);
// What it must print: every code, then the "Create" line.
std::string expected_output(const Listing& listing, const std::string& pkd_name, const std::string& recorded);

// The PK fonts of TeX Live that the system has.
std::vector<std::string> texlive_pk_fonts();

}  // namespace wendal_test
