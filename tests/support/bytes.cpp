/*
 * Moves test data between memory and files, and between bytes and readable hex. Text goes through
 * the byte functions, which open files in binary mode, so line ends reach the disk exactly as
 * given. Files that cannot be opened and malformed hex raise exceptions, so a broken fixture does
 * not pass for an empty one.
 */
#include <algorithm>
#include "bytes.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kt_test {

std::string list_folder(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // The order of a directory iterator is unspecified; sorting lets tests compare the result with
    // a fixed string such as "a out". Subfolders are listed by name but not entered.
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : " ") + name;
    return joined;
}

Bytes read_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string read_text(const std::filesystem::path& file) {
    Bytes b = read_bytes(file);
    return std::string(b.begin(), b.end());
}

void write_bytes(const std::filesystem::path& file, const Bytes& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

void write_text(const std::filesystem::path& file, std::string_view text) {
    write_bytes(file, Bytes(text.begin(), text.end()));
}

std::string dos(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

void write_files(const std::filesystem::path& folder, const std::map<std::string, std::string>& files) {
    for (const auto& [name, text] : files) {
        // Names may contain folders, which are created first because opening a file for writing
        // does not create them.
        std::filesystem::create_directories((folder / name).parent_path());
        write_text(folder / name, text);
    }
}

// Characters that are not hex digits are skipped, so spacing is free: "C0 C0 00" gives 3 bytes.
// Digits pair up across the gaps, and one left over throws.
Bytes hex(std::string_view digits) {
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Bytes out;
    int high = -1;
    for (char c : digits) {
        int v = value(c);
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd number of hex digits");
    return out;
}

// Lower case with single spaces between bytes; hex() turns the result back into the same bytes.
std::string to_hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) s.push_back(' ');
        s.push_back(digits[bytes[i] >> 4]);
        s.push_back(digits[bytes[i] & 15]);
    }
    return s;
}

}  // namespace kt_test
