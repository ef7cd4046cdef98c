#include "sorbel.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/dos_number.h"
#include "common/failure.h"
#include "common/files.h"
#include "glyph_pack.h"
#include "glyph_unpack.h"

namespace sorbel {

const char kUsageText[] =
    "<<< sorbel: kanji font <-> PK file, supported by tavrel, ornalu v2.07- >>>\n"
    "\t\t\t\tver 1.8, 1990-93, for POSIX systems\n"
    "\n"
    "Usage: sorbel orig_file pk_file width [height [+number] [H] [f]] (Make PK file)\n"
    "       sorbel pk_file orig_file r\t\t\t (Recover original file)\n"
    "\n"
    "original_file: JIS CODE 2121-7424 (default)\n"
    "width        : width by dots  (< 401) \n"
    "height       : height by dots (< 401) \n"
    "number       : End of JIS Code = 7424 + number\n"
    "\t\t-4 (JIS 78), 0 (JIS 83), 2 (JIS 90)\n"
    "H            : Huge format with an expanded compression (v2.39- )\n"
    "f            : flag for debug\n";

const char kConfirmPrompt[] = "Do you really want 'f' option (it becomes very slow)? Input (y/n):";

namespace {

const char kHelpText[] =
    "Usage: sorbel orig_file pk_file width [height [+number] [H] [f]]   (make)\n"
    "       sorbel pk_file orig_file r                                  (recover)\n"
    "Packs a kanji bitmap font file (glyphs of one size in JIS grid order from\n"
    "code 2121, no header) into a Kanji PK font file, or unpacks one again.\n"
    "\n"
    "  orig_file  the kanji bitmap font file: read when making, made when recovering\n"
    "  pk_file    the Kanji PK font file: made when making, read when recovering\n"
    "  width      the glyph width in dots, 1 to 400\n"
    "  height     the glyph height in dots, 1 to 400 (default: the width); it\n"
    "             must stand before the options\n"
    "  +number    glyph count 7806 (codes 2121 to 7424, JIS 83) plus number:\n"
    "             +-4 gives 7802 (JIS 78), +2 gives 7808 (JIS 90); several add up\n"
    "  H          the huge format: 32-bit offsets, no 4 MB limit, and the\n"
    "             expanded compression of each row's difference from the row above\n"
    "  f          debug output, a picture and the nybbles of every glyph, after a\n"
    "             confirmation (one key, y or n; the end of input is n)\n"
    "  r          recover (R, or any word beginning with r or R): the size and the\n"
    "             format come from pk_file; glyphs up to the glyph count, blank\n"
    "             ones after the file's last\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "Options count from the fifth argument on, each known by its first character.\n"
    "The output is put in place only when it is complete: after a failure a file\n"
    "of that name is as it was.\n";

common::Outcome usage() { return {1, kUsageText, common::Stream::out}; }

}  // namespace

const common::ProgramInfo kProgram{"sorbel", "sorbel ver 1.8 (1990-93), for POSIX systems\n", kHelpText, nullptr, {}};

common::Parsed<Options> parse_command_line(const common::CommandLine& command_line) {
    using Parsed = common::Parsed<Options>;
    const std::vector<std::string>& args = command_line.args;
    if (args.size() < 3) return Parsed::end_with(usage());
    Options o;
    o.input = args[0];
    o.output = args[1];
    o.recover = args[2][0] == 'r' || args[2][0] == 'R';
    if (!o.recover) {
        o.width = common::read_dos_number(args[2]);
        o.height = args.size() > 3 ? common::read_dos_number(args[3]) : o.width;
        if (o.width == 0 || o.height == 0) return Parsed::end_with(usage());
    }
    // Options from the fifth argument on, each known by its first character;
    // any other argument is passed over. In the recovery direction the
    // format comes from the file, so H changes nothing there.
    for (std::size_t i = 4; i < args.size(); ++i) {
        switch (args[i][0]) {
            case 'f':
            case 'F': ++o.confirmations; break;
            case 'h':
            case 'H': o.format = Format::huge; break;
            case '+':
                o.glyph_count = static_cast<std::int16_t>(o.glyph_count + common::read_dos_number(args[i].substr(1)));
                break;
            default: break;
        }
    }
    if (o.recover) o.format = Format::normal;
    return Parsed::run_with(o);
}

namespace {

// Every failure of a run: the Part's messages as the DOS program printed
// them, without a line end where it had none; the program's own on standard
// error. %1 and %2 are the result's name and detail.
const common::FailureTable<Failure, 14> kFailures{{{
    {Failure::none, {0, common::Stream::out, ""}},
    {Failure::not_enough_memory, {1, common::Stream::out, "Not enough memory!\n"}},
    {Failure::cannot_open, {1, common::Stream::err, "Cannot open [%1]"}},
    {Failure::output_is_input, {1, common::Stream::err, "Cannot open [%1]: it is the same file as %2"}},
    {Failure::is_kpk, {1, common::Stream::err, "%1 is a Kanji PK Font file."}},
    {Failure::not_kpk, {1, common::Stream::err, "%1 is not a Kanji PK Font file."}},
    {Failure::too_big_size, {1, common::Stream::err, "Too big FONT size"}},
    {Failure::bad_glyph_count, {1, common::Stream::err, "sorbel: cannot make a directory of %1 glyphs: 1 to %2 fit\n"}},
    {Failure::write_error, {1, common::Stream::err, "Write error!\n"}},
    {Failure::too_big_file, {1, common::Stream::err, "Too big FONT file.  Use H option!"}},
    {Failure::more_bits, {1, common::Stream::out, "More bits than required!"}},
    {Failure::bad_header, {1, common::Stream::err, "sorbel: cannot recover %1: %2\n"}},
    {Failure::bad_directory, {1, common::Stream::err, "sorbel: cannot recover %1: %2\n"}},
    {Failure::bad_packet, {1, common::Stream::err, "sorbel: cannot recover %1: %2\n"}},
}}};

}  // namespace

common::Outcome failure_outcome(const Result& result) {
    return common::outcome_of(kFailures[result.failure], {result.name, result.detail});
}

std::string failure_message(const Result& result) { return failure_outcome(result).message; }

namespace {

Result fail(Failure f, const std::string& name = {}, const std::string& detail = {}, const std::string& warning = {}) {
    return Result{f, name, detail, warning};
}

using common::seek_to;
using common::write_all;

// The glyphs of the bitmap font file, read from offset 0. The 32 bytes read
// for the mark test are read again; from a stream that cannot seek back they
// are served from memory.
class GlyphSource {
public:
    GlyphSource(std::FILE* file, const std::uint8_t* head, std::size_t head_size) : file_(file) {
        if (!seek_to(file, 0)) {
            std::memcpy(head_, head, head_size);
            head_size_ = head_size;
        }
    }
    // Fills `size` bytes; what the file does not have reads as 0.
    void read(std::uint8_t* out, std::size_t size) {
        std::size_t n = 0;
        while (head_pos_ < head_size_ && n < size) out[n++] = head_[head_pos_++];
        if (n < size) n += std::fread(out + n, 1, size - n, file_);
        if (n < size) std::memset(out + n, 0, size - n);
    }

private:
    std::FILE* file_;
    std::uint8_t head_[kHeaderSize] = {};
    std::size_t head_size_ = 0;
    std::size_t head_pos_ = 0;
};

void print_ruler(std::FILE* console, int count) {
    for (int i = count / 100 + 1; i > 0; --i) std::fputc('.', console);
    std::fputc('\r', console);
    std::fflush(console);
}

// The mark of every hundredth glyph, shown at once on a terminal.
void print_mark(std::FILE* console, std::int32_t glyph) {
    if (glyph % 100 != 0) return;
    std::fputc('o', console);
    std::fflush(console);
}

void print_picture(std::FILE* console, const std::uint8_t* glyph, const GlyphGeometry& geometry) {
    for (std::int32_t y = 0; y < geometry.height; ++y) {
        std::fputc('\n', console);
        for (std::int32_t x = 0; x < geometry.width; ++x)
            std::fputc(fontfile::pixel(glyph, geometry, x, y) ? '*' : ' ', console);
    }
    std::fputc('\n', console);
}

void print_nybbles(std::FILE* console, const NybbleBuffer& nybbles) {
    for (std::size_t i = 0; i < nybbles.stored(); ++i) std::fprintf(console, "%d ", nybbles[i]);
    std::fprintf(console, "[%d]\n", static_cast<int>(static_cast<std::uint16_t>(nybbles.count())));
}

Result make_font(const Options& o, std::FILE* in, std::FILE* out, const std::uint8_t* head, std::size_t head_size,
                  std::FILE* console) {
    const Format format = o.format;
    const std::size_t entry = entry_size(format);
    // The huge format's extra entry is the end entry.
    const std::int32_t entries = std::int32_t{o.glyph_count} + (format == Format::huge ? 1 : 0);
    const std::int64_t directory_size = std::int64_t{entries} * static_cast<std::int64_t>(entry);
    if (o.glyph_count < 1 || directory_size >= 65536)
        return fail(Failure::bad_glyph_count, std::to_string(o.glyph_count),
                    std::to_string(65535 / entry - (format == Format::huge ? 1 : 0)));
    if (static_cast<std::uint16_t>(o.width) > kMaxDots || static_cast<std::uint16_t>(o.height) > kMaxDots)
        return fail(Failure::too_big_size);

    const GlyphGeometry geometry{o.width, o.height};
    const std::size_t g = static_cast<std::size_t>(geometry.size());
    std::vector<std::uint8_t> directory(static_cast<std::size_t>(directory_size), 0);
    NybbleBuffer runs;
    NybbleBuffer expanded(format == Format::huge ? kNybbleBufferSize : 0);
    std::vector<std::uint8_t> glyph(g + 6, 0);

    // The glyphs are read whatever the length, those past the end as blank
    // ones; a length that is not the glyphs' is most likely a font of
    // another size or count, which is said.
    std::string warning;
    const std::int64_t length = common::file_length(in);
    const std::int64_t wanted = std::int64_t{o.glyph_count} * static_cast<std::int64_t>(g);
    if (length >= 0 && length != wanted)
        warning = "sorbel: warning: " + o.input + " has " + std::to_string(length) + " bytes, not the " +
                  std::to_string(wanted) + " of " + std::to_string(o.glyph_count) +
                  (o.glyph_count == 1 ? " glyph of " : " glyphs of ") + std::to_string(o.width) + " by " +
                  std::to_string(o.height) + " dots\n";

    std::uint8_t header[kHeaderSize];
    write_header(Header{format, static_cast<std::uint16_t>(o.width), static_cast<std::uint16_t>(o.height),
                        static_cast<std::uint16_t>(geometry.row_bytes())},
                 header);
    std::uint32_t next_offset = static_cast<std::uint32_t>(kHeaderSize + directory.size());
    // The directory is written twice: now as a placeholder, at the end with
    // its entries. The header and the placeholder go to the file at once, so
    // that a disk that takes nothing is known before any glyph is coded.
    if (!write_all(out, header, sizeof header) || !write_all(out, directory.data(), directory.size()) ||
        std::fflush(out) != 0)
        return fail(Failure::write_error, {}, {}, warning);

    GlyphSource source(in, head, head_size);
    if (!o.debug) print_ruler(console, entries);
    for (std::int32_t i = 0; i < entries; ++i) {
        std::uint8_t* at = directory.data() + static_cast<std::size_t>(i) * entry;
        if (format == Format::huge && i == entries - 1) {
            put_huge_entry(at, HugeEntry{huge_flags::kCoded, next_offset});
            break;
        }
        source.read(glyph.data(), g);
        if (o.debug) print_picture(console, glyph.data(), geometry);
        // The debug lists show both packers' whole output.
        const ChosenPacket packet = choose_packet(glyph.data(), geometry, format, runs, expanded, o.debug);
        if (o.debug) {
            print_nybbles(console, runs);
            if (format == Format::huge) print_nybbles(console, expanded);
        }
        if (format == Format::normal)
            put_normal_entry(at, packet.normal_entry(next_offset));
        else
            put_huge_entry(at, HugeEntry{packet.huge_flag_byte(), next_offset});
        if (!write_all(out, glyph.data(), packet.length)) return fail(Failure::write_error, {}, {}, warning);
        next_offset += packet.length;
        if (!o.debug) print_mark(console, i);
        if (format == Format::normal && next_offset >= kNormalOffsetLimit) return fail(Failure::too_big_file, {}, {}, warning);
    }
    if (!seek_to(out, kHeaderSize) || !write_all(out, directory.data(), directory.size()))
        return fail(Failure::write_error, {}, {}, warning);
    return fail(Failure::none, {}, {}, warning);
}

// The packets of a Kanji PK font file, read through a window of the file:
// packets follow one another, so most reads are served from the window, and
// the file is read on in large blocks, with a seek only where a packet lies
// outside the window.
class PacketSource {
public:
    static constexpr std::size_t kWindow = 1 << 17;  // more than the largest glyph

    explicit PacketSource(std::FILE* file) : file_(file), window_(kWindow) {}

    // Up to `length` bytes (at most kWindow) from `offset`, where they lie in
    // the window, valid until the next call: as many as the file has there
    // (`size`), or nothing when it cannot be read.
    struct View {
        const std::uint8_t* data;
        std::size_t size;
    };
    std::optional<View> view(std::int64_t offset, std::size_t length) {
        const auto end = offset + static_cast<std::int64_t>(length);
        if ((offset < start_ || end > start_ + static_cast<std::int64_t>(size_)) && !fill(offset)) return std::nullopt;
        const std::size_t at = static_cast<std::size_t>(offset - start_);
        return View{window_.data() + std::min(size_, at), std::min(length, size_ - std::min(size_, at))};
    }

private:
    bool fill(std::int64_t offset) {
        if (!seek_to(file_, offset)) return false;
        start_ = offset;
        size_ = std::fread(window_.data(), 1, window_.size(), file_);
        return !std::ferror(file_);
    }

    std::FILE* file_;
    std::vector<std::uint8_t> window_;
    std::int64_t start_ = 0;
    std::size_t size_ = 0;
};

std::string glyph_name(std::int32_t i) { return "the packet of glyph " + std::to_string(i); }

constexpr std::size_t kStreamBuffer = 1 << 16;  // the buffer of each file stream

// The recovered glyphs, gathered in blocks of the output stream's buffer
// size and written a block at a time, each glyph decoded where it lies in
// the block when it fits there whole. A block goes to the file when a glyph
// needs more room than it has left, as the stream would write its own
// buffer, so that a full disk is found at the same glyph.
class GlyphBlocks {
public:
    GlyphBlocks(std::FILE* out, std::size_t g) : out_(out), g_(g), block_(kStreamBuffer), spill_(g) {}

    // The g bytes where the next glyph is to be made.
    std::uint8_t* next() { return filled_ + g_ <= block_.size() ? block_.data() + filled_ : spill_.data(); }

    // The glyph made at next() is complete; false when the file takes no more.
    bool put(const std::uint8_t* glyph) {
        if (glyph != spill_.data()) {
            filled_ += g_;
            return true;
        }
        const std::size_t head = block_.size() - filled_;
        std::memcpy(block_.data() + filled_, glyph, head);
        if (!write_all(out_, block_.data(), block_.size())) return false;
        std::memcpy(block_.data(), glyph + head, g_ - head);
        filled_ = g_ - head;
        return true;
    }

    // The last block, short, to the stream.
    bool finish() { return write_all(out_, block_.data(), filled_); }

private:
    std::FILE* out_;
    std::size_t g_;
    std::vector<std::uint8_t> block_;
    std::vector<std::uint8_t> spill_;  // a glyph that does not fit whole in the block
    std::size_t filled_ = 0;
};

Result recover_font(const Options& o, std::FILE* in, std::FILE* out, const std::uint8_t* head, std::size_t head_size,
                     std::FILE* console) {
    const Header header = read_header(head);
    const Format format = header.format;
    const std::size_t entry = entry_size(format);
    if (head_size < kHeaderSize) return fail(Failure::bad_header, o.input, "its header is cut short");
    if (header.width < 1 || header.width > kMaxDots || header.height < 1 || header.height > kMaxDots ||
        header.row_bytes != fontfile::bytes_per_row(header.width))
        return fail(Failure::bad_header, o.input,
                    "its header gives width " + std::to_string(header.width) + ", height " +
                        std::to_string(header.height) + " and " + std::to_string(header.row_bytes) +
                        " bytes a row");
    const GlyphGeometry geometry{header.width, header.height};
    const std::size_t g = static_cast<std::size_t>(geometry.size());

    const std::int64_t file_length = common::file_length(in);
    if (file_length < 0) return fail(Failure::cannot_open, o.input);

    // The first entry's offset is where the directory ends.
    std::uint8_t first[5] = {};
    if (!seek_to(in, kHeaderSize) || std::fread(first, 1, entry, in) != entry)
        return fail(Failure::bad_directory, o.input, "its directory is missing");
    const std::uint32_t first_offset =
        format == Format::normal ? get_normal_entry(first).offset : get_huge_entry(first).offset;
    const std::int64_t size = std::int64_t{first_offset} - static_cast<std::int64_t>(kHeaderSize);
    if (size < static_cast<std::int64_t>(entry) || size > 65535 || size % static_cast<std::int64_t>(entry) != 0 ||
        std::int64_t{first_offset} > file_length)
        return fail(Failure::bad_directory, o.input,
                    "its first packet at offset " + std::to_string(first_offset) +
                        " leaves no directory of whole " + std::to_string(entry) + "-byte entries within the file");
    const auto directory_size = static_cast<std::uint16_t>(size);

    const auto product = [](int count) { return static_cast<std::uint16_t>(3 * count); };
    if (directory_size == product(o.glyph_count - 5))
        std::fputs("This file is made by Ver 1.0.\n", console);
    else if (directory_size == product(o.glyph_count - 4))
        std::fputs("This file is made by Ver 1.1 or 1.2.\n", console);
    if (format == Format::huge) std::fputs("This file is of Huge format.\n", console);

    std::vector<std::uint8_t> directory(directory_size);
    if (!seek_to(in, kHeaderSize) || std::fread(directory.data(), 1, directory.size(), in) != directory.size())
        return fail(Failure::bad_directory, o.input, "its directory is cut short");
    const std::int32_t glyphs = format == Format::normal ? directory_size / 3 : directory_size / 5 - 1;

    // The packet, followed by room for the end mark of the expanded decoding.
    std::vector<std::uint8_t> packet(g + kEndMark.size(), 0);
    GlyphBlocks glyphs_out(out, g);
    PacketSource packets(in);
    print_ruler(console, o.glyph_count);
    for (std::int32_t i = 0; i < glyphs; ++i) {
        const std::uint8_t* at = directory.data() + static_cast<std::size_t>(i) * entry;
        std::uint32_t offset = 0;
        std::size_t length = g;  // normal format: g bytes are read, the rest of them ignored
        PacketForm form;
        if (format == Format::normal) {
            const NormalEntry e = get_normal_entry(at);
            offset = e.offset;
            form = packet_form(e);
            if (std::int64_t{offset} >= file_length)
                return fail(Failure::bad_packet, o.input, glyph_name(i) + " begins beyond the end of the file");
            if (std::int64_t{offset} + static_cast<std::int64_t>(length) > file_length)
                length = static_cast<std::size_t>(file_length - offset);
        } else {
            const HugeEntry e = get_huge_entry(at);
            const std::uint32_t end = get_huge_entry(at + entry).offset;
            offset = e.offset;
            form = packet_form(e.flags);
            if (std::int64_t{end} > file_length)
                return fail(Failure::bad_packet, o.input, glyph_name(i) + " ends beyond the end of the file");
            if (end < offset)
                return fail(Failure::bad_packet, o.input, glyph_name(i) + " ends before it begins");
            if (end - offset > g)
                return fail(Failure::bad_packet, o.input,
                            glyph_name(i) + " has " + std::to_string(end - offset) + " bytes, more than the " +
                                std::to_string(g) + " of a glyph");
            length = end - offset;
        }
        // The packet is decoded where it lies in the file's window; the
        // expanded one is copied, to be followed by the end mark.
        PacketSource::View bytes{packet.data(), 0};
        if (length > 0) {
            const std::optional<PacketSource::View> read = packets.view(offset, length);
            if (!read) return fail(Failure::bad_packet, o.input, glyph_name(i) + " cannot be read");
            bytes = *read;
        }
        const std::size_t got = bytes.size;
        std::uint8_t* const bitmap = glyphs_out.next();
        switch (form.coding) {
            case Coding::raw:
                if (got > 0) std::memcpy(bitmap, bytes.data, got);
                std::memset(bitmap + got, 0, g - got);
                break;
            case Coding::bitmap: unpack_bitmap(bytes.data, got, geometry, bitmap); break;
            case Coding::expanded:
                if (got > 0) std::memcpy(packet.data(), bytes.data, got);
                std::memcpy(packet.data() + got, kEndMark.data(), kEndMark.size());
                unpack_expanded(packet.data(), got + kEndMark.size(), geometry, form.dyn_f, bitmap);
                break;
            case Coding::runs:
                switch (unpack_runs(bytes.data, got, geometry, form.dyn_f, form.first_black, bitmap)) {
                    case UnpackStatus::ok: break;
                    case UnpackStatus::too_many_bits: return fail(Failure::more_bits);
                    case UnpackStatus::cut_short:
                        return fail(Failure::bad_packet, o.input, glyph_name(i) + " ends before its glyph is complete");
                }
                break;
        }
        if (!glyphs_out.put(bitmap)) return fail(Failure::write_error);
        print_mark(console, i);
    }
    // A file of fewer glyphs is brought to the glyph count with blank ones.
    for (std::int32_t i = glyphs; i < o.glyph_count; ++i) {
        std::uint8_t* const blank = glyphs_out.next();
        std::memset(blank, 0, g);
        if (!glyphs_out.put(blank)) return fail(Failure::write_error);
        print_mark(console, i);
    }
    if (!glyphs_out.finish()) return fail(Failure::write_error);
    return {};
}

}  // namespace

namespace {

// The first 32 bytes, read for the mark test; an input that cannot be read
// at all (a folder) is one that cannot be opened.
struct Head {
    std::uint8_t bytes[kHeaderSize] = {};
    std::size_t size = 0;
    std::optional<Format> mark;
};

std::optional<Head> read_head(std::FILE* in) {
    Head head;
    head.size = std::fread(head.bytes, 1, sizeof head.bytes, in);
    if (std::ferror(in)) return std::nullopt;
    head.mark = kpk_mark(head.bytes, head.size);
    return head;
}

}  // namespace

Result make_font_file(const Options& options, std::FILE* in, std::FILE* out, std::FILE* console) {
    const std::optional<Head> head = read_head(in);
    if (!head) return fail(Failure::cannot_open, options.input);
    if (head->mark) return fail(Failure::is_kpk, options.input);
    return make_font(options, in, out, head->bytes, head->size, console);
}

Result recover_font_file(const Options& options, std::FILE* in, std::FILE* out, std::FILE* console) {
    const std::optional<Head> head = read_head(in);
    if (!head) return fail(Failure::cannot_open, options.input);
    if (!head->mark) return fail(Failure::not_kpk, options.input);
    return recover_font(options, in, out, head->bytes, head->size, console);
}


Result convert(const Options& options, std::FILE* console) {
    try {
        // Large blocks both ways, since the glyphs and packets are small and
        // many: the streams' buffers, declared first so that they outlive them.
        std::vector<char> in_buffer(kStreamBuffer), out_buffer(kStreamBuffer);
        common::File in = common::open_input(options.input);
        if (!in) return fail(Failure::cannot_open, options.input);
        std::setvbuf(in.get(), in_buffer.data(), _IOFBF, in_buffer.size());
        // Replacing the output would replace the input.
        if (common::same_file(in.get(), options.output))
            return fail(Failure::output_is_input, options.output, options.input);
        common::ReplacingOutput out;
        if (!out.open(options.output)) return fail(Failure::cannot_open, options.output);
        std::setvbuf(out.file(), out_buffer.data(), _IOFBF, out_buffer.size());

        const Result result = options.recover ? recover_font_file(options, in.get(), out.file(), console)
                                              : make_font_file(options, in.get(), out.file(), console);
        std::fflush(console);
        if (result.failure != Failure::none) return result;  // the old file stays, the new one goes
        if (!out.commit()) return fail(Failure::write_error, {}, {}, result.warning);
        return result;
    } catch (const std::bad_alloc&) {
        return fail(Failure::not_enough_memory);
    }
}

common::Outcome run(const Options& options, const common::Console& console) {
    Options o = options;
    for (int i = 0; i < o.confirmations; ++i) {
        if (!common::ask_yes_no(console, console.out, kConfirmPrompt, common::AnswerStyle::key)) return {1, {}, {}};
        o.debug = true;
    }
    const Result result = convert(o, console.out);
    if (!result.warning.empty()) {
        std::fputs(result.warning.c_str(), console.err);
        std::fflush(console.err);
    }
    return failure_outcome(result);
}

}  // namespace sorbel
