// Lines of words for the tests of echo lines: words of nine letters, each
// different, that a cut can fall between or inside.
#pragma once

#include <string>

namespace parcet_test {

// `count` words of nine letters ("abcdefgha abcdefghb ..."), one blank between.
inline std::string nine_letter_words(int count) {
    std::string line;
    for (int i = 0; i < count; ++i) {
        if (i > 0) line += ' ';
        line += "abcdefgh" + std::string(1, static_cast<char>('a' + i));
    }
    return line;
}

}  // namespace parcet_test
