// Files: RAII handles, opening inputs, reading and writing whole buffers,
// reading text lines with a bound, growing a file with zero bytes, telling
// whether two names reach the same file (so that no program ever truncates
// its own input), and outputs written beside their name and put in place
// only when complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace common {

struct FileCloser {
    void operator()(std::FILE* file) const noexcept {
        if (file != nullptr) std::fclose(file);
    }
};
// An owned stdio stream; reset() or destruction closes it without a check.
// Where a close can fail (an output's last flush), call close_file() instead.
using File = std::unique_ptr<std::FILE, FileCloser>;

File open_file(const std::string& name, const char* mode);

// Opens a file to read it (binary). A folder is refused as DOS refused it:
// null with errno EISDIR, where fopen alone would open it and fail at the
// first read.
File open_input(const std::string& name);

// Closes the stream and tells whether everything buffered reached the file.
bool close_file(File& file);

// Writes all of the bytes; false when the stream takes fewer.
bool write_all(std::FILE* file, const void* data, std::size_t size);
inline bool write_all(std::FILE* file, ByteView bytes) { return write_all(file, bytes.data, bytes.size); }
inline bool write_all(std::FILE* file, const std::string& text) { return write_all(file, text.data(), text.size()); }
// The same on a descriptor, without stdio: interrupted and short writes are
// taken up again until every byte is written or a write fails.
bool write_all(int fd, const void* data, std::size_t size);

// Positions the stream at `offset` bytes from the start (64-bit offsets).
bool seek_to(std::FILE* file, std::int64_t offset);
// The length of the file open on the stream; -1 when it cannot be told.
std::int64_t file_length(std::FILE* file);

enum class ReadStatus {
    ok,
    cannot_open,  // missing, unreadable or a folder (errno tells which)
    too_large,    // more than the limit: nothing is kept
    read_error,
};
// Reads the whole file (opened as by open_input) into `out`, refusing one of
// more than `limit` bytes without reading further. Works on pipes and
// devices too: /dev/zero ends with too_large.
ReadStatus read_whole_file(const std::string& name, std::size_t limit, std::vector<std::uint8_t>& out);
ReadStatus read_whole_file(const std::string& name, std::size_t limit, std::string& out);
ReadStatus read_whole_stream(std::FILE* file, std::size_t limit, std::string& out);

enum class LineStatus {
    line,      // a line was read (its LF dropped, a CR before it kept)
    last,      // text after the last LF, at the end of the file, without a LF
    end,       // the end of the file: no more lines
    too_long,  // more than the limit before the LF; the stream stands inside the line
    error,     // the read failed
};
// Reads one text line of at most `limit` bytes (the LF not counted).
LineStatus read_line(std::FILE* file, std::string& line, std::size_t limit);

// Sets the length of an open file to `length` bytes, the new bytes all zero, as
// DOS does when it extends a file. Where the file system can reserve the space
// it is reserved, so that a full disk is reported here and not at some later
// write. Returns false when the length cannot be set or the space is missing.
bool set_file_length(std::FILE* file, std::int64_t length);
bool set_file_length(int fd, std::int64_t length);

// True when both names exist and reach the same file (same device and inode:
// through a link, another path, or the same name).
bool same_file(const std::string& a, const std::string& b);
// True when `name` exists and is the file open on `fd`.
bool same_file(int fd, const std::string& name);
bool same_file(std::FILE* file, const std::string& name);

// An output made anew, written beside its final name and renamed over it when
// complete. Until commit() succeeds a file of that name stays byte-identical
// (or absent); an output not committed is removed when the object goes, and
// also when a stopping signal (Ctrl-C, a hang-up, kill: see stop_signals.h)
// ends the program first. Only SIGKILL can leave a temporary file behind.
//
// The file that is replaced keeps its mode, and its owner and group where the
// process may set them (a group that cannot be kept gets no group rights); a
// new file gets the usual mode of a new file (0666 less the umask). Where the
// name is a symbolic link, the file it leads to is the one replaced; a device
// or a pipe (/dev/null, /dev/full) is written directly.
//
// Where the folder takes no new file but the existing file itself may be
// written, the file is written in place, as programs did before outputs were
// written beside their name: the content goes to an unnamed file in the
// temporary folder ($TMPDIR, else /tmp) and is copied over the old content at
// commit(), so that the old content is lost only if that copy fails. The file
// keeps its inode, and with it its mode, owner and links.
class ReplacingOutput {
public:
    ReplacingOutput() = default;
    ~ReplacingOutput();
    ReplacingOutput(const ReplacingOutput&) = delete;
    ReplacingOutput& operator=(const ReplacingOutput&) = delete;

    // Creates the file beside `name` (in the same folder, so that the rename
    // cannot cross file systems). False, with errno set, when it cannot.
    bool open(const std::string& name, const char* mode = "wb");
    std::FILE* file() const { return file_.get(); }
    const std::string& name() const { return name_; }
    // The file being written beside the name; empty when the output is
    // written in place or directly, or when none is open.
    const std::string& temporary_name() const { return temporary_; }
    // True when the output goes over the old file in place (see above).
    bool in_place() const { return in_place_fd_ >= 0; }

    // Flushes and closes the file and puts it in place of `name`. False when
    // any write, the close or the rename failed; the file is removed then.
    bool commit();
    // Removes the file written so far; the old file stays as it was.
    void abandon();

private:
    bool open_in_place(const char* mode);

    File file_;
    std::string name_;       // the final name, links followed
    std::string temporary_;  // the file being written; empty when none
    int registry_slot_ = -1; // where the stop handler finds `temporary_`
    int in_place_fd_ = -1;   // the old file, opened to be written in place
    bool direct_ = false;    // the name is a device or pipe, written as it is
};

}  // namespace common
