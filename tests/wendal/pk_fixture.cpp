/*
 * Builds PK font data for the wendal tests and works out what the program should make of it. Small
 * builders put together a preamble, packets in three header forms and the commands between them,
 * most multi-byte numbers going through put. Real fonts take another path: pktype lists the
 * packets, take_apart cuts the file at the listed offsets, and as_extended and as_long rewrite a
 * short packet in the wider forms. The expected .pkd bytes and console text are computed from a
 * Listing, so they do not depend on the code under test.
 */
#include "pk_fixture.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "cli.h"

namespace wendal_test {

namespace fs = std::filesystem;

// Writes the most significant byte first and silently drops bits above `size` bytes: 0x0102 in
// three bytes is 0, 1, 2.
void put(Bytes& out, std::uint64_t value, int size) {
    for (int k = size - 1; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

Bytes preamble(const std::string& comment, std::uint32_t ds, std::uint32_t cs, std::uint32_t hppp,
               std::uint32_t vppp) {
    // The comment's length has a single byte, so a comment may have at most 255 characters.
    Bytes b = {247, 89, static_cast<std::uint8_t>(comment.size())};
    b.insert(b.end(), comment.begin(), comment.end());
    put(b, ds, 4);
    put(b, cs, 4);
    put(b, hppp, 4);
    put(b, vppp, 4);
    return b;
}

namespace {
// Body bytes that differ from packet to packet and hold every command byte.
void put_body(Bytes& out, std::size_t body, int code) {
    // Since 31 is odd, 256 bytes in a row run through every byte value; a shorter body holds some
    // of them. For code 0 the body starts 240, 15, 46.
    for (std::size_t k = 0; k < body; ++k) out.push_back(static_cast<std::uint8_t>(k * 31 + static_cast<std::size_t>(code) * 7 + 240));
}
}  // namespace

Bytes short_packet(int code, std::size_t body, int high) {
    // Two low flag bits and one byte carry the length: a body of 300 gives 1 and 44. It must stay
    // below 1024, where the carry would reach the bit that marks the extended form.
    Bytes b = {static_cast<std::uint8_t>(high | static_cast<int>(body >> 8)), static_cast<std::uint8_t>(body),
               static_cast<std::uint8_t>(code)};
    put_body(b, body, code);
    return b;
}

Bytes extended_packet(int code, std::size_t body, int high) {
    // The length may go up to 196607. From 196608 on the low flag bits would be 7, the mark of the
    // long form.
    Bytes b = {static_cast<std::uint8_t>(high | 4 | static_cast<int>(body >> 16))};
    put(b, body & 0xFFFF, 2);
    b.push_back(static_cast<std::uint8_t>(code));
    put_body(b, body, code);
    return b;
}

Bytes long_packet(std::int64_t code, std::size_t body, int high) {
    Bytes b = {static_cast<std::uint8_t>(high | 7)};
    put(b, body, 4);
    // A negative code is written as its low 32 bits, so -1 becomes four bytes of 255.
    put(b, static_cast<std::uint64_t>(code), 4);
    put_body(b, body, static_cast<int>(code & 0xFF));
    return b;
}

Bytes xxx(int length_size, const std::string& text) {
    // A length size from 1 to 4 picks the command, 240 to 243, and the text must fit in that many
    // bytes.
    Bytes b = {static_cast<std::uint8_t>(239 + length_size)};
    put(b, text.size(), length_size);
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

Bytes yyy(std::uint32_t value) {
    Bytes b = {244};
    put(b, value, 4);
    return b;
}

Bytes no_op() { return {246}; }
Bytes post() { return {245}; }

// Yields nothing when pktype is not installed or fails. Lines are told apart by how many fields
// sscanf fills, so a partial match falls through to the next pattern.
std::optional<Listing> pktype_listing(const std::string& pk_file) {
    const std::string pktype = kt_test::find_on_path("pktype");
    if (pktype.empty()) return std::nullopt;
    kt_test::RunOptions options;
    options.timeout_seconds = 20;  // pktype never ends on a file cut short: only whole files come here
    const kt_test::RunResult r = kt_test::run_program(pktype, {pk_file}, options);
    if (r.status != 0) return std::nullopt;
    Listing listing;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == ' ') continue;  // the rows of a glyph
        unsigned long long offset = 0, length = 0;
        long long code = 0, a = 0, b = 0;
        int flag = 0;
        const char* text = line.c_str();
        if (std::sscanf(text, "%llu:  Flag byte = %d  Character = %lld  Packet length = %llu", &offset, &flag, &code,
                        &length) == 4) {
            listing.packets.push_back({offset, flag, code, length});
        } else if (std::sscanf(text, "Design size = %lld", &a) == 1) {
            listing.ds = static_cast<std::uint32_t>(a);
        } else if (std::sscanf(text, "Checksum = %lld", &a) == 1) {
            // Read as a wide signed number and then cut to 32 bits, so a value printed with a
            // minus sign gives the same bits as its unsigned form.
            listing.cs = static_cast<std::uint32_t>(a);
        } else if (std::sscanf(text, "Resolution: horizontal = %lld  vertical = %lld", &a, &b) == 2) {
            listing.hppp = static_cast<std::uint32_t>(a);
            listing.vppp = static_cast<std::uint32_t>(b);
        }
    }
    return listing;
}

namespace {
std::size_t packet_header_size(int flag) {
    const int form = flag & 7;
    // The flag byte, length and code together: 1+2, 1+2+1 and 1+4+4 bytes.
    return form <= 3 ? 3 : form <= 6 ? 4 : 9;
}
}  // namespace

std::optional<Font> take_apart(const std::string& pk_file) {
    std::optional<Listing> listing = pktype_listing(pk_file);
    if (!listing || listing->packets.empty()) return std::nullopt;
    const Bytes bytes = kt_test::read_bytes(pk_file);
    Font font;
    font.listed = listing->packets;
    // Whatever lies before the first packet counts as preamble. Bytes between later packets go
    // into neither part.
    font.preamble.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(font.listed.front().offset));
    for (const ListedPacket& p : font.listed) {
        // pktype's packet length counts the whole packet, its flag byte included.
        const std::size_t end = p.offset + p.length;
        if (end > bytes.size() || p.length < packet_header_size(p.flag)) return std::nullopt;
        font.packets.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(p.offset),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return font;
}

namespace {
// The fields of a short-form packet: flag, pl, cc, tfm[3], dm, w, h, hoff, voff, raster.
struct ShortFields {
    int flag, code;
    std::uint32_t tfm, dm, w, h;
    std::int32_t hoff, voff;
    Bytes raster;
};
// Needs at least 11 bytes. The length in the header is not consulted: the raster is the rest of
// the packet.
ShortFields read_short(const Bytes& p) {
    ShortFields f{};
    f.flag = p[0];
    f.code = p[2];
    f.tfm = (std::uint32_t{p[3]} << 16) | (std::uint32_t{p[4]} << 8) | p[5];
    f.dm = p[6];
    f.w = p[7];
    f.h = p[8];
    // The offsets are signed bytes, so 255 is read as -1 and has to be widened with its sign in
    // the other forms.
    f.hoff = static_cast<std::int8_t>(p[9]);
    f.voff = static_cast<std::int8_t>(p[10]);
    f.raster.assign(p.begin() + 11, p.end());
    return f;
}
}  // namespace

Bytes as_extended(const Bytes& short_form) {
    const ShortFields f = read_short(short_form);
    // Three bytes of tfm and five fields of two make 13; with a raster of 100 bytes the length is
    // 113.
    const std::size_t length = 13 + f.raster.size();  // the bytes after the code
    Bytes b = {static_cast<std::uint8_t>((f.flag & 0xF8) | 4 | static_cast<int>(length >> 16))};
    put(b, length & 0xFFFF, 2);
    b.push_back(static_cast<std::uint8_t>(f.code));
    put(b, f.tfm, 3);
    put(b, f.dm, 2);
    put(b, f.w, 2);
    put(b, f.h, 2);
    put(b, static_cast<std::uint16_t>(f.hoff), 2);
    put(b, static_cast<std::uint16_t>(f.voff), 2);
    append(b, f.raster);
    return b;
}

Bytes as_long(const Bytes& short_form) {
    const ShortFields f = read_short(short_form);
    Bytes b = {static_cast<std::uint8_t>((f.flag & 0xF8) | 7)};
    // Seven fields of four bytes make 28.
    put(b, 28 + f.raster.size(), 4);
    put(b, static_cast<std::uint32_t>(f.code), 4);
    put(b, f.tfm, 4);
    // Shifted into the upper half, so a dm of 30 is written as 1966080.
    put(b, f.dm << 16, 4);  // dx in scaled pixels
    put(b, 0, 4);           // dy
    put(b, f.w, 4);
    put(b, f.h, 4);
    put(b, static_cast<std::uint32_t>(f.hoff), 4);
    put(b, static_cast<std::uint32_t>(f.voff), 4);
    append(b, f.raster);
    return b;
}

Bytes with_code(const Bytes& short_form, int code) {
    Bytes b = short_form;
    // Holds for the short form alone, where the code is the third byte.
    b[2] = static_cast<std::uint8_t>(code);
    return b;
}

Bytes expected_pkd(const Listing& listing, const std::string& recorded) {
    std::uint32_t table[256] = {};
    // Codes must lie within 0 to 255. A code that occurs twice keeps its last offset, and 0 can
    // mean "no packet" because the preamble occupies that offset.
    for (const ListedPacket& p : listing.packets) table[p.code] = static_cast<std::uint32_t>(p.offset);
    int first = 0, last = 255;
    while (first < 256 && table[first] == 0) ++first;
    while (last >= 0 && table[last] == 0) --last;
    // The 5 counts the four bytes of the code range and the zero that ends the name.
    Bytes b = {247, 63, static_cast<std::uint8_t>(recorded.size() + 5), 0, static_cast<std::uint8_t>(first), 0,
               static_cast<std::uint8_t>(last)};
    b.insert(b.end(), recorded.begin(), recorded.end());
    b.push_back(0);
    put(b, listing.ds, 4);
    put(b, listing.cs, 4);
    put(b, listing.hppp, 4);
    put(b, listing.vppp, 4);
    // Codes without a packet inside the range still take three zero bytes: 65 to 67 always makes 9
    // bytes.
    for (int code = first; code <= last; ++code) put(b, table[code], 3);
    b.push_back(245);
    return b;
}

std::string expected_output(const Listing& listing, const std::string& pkd_name, const std::string& recorded) {
    std::string out;
    // The range starts reversed, so the first packet sets both ends. Repeated codes are printed
    // and counted again.
    int first = 255, last = 0;
    char text[64];
    for (const ListedPacket& p : listing.packets) {
        std::snprintf(text, sizeof text, "%8d", static_cast<int>(p.code));
        out += text;
        first = std::min(first, static_cast<int>(p.code));
        last = std::max(last, static_cast<int>(p.code));
    }
    out += "\nCreate " + pkd_name + " (" + std::to_string(listing.packets.size()) + " characters: " +
           std::to_string(first) + " - " + std::to_string(last) + ") for " + recorded + "\n";
    return out;
}

std::vector<std::string> texlive_pk_fonts() {
    std::vector<std::string> fonts;
    const fs::path root = "/usr/share/texlive/texmf-dist/fonts/pk";
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return fonts;
    // The error_code overloads end the walk on an unreadable folder instead of throwing.
    for (fs::recursive_directory_iterator it(root, ec), end; it != end && !ec; it.increment(ec)) {
        if (it->is_regular_file(ec) && it->path().extension() == ".pk") fonts.push_back(it->path().string());
    }
    // Folder order is unspecified; sorting makes runs repeatable.
    std::sort(fonts.begin(), fonts.end());
    return fonts;
}

}  // namespace wendal_test
