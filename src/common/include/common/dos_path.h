// Path names split the way DOS splits them: drive, directory, base name and
// extension, with "/" and "\" both separating directories.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

struct DosPath {
    std::string drive;      // "c:", or empty
    std::string directory;  // everything up to and including the last "/" or "\", or empty
    std::string name;       // the base name
    std::string extension;  // from the last dot of the last component on, the dot included, or empty
};

// The field sizes of DOS's own path buffers.
struct DosPathLimits {
    std::size_t drive = 2;
    std::size_t directory = 65;
    std::size_t name = 8;
    std::size_t extension = 4;  // the dot included
};

// Splits a path name. Leading blanks are dropped. A letter followed by ":" at
// the start is the drive. The last component is the base name and the
// extension; "." and ".." are names without extension. Nothing is cut.
DosPath split_dos_path(std::string_view path);

// Cuts every field to the first characters that fit its limit, as DOS stores
// a split path name.
DosPath limit_dos_path(DosPath path, const DosPathLimits& limits = DosPathLimits{});

// Joins the fields again: drive, directory, a "\" if the directory is not
// empty and ends in neither "\" nor "/", base name, extension.
std::string merge_dos_path(const DosPath& path);

}  // namespace common
