/*
 * Takes a path apart into drive, directory, name and extension, cuts each part to a limit, and
 * joins parts again. The colon stays with the drive, the last separator with the directory and the
 * dot with the extension, so joining is almost plain concatenation.
 */
#include "common/dos_path.h"

namespace common {

namespace {
bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
}  // namespace

DosPath split_dos_path(std::string_view path) {
    while (!path.empty() && path.front() == ' ') path.remove_prefix(1);
    DosPath result;
    if (path.size() >= 2 && is_letter(path[0]) && path[1] == ':') {
        result.drive = std::string(path.substr(0, 2));
        path.remove_prefix(2);
    }
    std::size_t last = path.find_last_of("/\\");
    if (last != std::string_view::npos) {
        result.directory = std::string(path.substr(0, last + 1));
        path.remove_prefix(last + 1);
    }
    const std::size_t dot = path.rfind('.');
    // The last dot splits: "B.TAR.GZ" gives "B.TAR" and ".GZ", while a lone "." or ".." stays a
    // name.
    if (dot == std::string_view::npos || path == "." || path == "..") {
        result.name = std::string(path);
    } else {
        result.name = std::string(path.substr(0, dot));
        result.extension = std::string(path.substr(dot));
    }
    return result;
}

DosPath limit_dos_path(DosPath path, const DosPathLimits& limits) {
    auto cut = [](std::string& field, std::size_t limit) {
        if (field.size() > limit) field.resize(limit);
    };
    cut(path.drive, limits.drive);
    cut(path.directory, limits.directory);
    cut(path.name, limits.name);
    cut(path.extension, limits.extension);
    return path;
}

std::string merge_dos_path(const DosPath& path) {
    std::string result = path.drive + path.directory;
    // A directory cut short, such as "\ABC\" to "\AB", would otherwise run into the name.
    if (!path.directory.empty() && !is_separator(path.directory.back())) result += '\\';
    result += path.name;
    result += path.extension;
    return result;
}

}  // namespace common
