// The messages that only a failing disk brings out, which the command-line
// tests cannot provoke.
#include <gtest/gtest.h>

#include "wendal.h"

namespace {

TEST(WendalMessages, CodesNotWrittenComeBeforeTheLastLine) {
    wendal::Result o;
    o.names = wendal::pkd_names("c:\\fonts\\x.pk");
    o.packets = 3;
    o.first_code = 65;
    o.last_code = 67;
    o.codes_not_written = true;
    EXPECT_EQ(wendal::failure_message(o),
              "\nError: Cannot write in x.pkd\nCreate x.pkd (3 characters: 65 - 67) for \\fonts\\x.pk\n");
    o.failure = wendal::Failure::error_creating;
    EXPECT_EQ(wendal::failure_message(o), "\nError: Cannot write in x.pkd\nError int creating x.pkd\n");
}

}  // namespace
