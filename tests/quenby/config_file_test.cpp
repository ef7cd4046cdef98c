// The version test of a configuration file: offsets 16 and 18.
#include <gtest/gtest.h>

#include "config_file.h"
#include "fixtures.h"

namespace {

using quenby::Version;

// Bytes that would lie past `size` are left out, so the result can end between the two offsets:
// header('R', 0, 17) has its mark as its last byte and drops `format`. The rest is zero.
std::string header(char mark, unsigned char format, std::size_t size = 29) {
    std::string h(size, '\0');
    if (size > 16) h[16] = mark;
    if (size > 18) h[18] = static_cast<char>(format);
    return h;
}

TEST(QuenbyConfigFile, VersionTest) {
    const kt_test::Bytes config = quenby_test::dot24_config();
    const std::string example(config.begin(), config.end());
    struct Case {
        const char* what;
        std::string data;
        Version version;
    };
    // An R or Q counts as a configuration only with 0xFF at offset 18, while P is recognised by
    // its mark alone. That is why a P of 17 bytes is old but an R of 17 bytes is not_config.
    const Case cases[] = {
        {"R with the format mark", header('R', 0xFF), Version::current},
        {"Q with the format mark", header('Q', 0xFF), Version::earlier},
        {"P is old", header('P', 0xFF), Version::old},
        {"P is old even without the format mark", header('P', 0x00), Version::old},
        {"P is old in a file of 17 bytes", header('P', 0, 17), Version::old},
        {"R without the format mark", header('R', 0xFE), Version::not_config},
        {"another mark", header('S', 0xFF), Version::not_config},
        {"an empty file", "", Version::not_config},
        {"R in a file that ends before offset 18", header('R', 0, 17), Version::not_config},
        {"a description", quenby_test::dot24_source(), Version::not_config},
        {"the example file", example, Version::current},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(quenby::test_version(c.data), c.version);
    }
}

}  // namespace
