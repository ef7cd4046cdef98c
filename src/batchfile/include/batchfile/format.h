// The lines of gs_exec.bat, the DOS batch file that parcet appends to and
// talmer reads. A block is, each line ending in CR LF:
//
//   REM Page: <page>                      only while `page` is set
//   REM tmp$$.ps                          an inline part, or
//   REM <name> [<count> ]                 a file part (always a trailing blank)
//   echo <piece> >|>> <part file>         any number
//   rem > <part file>                     a part file that gets no echo line
//   gs <arg> <arg> ...
//   (an empty line)
//
// The DOS command interpreter reads a batch line of at most 127 characters
// and turns "%%" into "%", so every "%" of a piece, a name or an argument is
// written doubled and every line is kept within that limit.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace batchfile {

constexpr char kBatchName[] = "gs_exec.bat";
constexpr char kLineEnd[] = "\r\n";
constexpr char kInlinePartName[] = "tmp$$.ps";  // the last part file of an inline part
constexpr char kFilePartName[] = "tmp$.ps";     // the last part file of a file part
// The longest line the DOS command interpreter reads (its line end not counted).
constexpr std::size_t kMaxBatchLine = 127;

// White space as the C library and the batch lines' patterns know it:
// space, tab, line feed, vertical tab, form feed, carriage return.
inline bool is_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool begins_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// "%" written as "%%", so that the interpreter gives the text back.
std::string double_percent(std::string_view text);
// The length of double_percent(text).
std::size_t doubled_length(std::string_view text);
// "%%" back to "%", as the interpreter reads it; a lone "%" is kept.
std::string undouble_percent(std::string_view text);

// The lines, without their line end.
std::string page_line(std::string_view page);                   // "REM Page: " + page
std::string inline_header_line();                               // "REM tmp$$.ps"
std::string file_header_line(std::string_view name, int count);  // "REM name [count ]" and a blank
// "echo " + piece + " > " or " >> " + file, "%" doubled in piece and file.
std::string echo_line(std::string_view piece, bool first_of_file, std::string_view file);
// "rem > " + file ("%" doubled): makes the part file empty when the batch
// runs, for a part file of blanks only, which gets no echo line (an echo of
// nothing would write "ECHO is off."). Without it gs would read the part
// file an earlier block left. The interpreter opens a REM line's
// redirection like any other; "type nul > file" would do the same in DOS,
// but DOSBox's NUL device never ends when it is read. Lower case, so that no
// pattern of the header lines ("REM ...") matches it.
constexpr char kEmptyFilePrefix[] = "rem > ";
std::string empty_file_line(std::string_view file);
// The longest piece (as it stands in the batch line, "%" doubled) that an
// echo line appending to `file` can carry within kMaxBatchLine; 0 when not
// even an empty piece fits.
std::size_t echo_piece_room(std::string_view file);
// "gs" and, for every argument, a blank and the argument ("%" doubled).
std::string gs_line(const std::vector<std::string>& args);

// The run line of a file part: "(" name ") run", the name taken up to the
// first ")". Empty name and false when the line is no run line.
bool run_line_name(std::string_view line, std::string& name);

// What an echo line carries to its part file: the text after "echo " up to
// the first ">" (or the end of the line), "%%" undone.
std::string echo_text(std::string_view echo_line);
// The same appended to `out`.
void append_echo_text(std::string_view echo_line, std::string& out);

// Writes the lines of blocks to a stream, each with its CR LF. The stream
// may be anything: parcet builds a block in a temporary file and appends it
// whole.
class BlockWriter {
public:
    explicit BlockWriter(std::FILE* sink) : sink_(sink) {}
    void page(std::string_view page) { line(page_line(page)); }
    void inline_header() { line(inline_header_line()); }
    void file_header(std::string_view name, int count) { line(file_header_line(name, count)); }
    void echo(std::string_view piece, bool first_of_file, std::string_view file) {
        line(echo_line(piece, first_of_file, file));
    }
    void empty_file(std::string_view file) { line(empty_file_line(file)); }
    // The gs line and the empty line that closes the block.
    void gs(const std::vector<std::string>& args) {
        line(gs_line(args));
        line({});
    }
    // Any line as it is (the stored lines of a file part).
    void line(std::string_view text);
    // True while every line went to the stream.
    bool ok() const { return ok_; }

private:
    std::FILE* sink_;
    bool ok_ = true;
};

}  // namespace batchfile
