// Where gs_exec.bat's last whole block ends. A run killed while it appended
// (SIGKILL, a power cut) leaves the first part of its block at the end of
// the file; a run after it cuts that off before it appends, so that its own
// block does not run on from half a line. Only such a tail is cut: it begins
// as a block begins (its page or header line) and every line of it is a
// line of a block up to the end of the file, where the last line may stop
// anywhere. Other text after the last block is no block, and is left alone.
#pragma once

#include <cstdint>

#include "batchfile/block_reader.h"

namespace batchfile {

struct Tail {
    enum class Kind {
        whole,        // the file ends where a block ends (or is empty)
        torn,         // a block cut short follows the last whole block
        not_a_block,  // text that is no block follows the last whole block
    };
    Kind kind = Kind::whole;
    // The end of the last whole block and of the blank lines after it; the
    // file's length when it is whole.
    std::int64_t whole_end = 0;
    // The last whole block has its closing empty line (always so where the
    // file holds no block).
    bool closed = true;
    // not_a_block: the first line that no block holds, and what was expected there.
    Problem problem;
};

// Looks at the file open on `fd` (its first `length` bytes). Reads from its
// end back to the last gs line, so that a batch file of any size that ends
// as a block ends costs a few kilobytes. A file that cannot be read counts
// as not a block (Expected::read_error).
Tail check_tail(int fd, std::int64_t length);

}  // namespace batchfile
