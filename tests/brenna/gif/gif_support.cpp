/*
 * Support code for the GIF tests: it makes bilevel bitmaps from PBM files or seeded noise, runs
 * the writer on them through a temporary file, and reads the resulting bytes back with a decoder
 * that shares no code with the writer. A bitmap goes through write_page to bytes, through read_gif
 * to codes and pixels, and indexes_of puts the original into the same form for comparison. Trouble
 * in making or reading test data fails the running test, while faults in a GIF are returned as
 * text in the image's error field. Two small helpers run shell commands and look for a Python with
 * Pillow.
 */
#include "gif_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sys/wait.h>

#include "cli.h"
#include "gif_writer.h"

namespace gif_test {

namespace {

// The next white-space separated number of a PBM header, past # comments.
bool pbm_number(const Bytes& data, std::size_t& at, int& value) {
    while (at < data.size()) {
        const char c = static_cast<char>(data[at]);
        if (c == '#') {
            while (at < data.size() && data[at] != '\n') ++at;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++at;
        } else {
            break;
        }
    }
    // The end of the data or a byte that is no digit fails here, with value left untouched.
    if (at >= data.size() || data[at] < '0' || data[at] > '9') return false;
    value = 0;
    while (at < data.size() && data[at] >= '0' && data[at] <= '9') {
        value = value * 10 + (data[at] - '0');
        // Stopping above 1000000 keeps the next multiplication by ten well inside an int.
        if (value > 1000000) return false;
        ++at;
    }
    return true;
}

}  // namespace

Bitmap read_pbm(const std::filesystem::path& file) {
    const Bytes data = kt_test::read_bytes(file);
    Bitmap image;
    // Parsing starts behind the two magic bytes; the size tests in raw and plain keep shorter
    // files from getting that far.
    std::size_t at = 2;
    int width = 0, height = 0;
    const bool raw = data.size() >= 2 && data[0] == 'P' && data[1] == '4';
    const bool plain = data.size() >= 2 && data[0] == 'P' && data[1] == '1';
    if ((!raw && !plain) || !pbm_number(data, at, width) || !pbm_number(data, at, height)) {
        ADD_FAILURE() << file << " is no PBM file";
        return {};
    }
    image.width = width;
    image.height = height;
    image.bits.assign(static_cast<std::size_t>(image.row_bytes()) * height, 0);
    if (raw) {
        ++at;  // the one white-space character after the height
        if (data.size() < at + image.bits.size()) {
            ADD_FAILURE() << file << " is shorter than its header says";
            return {};
        }
        // Pixels are copied one at a time, not as whole bytes, so padding bits set in the file are
        // dropped. At width 13 the last three bits of each second byte are never looked at.
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::size_t source = at + static_cast<std::size_t>(y) * image.row_bytes() + x / 8;
                if ((data[source] >> (7 - x % 8)) & 1) {
                    image.bits[static_cast<std::size_t>(y) * image.row_bytes() + x / 8] |=
                        static_cast<std::uint8_t>(0x80 >> (x % 8));
                }
            }
        }
    } else {
        // Plain pixels need no space between them, so each digit is one pixel and i counts them
        // row by row: with width 13, i = 15 is x 2, y 1.
        for (int i = 0; i < width * height; ++i) {
            while (at < data.size() && data[at] != '0' && data[at] != '1') ++at;
            if (at >= data.size()) {
                ADD_FAILURE() << file << " ends early";
                return {};
            }
            if (data[at++] == '1') {
                const int x = i % width, y = i / width;
                image.bits[static_cast<std::size_t>(y) * image.row_bytes() + x / 8] |=
                    static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
    }
    return image;
}

Bitmap with_width(const Bitmap& image, int width) {
    Bitmap out;
    out.width = width;
    out.height = image.height;
    out.bits.assign(static_cast<std::size_t>(out.row_bytes()) * out.height, 0);
    for (int y = 0; y < image.height; ++y) {
        // The first bound cuts a wider image, the second stops at the source's edge; pixels beyond
        // it keep the 0 (white) from the assign.
        for (int x = 0; x < width && x < image.width; ++x) {
            if (image.pixel(x, y)) {
                out.bits[static_cast<std::size_t>(y) * out.row_bytes() + x / 8] |=
                    static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
    }
    return out;
}

Bitmap noise_bitmap(int width, int height, unsigned seed, int black_percent) {
    Bitmap image;
    image.width = width;
    image.height = height;
    image.bits.assign(static_cast<std::size_t>(image.row_bytes()) * height, 0);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The draw is 0 to 99, so 0 percent gives no black pixel and 100 gives only black. One
            // draw is made per pixel in row order, so changing the order changes the page a seed
            // gives.
            if (percent(random) < black_percent) {
                image.bits[static_cast<std::size_t>(y) * image.row_bytes() + x / 8] |=
                    static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
    }
    return image;
}

Bytes write_page(const Bitmap& image, const PageRun& run) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) {
        ADD_FAILURE() << "no temporary file";
        return {};
    }
    brenna::GifWriter writer;
    EXPECT_TRUE(writer.gif_begin(file, static_cast<std::uint16_t>(run.first_width), 10000));
    for (int y = 0; y < image.height; ++y) {
        EXPECT_TRUE(writer.gif_put_row(image.row(y), static_cast<std::size_t>(image.row_bytes())));
    }
    writer.gif_end();
    // The second gif_begin writes a head of the same length over the first, so the image data
    // behind it stays in place. It must come after gif_end, which completes the data at the file's
    // end, and gif_end is not called again.
    if (run.rewrite) {
        std::fseek(file, 0, SEEK_SET);
        EXPECT_TRUE(writer.gif_begin(file, static_cast<std::uint16_t>(run.final_width),
                                     static_cast<std::uint16_t>(image.height)));
    }
    const Bytes bytes = file_bytes(file);
    std::fclose(file);
    return bytes;
}

// The size is taken at the end of the file, so the caller's position does not matter; the read
// leaves the position behind the last byte.
Bytes file_bytes(std::FILE* file) {
    std::fflush(file);
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::rewind(file);
    Bytes bytes(static_cast<std::size_t>(size));
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    return bytes;
}

namespace {

// Low byte first: C0 06 gives 0xC0 + 6 * 256 = 1728. The caller must have checked that both bytes
// exist.
int u16(const Bytes& file, std::size_t at) { return file[at] | (file[at + 1] << 8); }

// The LZW data of one image: a plain decoder, as GIF readers do it (the code
// width grows when the table's next entry reaches the width's limit, up to
// 12 bits; a table of 4096 entries takes no more until a clear code).
void decode_lzw(const Bytes& data, int minimum_size, GifImage& image) {
    const unsigned clear = 1u << minimum_size;
    const unsigned end = clear + 1;
    // Each entry is a string stored as the code of all but its last pixel (prefix), that last
    // pixel (suffix) and its first pixel (first). A prefix of -1 ends the chain at a single
    // colour.
    std::vector<int> prefix(4096, -1);
    std::vector<std::uint8_t> suffix(4096, 0), first(4096, 0);
    for (unsigned c = 0; c < clear; ++c) {
        suffix[c] = static_cast<std::uint8_t>(c);
        first[c] = static_cast<std::uint8_t>(c);
    }
    // With a minimum size of 2, clear is 4, end is 5, the first free entry is 6 and codes start 3
    // bits wide.
    unsigned width = static_cast<unsigned>(minimum_size) + 1;
    unsigned next = end + 1;
    int previous = -1;
    std::size_t bit = 0;
    const std::size_t total_bits = data.size() * 8;
    std::vector<std::uint8_t> string;
    const std::size_t wanted = static_cast<std::size_t>(image.width) * image.height;

    // The prefix chain yields the pixels last to first, hence the reversed insert.
    auto emit = [&](unsigned code) {
        string.clear();
        for (int c = static_cast<int>(code); c >= 0; c = prefix[static_cast<std::size_t>(c)]) {
            string.push_back(suffix[static_cast<std::size_t>(c)]);
        }
        image.pixels.insert(image.pixels.end(), string.rbegin(), string.rend());
    };

    while (true) {
        if (bit >= total_bits) {
            image.error = "the image data ends without an end code";
            return;
        }
        unsigned code = 0;
        for (unsigned i = 0; i < width; ++i, ++bit) {
            // Bits past the data read as 0, as tolerant readers take them.
            if (bit < total_bits && ((data[bit / 8] >> (bit % 8)) & 1)) code |= 1u << i;
        }
        // Recorded before it is judged, so the list also holds clear codes, the end code and a
        // code that is then refused.
        image.codes.push_back({code, width});
        if (code == clear) {
            width = static_cast<unsigned>(minimum_size) + 1;
            // Old entries need no wiping: a code is only looked up when it is below next, and each
            // entry is overwritten before next passes it.
            next = end + 1;
            previous = -1;
            continue;
        }
        if (code == end) break;
        // After a clear code there is no previous string to extend, so the first code makes no
        // entry and must be a plain colour.
        if (previous < 0) {
            if (code >= clear) {
                image.error = "the first code after a clear code is no colour";
                return;
            }
            emit(code);
        } else if (code < next) {
            emit(code);
            if (next < 4096) {
                // The new entry is the previous string plus the first pixel of the current one,
                // which the encoder knew one code earlier.
                prefix[next] = previous;
                suffix[next] = first[code];
                first[next] = first[static_cast<std::size_t>(previous)];
                ++next;
            }
        } else if (code == next && next < 4096) {
            // The code names the entry about to be made, so its string must be the previous one
            // plus that string's own first pixel. Codes 0, 6 after a clear: 6 is still free,
            // becomes "00" and is then emitted. The entry has to be made before emit follows it.
            prefix[next] = previous;
            suffix[next] = first[static_cast<std::size_t>(previous)];
            first[next] = first[static_cast<std::size_t>(previous)];
            ++next;
            emit(code);
        } else {
            image.error = "code " + std::to_string(code) + " is not in the table";
            return;
        }
        // When entry 7 has been made, next is 8 and the following code is read in 4 bits. At 12
        // bits the width stays until a clear code.
        if (next == (1u << width) && width < 12) ++width;
        previous = static_cast<int>(code);
        if (image.pixels.size() > wanted) {
            image.error = "more pixels than the image has";
            return;
        }
    }
    if (image.pixels.size() != wanted) {
        image.error = std::to_string(image.pixels.size()) + " pixels for an image of " +
                      std::to_string(wanted);
    }
}

}  // namespace

// Each step checks the remaining size before it reads. On an error the fields filled so far are
// returned with it, so callers should look at error first.
GifImage read_gif(const Bytes& file) {
    GifImage image;
    if (file.size() < 13 || std::string(file.begin(), file.begin() + 6) != "GIF87a") {
        image.error = "no GIF87a head";
        return image;
    }
    image.screen_width = u16(file, 6);
    image.screen_height = u16(file, 8);
    const int flags = file[10];
    std::size_t at = 13;
    if (flags & 0x80) {
        // The low three flag bits n mean 2 to the power n + 1 entries: F0 has n = 0, so two
        // colours and 6 bytes.
        const std::size_t size = 3u * (2u << (flags & 7));
        if (file.size() < at + size) {
            image.error = "the colour table is cut off";
            return image;
        }
        image.colours.assign(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + size));
        at += size;
    }
    // Ten descriptor bytes and the minimum code size byte after them.
    if (file.size() < at + 11 || file[at] != 0x2C) {
        image.error = "no image descriptor after the colour table";
        return image;
    }
    image.width = u16(file, at + 5);
    image.height = u16(file, at + 7);
    if (file[at + 9] != 0) {
        image.error = "a local colour table or interlace";
        return image;
    }
    const int minimum_size = file[at + 10];
    at += 11;
    Bytes data;
    while (true) {
        if (at >= file.size()) {
            image.error = "the sub-blocks have no terminator";
            return image;
        }
        const std::size_t length = file[at++];
        if (length == 0) break;
        if (file.size() < at + length) {
            image.error = "a sub-block is cut off";
            return image;
        }
        data.insert(data.end(), file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + length));
        at += length;
    }
    // The size is compared first, so file[at] is read only when exactly one byte is left; anything
    // after the trailer is refused too.
    if (at + 1 != file.size() || file[at] != 0x3B) {
        image.error = "no trailer right after the image";
        return image;
    }
    // The upper limit keeps every colour index within a byte and the starting code width at 9 bits
    // or less.
    if (minimum_size < 2 || minimum_size > 8) {
        image.error = "bad minimum code size";
        return image;
    }
    decode_lzw(data, minimum_size, image);
    return image;
}

// Padding is left out, so a page whose width is no multiple of 8 must go through with_width before
// it matches a decoded image.
std::vector<std::uint8_t> indexes_of(const Bitmap& image) {
    std::vector<std::uint8_t> indexes;
    indexes.reserve(static_cast<std::size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) indexes.push_back(static_cast<std::uint8_t>(image.pixel(x, y)));
    }
    return indexes;
}

int shell(const std::string& command) {
    const int status = std::system(command.c_str());
    // A command ended by a signal also gives -1; one the shell cannot find gives the shell's own
    // status, 127.
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string python_with_pillow() {
    // The static makes the search run once per process, and an empty result is kept as well.
    static const std::string found = [] {
        // The python3 on PATH is tried first; if it is missing or lacks Pillow, the system one
        // gets its turn.
        for (std::string candidate : {kt_test::find_on_path("python3"), std::string("/usr/bin/python3")}) {
            if (candidate.empty()) continue;
            if (shell("'" + candidate + "' -c 'import PIL.Image' >/dev/null 2>&1") == 0) return candidate;
        }
        return std::string();
    }();
    return found;
}

}  // namespace gif_test
