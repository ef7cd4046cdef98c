/*
 * Reads and sets the modification time of open files, and carries it from one to another.
 */
#include "common/file_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace common {

std::optional<std::timespec> file_stamp(int fd) {
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return std::nullopt;
    return st.st_mtim;
}

bool set_file_stamp(int fd, const std::timespec& stamp) {
    if (fd < 0) return false;
    // The access time stays as it is.
    const struct timespec times[2] = {{0, UTIME_OMIT}, stamp};
    return futimens(fd, times) == 0;
}

bool copy_file_stamp(std::FILE* from, std::FILE* to) {
    // Flushed first, since buffered data written later would renew the time just set.
    if (from == nullptr || to == nullptr || std::fflush(to) != 0) return false;
    const std::optional<std::timespec> stamp = file_stamp(fileno(from));
    return stamp && set_file_stamp(fileno(to), *stamp);
}

}  // namespace common
