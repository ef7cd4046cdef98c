// Reading the driver's PostScript part files and searching gs_exec.bat for
// earlier blocks of a part. The part files are untrusted and may be of any
// size: they are read a byte at a time, and nothing here holds more than a
// batch line's worth of them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace parcet {

// A piece of an inline part ends at a white space character once it holds
// this many characters.
constexpr std::size_t kPieceLength = 60;
// A file part stores at most this many echo lines (the gs line comes on top).
constexpr std::size_t kMaxEchoLines = 127;

// Bytes that the DOS command interpreter drops or acts on in a batch line
// (0x1A being its end-of-file mark), and escape (0x1B), which reaches the
// console when echo is on, where ANSI.SYS takes escape sequences as commands
// (they can redefine keys): 0x00-0x07 and 0x0E-0x1F. Tab, line feed,
// vertical tab, form feed, carriage return and backspace are not among them.
bool is_refused_byte(unsigned char byte);

// A part file read byte by byte, its lines counted (CR LF, LF and a CR alone
// each end a line) and every byte that a batch line cannot carry refused.
class PartFile {
public:
    explicit PartFile(std::FILE* file) : file_(file) {}
    enum class Next { byte, end, refused, error };
    // The next byte; `refused` for a byte that is_refused_byte, which `c` holds.
    Next next(char& c);
    // The line of the byte read last, 1 for the first.
    long line() const { return line_; }

private:
    std::FILE* file_;
    long line_ = 1;
    int previous_ = -1;
};

// Cuts the text of an inline part file into the pieces of its echo lines: a
// line end ends a piece, and so does other white space once the piece holds
// kPieceLength characters; the character that ends a piece is dropped. A
// piece begins with the first character read after the previous one, so a
// text that ends with a line end has no empty piece after it. A piece that
// would grow beyond `room` (counted as in the batch line, "%" twice) is cut
// at its last white space instead, which is dropped; a piece without one is
// a word too long for any echo line. A character at a time: the plain
// statement of the cutting, which InlineLines (the run's way, a block at a
// time) is held equal to by the tests and the fuzz target.
class PieceCutter {
public:
    explicit PieceCutter(std::size_t room = SIZE_MAX) : room_(room) {}
    // Takes one character; finished pieces are appended to `done`. False for
    // a word that cannot be cut short enough.
    bool feed(char c, std::vector<std::string>& done);
    // At the end of the file: the unfinished piece, if one was begun.
    void finish(std::vector<std::string>& done);

private:
    void end_piece(std::vector<std::string>& done);
    std::size_t room_;
    std::string piece_;
    std::size_t doubled_ = 0;  // piece_'s length in the batch line
    bool open_ = false;
    bool after_cr_ = false;
};

// The echo lines of an inline part file, made from its bytes as they come,
// a block at a time: the pieces of PieceCutter with the checks the run makes
// of them, at the same moments (a refused byte when it is read, a piece's
// text when the piece ends, a word too long when it grows too long), each
// echo line written straight into the caller's buffer with its CR LF. Every
// byte is looked up once in a table of its classes; a run of ordinary
// bytes is copied without a look at anything else. The piece is held in a
// buffer of a batch line's length: `room` (counted as in the batch line,
// "%" twice) is at most kMaxBatchLine.
class InlineLines {
public:
    enum class Status { ok, refused_byte, word_too_long, redirection, echo_switch };

    InlineLines(std::string_view file, std::size_t room);
    // The next bytes of the file.
    Status feed(const char* data, std::size_t size, std::string& out);
    // At the end of the file: the unfinished piece.
    Status finish(std::string& out);
    // refused_byte, word_too_long: the line of the byte, and the byte.
    long line() const { return line_; }
    unsigned char byte() const { return byte_; }
    // True once an echo line was written for the file.
    bool wrote() const { return !first_; }

private:
    Status take(unsigned char c, std::string& out);
    Status overflow(unsigned char c, std::size_t cost, std::string& out);
    Status end_piece(std::string& out);
    Status emit(const char* text, std::size_t length, unsigned classes, std::string& out);

    std::string first_tail_;  // " > " + file + CR LF, "%" doubled
    std::string next_tail_;   // " >> " + file + CR LF
    std::size_t room_;
    char piece_[128];
    std::size_t length_ = 0;   // characters in piece_
    std::size_t doubled_ = 0;  // its length in the batch line
    unsigned classes_ = 0;     // the classes of its characters, ORed
    bool open_ = false;
    bool after_cr_ = false;
    bool first_ = true;
    long line_ = 1;
    unsigned char byte_ = 0;
};

// The pieces of a whole text (for tests and checks); false, with the pieces
// before it, for a word longer than `room`.
bool cut_pieces(std::string_view text, std::size_t room, std::vector<std::string>& pieces);
std::vector<std::string> cut_pieces(std::string_view text);

// The lines of a text file. CR LF, LF and a CR alone each end a line (the
// last line needs no line end); the line ends are not part of the lines.
// A CR alone counts as a line end because the command interpreter drops it
// from a batch line, which would glue the words around it together.
std::vector<std::string_view> split_lines(std::string_view text);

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

// Why a part file's name cannot be written by "echo ... > name" in a DOS
// batch file. DOS reads the last part of a path as an 8.3 name: the name up
// to the first ".", cut to 8 characters, and the extension after it, cut to
// 3, all in any case.
enum class NameProblem {
    none,
    runs,        // .BAT, .COM or .EXE: DOS would run it in place of a command (gs.bat in place of gs)
    device,      // CON, PRN, AUX, NUL, CLOCK$, COM1-COM9, LPT1-LPT9, with any extension
    batch_file,  // gs_exec.bat itself, under any case or path
    drive,       // a drive ("C:\AUTOEXEC.BAT", "A:x.ps") or a device name with ":"
};
NameProblem check_part_file_name(std::string_view name);

// The search for earlier blocks of a file part in gs_exec.bat, fed its lines
// one by one: header lines "REM " + name followed by a character of code 32
// or below or by nothing, each followed by lines compared one by one with
// `stored`; the search goes on after the first line that differs.
class BlockSearcher {
public:
    BlockSearcher(std::string_view name, const std::vector<std::string>& stored)
        : header_("REM " + std::string(name)), stored_(stored) {}
    // A line (its line end dropped); `whole` false for a line known only by
    // its beginning, which matches no stored line.
    void feed(std::string_view line, bool whole = true);
    void finish();
    bool same_block() const { return same_; }  // one block holds all stored lines: the same part exists
    int differing() const { return differing_; }  // blocks of this name whose lines differ

private:
    std::string header_;
    const std::vector<std::string>& stored_;
    bool comparing_ = false;
    std::size_t matched_ = 0;
    bool same_ = false;
    int differing_ = 0;
};

struct BlockSearch {
    bool same_block = false;
    int differing = 0;
};
// The search over a batch file's whole text (its lines as split_lines cuts them).
BlockSearch search_blocks(std::string_view batch, std::string_view name, const std::vector<std::string>& stored);

}  // namespace parcet
