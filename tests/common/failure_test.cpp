/*
 * Checks how a failure becomes an exit status, an output stream and a finished message. A
 * constexpr table keyed by an enum supplies the status, the stream and a text with numbered
 * places; outcome_of takes one row plus the words and returns all three. The filling of places is
 * also tested alone through fill_message. Messages in the form program, what failed, reason are
 * built separately, without the table.
 */
#include "common/failure.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

enum class Failure { cannot_open, write_error };

constexpr common::FailureTable<Failure, 2> kTable{{{
    {Failure::cannot_open, {1, common::Stream::out, "Cannot open %1!\n"}},
    {Failure::write_error, {2, common::Stream::err, "%2 of %1 at 50%%\n"}},
}}};

TEST(FailureTable, RowsFillTheirWordsInPlace) {
    struct Case {
        const char* text;
        std::initializer_list<std::string_view> words;
        const char* expected;
    };
    // A place with no matching word becomes empty, so a short word list is no error. A percent
    // sign followed by neither a digit nor another percent sign is copied as it stands.
    const Case cases[] = {
        {"Cannot open %1!", {"font16"}, "Cannot open font16!"},
        {"%2 then %1", {"a", "b"}, "b then a"},
        {"100%% sure", {}, "100% sure"},
        {"a missing word: [%3]", {"x"}, "a missing word: []"},
        {"a lone % and one at the end %", {}, "a lone % and one at the end %"},
        {"%d stays as it is", {"x"}, "%d stays as it is"},
    };
    for (const Case& c : cases) EXPECT_EQ(common::fill_message(c.text, c.words), c.expected) << c.text;

    const common::Outcome open = common::outcome_of(kTable[Failure::cannot_open], {"kfont16"});
    EXPECT_EQ(open.status, 1);
    EXPECT_EQ(open.stream, common::Stream::out);
    EXPECT_EQ(open.message, "Cannot open kfont16!\n");
    // The row's text names %2 first, so the second word opens the message; the doubled percent
    // sign comes out as one.
    const common::Outcome write = common::outcome_of(kTable[Failure::write_error], {"x.pk", "Write error"});
    EXPECT_EQ(write.status, 2);
    EXPECT_EQ(write.message, "Write error of x.pk at 50%\n");
}

TEST(FailureTable, ProjectMessagesNameTheProgramWhatFailedAndWhy) {
    EXPECT_EQ(common::project_message("brenna", "cannot create fax01.pbm", "Permission denied"),
              "brenna: cannot create fax01.pbm: Permission denied\n");
    // With no reason given, the message ends after what failed, without a second colon.
    EXPECT_EQ(common::project_message("wendal", "cannot read x.pk"), "wendal: cannot read x.pk\n");
    EXPECT_EQ(common::project_message_errno("sorbel", "cannot write out.pk", ENOSPC),
              "sorbel: cannot write out.pk: No space left on device\n");
}

}  // namespace
