// A file's date and time stamp: the modification time that DOS kept with
// every file, read from one open file and set on another.
#pragma once

#include <cstdio>
#include <ctime>
#include <optional>

namespace common {

// The modification time of the file open on `fd`; none when it cannot be read.
std::optional<std::timespec> file_stamp(int fd);

// Sets the modification time of the file open on `fd` (its access time stays
// as it is). Call it after the last write: a write after it moves the time on.
bool set_file_stamp(int fd, const std::timespec& stamp);

// Gives `to` the stamp of `from`. Whatever `to` still buffers is written
// first, so that no later flush changes the stamp again; false when that
// write, reading the stamp or setting it fails.
bool copy_file_stamp(std::FILE* from, std::FILE* to);

}  // namespace common
