#include "common/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

File open_file(const std::string& name, const char* mode) { return File(std::fopen(name.c_str(), mode)); }

bool close_file(File& file) {
    if (!file) return true;
    std::FILE* raw = file.release();
    bool ok = std::ferror(raw) == 0;
    if (std::fclose(raw) != 0) ok = false;
    return ok;
}

bool set_file_length(int fd, std::int64_t length) {
    if (fd < 0 || length < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    const std::int64_t old_length = st.st_size;
    if (ftruncate(fd, static_cast<off_t>(length)) != 0) return false;
    if (length > old_length) {
        // Reserve the blocks of the zeros; file systems that cannot (EOPNOTSUPP,
        // EINVAL) still hold the right content through ftruncate alone.
        int rc;
        do {
            rc = posix_fallocate(fd, static_cast<off_t>(old_length), static_cast<off_t>(length - old_length));
        } while (rc == EINTR);
        if (rc != 0 && rc != EOPNOTSUPP && rc != EINVAL && rc != ENOSYS) return false;
    }
    return true;
}

bool set_file_length(std::FILE* file, std::int64_t length) {
    if (file == nullptr || std::fflush(file) != 0) return false;
    return set_file_length(fileno(file), length);
}

namespace {
bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }
}  // namespace

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return same_inode(sa, sb);
}

bool same_file(int fd, const std::string& name) {
    struct stat sa {}, sb {};
    if (fd < 0 || fstat(fd, &sa) != 0 || stat(name.c_str(), &sb) != 0) return false;
    return same_inode(sa, sb);
}

bool same_file(std::FILE* file, const std::string& name) {
    return file != nullptr && same_file(fileno(file), name);
}

}  // namespace common
