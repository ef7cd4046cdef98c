// Reading the driver's PostScript part files and the batch file "gs_exec.bat":
// everything here works on text already in memory, so that any byte buffer
// can be handed to it (the files are untrusted).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace parcet {

// A piece of an inline part ends at a white space character once it holds
// this many characters.
constexpr std::size_t kPieceLength = 60;
// A file part stores at most this many echo lines (the gs line comes on top).
constexpr std::size_t kMaxEchoLines = 127;

// The lines of a text file. CR LF, LF and a CR alone each end a line (the
// last line needs no line end); the line ends are not part of the lines.
// A CR alone counts as a line end because the command interpreter drops it
// from a batch line, which would glue the words around it together.
std::vector<std::string_view> split_lines(std::string_view text);

// Cuts the text of an inline part file into the pieces of its echo lines: a
// line end ends a piece, and so does other white space once the piece holds
// kPieceLength characters; the character that ends a piece is dropped. A
// piece begins with the first character read after the previous one, so a
// text that ends with a line end has no empty piece after it.
std::vector<std::string> cut_pieces(std::string_view text);

// The part name of a file part's run line: "(" name ") run", the name taken
// up to the first ")". Empty result and false when the line is no run line.
bool run_line_name(std::string_view line, std::string& name);

// What the command interpreter makes of "echo " + piece + " > file".
enum class Carry {
    ok,
    blank,        // empty or blanks only: the interpreter would write "ECHO is off."; no echo line is written
    redirection,  // holds "<", ">" or "|": would redirect or pipe when the batch runs
    echo_switch,  // "on", "off" or "/?" after blanks: switches echo or prints help
};
Carry check_piece(std::string_view piece);

// True when `text` may stand on a batch line as a name or value: no "<", ">",
// "|" and no control character (a line end would start another command).
bool fits_batch_line(std::string_view text);

// Text as the command interpreter must see it so that it gives `text` back:
// every "%" written as "%%".
std::string batch_text(std::string_view text);

// "echo " + piece + " " + (">" or ">>") + " " + file, with "%" doubled.
std::string echo_line(std::string_view piece, bool first_of_file, std::string_view file);

// The earlier blocks of a file part in the batch file's text: header lines
// "REM " + name followed by a character of code 32 or below or by nothing,
// each followed by lines compared one by one with `stored`.
struct BlockSearch {
    bool same_block = false;  // one block holds all stored lines: the same part exists
    int differing = 0;        // blocks of this name whose lines differ
};
BlockSearch search_blocks(std::string_view batch, std::string_view name, const std::vector<std::string>& stored);

}  // namespace parcet
