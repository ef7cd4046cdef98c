// Appending a block whole or not at all. A block is built first in a Spool
// (a temporary file that is never seen under a name), then appended to its
// file under an exclusive advisory lock (flock), so that runs at the same
// time never interleave their blocks. The copy goes in one call where the
// kernel can copy between files; a failed write (a full disk, a file-size
// limit) or a SIGINT, SIGTERM or SIGHUP during the append truncates the file
// back to its old length.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace batchfile {

// A temporary file for building a block of any size in fixed memory.
class Spool {
public:
    Spool() = default;
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // Makes the file in `folder` (the folder of the file it is appended to,
    // so that the kernel can copy between them), without a name where the
    // file system allows, else named and removed at once. False with errno.
    bool open(const std::string& folder = ".");
    std::FILE* file() const { return file_; }
    // Flushes what was written; false when a write failed.
    bool flush();
    // Empties the spool for the next block.
    bool clear();
    // The bytes written so far (after flush()).
    std::int64_t length() const;
    int fd() const;

private:
    std::FILE* file_ = nullptr;
};

enum class AppendStatus {
    ok,
    failed,       // a write failed (errno tells why); the file is back at its old length
    interrupted,  // a signal came during the append; the file is back at its old length
};
// The signal that stopped the last append that ended `interrupted`.
int stop_signal();

// A file opened for appending whole blocks, locked while it is open.
class LockedFile {
public:
    LockedFile() = default;
    ~LockedFile();
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    // Opens `name` to read and append, creating it when missing, and takes
    // the exclusive lock (waiting for other runs). The file locked is the
    // one of that name when the lock is held. False with errno.
    bool open(const std::string& name);
    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // The length now; -1 for a file that is not a regular file.
    std::int64_t length() const;
    // True when open() made the file.
    bool created() const { return created_; }
    // A stream for reading the file from its start (the same-part search),
    // positioned at 0; owned by the object.
    std::FILE* reader();

    // Appends the text and then the spool's content, as one block.
    AppendStatus append(std::string_view head, const Spool* spool = nullptr, std::string_view tail = {});
    // Cuts the file to its first `length` bytes. False with errno.
    bool cut_to(std::int64_t length);

    // Releases the lock and closes the file. A file that open() made and
    // that got nothing is removed again.
    void close();

private:
    int fd_ = -1;
    bool created_ = false;
    std::string name_;
    std::FILE* reader_ = nullptr;
};

}  // namespace batchfile
