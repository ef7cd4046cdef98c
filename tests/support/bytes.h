// Files as bytes, for comparing what a program wrote byte for byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kt_test {

using Bytes = std::vector<std::uint8_t>;

Bytes read_bytes(const std::filesystem::path& file);
std::string read_text(const std::filesystem::path& file);
void write_bytes(const std::filesystem::path& file, const Bytes& bytes);
void write_text(const std::filesystem::path& file, std::string_view text);

// "81 40 0a" or "8140 0a" to bytes: pairs of hex digits, blanks between them ignored.
Bytes hex(std::string_view digits);
// Bytes as "81 40 0a", for readable failure messages.
std::string to_hex(const Bytes& bytes);
inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Batch file text from lines: each gets its CR LF, as DOS text files end their lines.
std::string dos(std::initializer_list<std::string> lines);

// Makes the files (name, text) in `folder`, and the folders their names lead through.
void write_files(const std::filesystem::path& folder, const std::map<std::string, std::string>& files);

// The names in a folder, sorted and joined by blanks ("" for an empty one):
// what a run left behind, hidden files included.
std::string list_folder(const std::filesystem::path& folder);

}  // namespace kt_test
