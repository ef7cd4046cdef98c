// Files: RAII handles, growing a file with zero bytes, and telling whether two
// names reach the same file, so that no program ever truncates its own input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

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

// Closes the stream and tells whether everything buffered reached the file.
bool close_file(File& file);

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

}  // namespace common
