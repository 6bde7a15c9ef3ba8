/*
 * Checks version parsing and ordering together: a rising list is compared in every pairing, both
 * ways round, and text that does not parse must never win or lose a comparison.
 */
#include "catalogue/version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(AppVersion, OrdersNumbersByValueThenTheLetter)
{
    const std::vector<std::string> ascending { "0.9.99", "1.0.4", "1.0.4a", "1.0.4b", "1.0.4z", "1.0.5", "1.0.10",
        "1.1.0", "2.0.0", "10.0.0", "999999999.0.0" };
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        for (std::size_t j = 0; j < ascending.size(); ++j)
            EXPECT_EQ(is_newer_version(ascending[j], ascending[i]), j > i) << ascending[j] << " vs " << ascending[i];
    }
    EXPECT_EQ(parse_app_version("01.0.4a"), parse_app_version("1.0.4a"));
}

class NotAVersion : public ::testing::TestWithParam<const char *>
{
};

TEST_P(NotAVersion, IsRefusedAndNeverNewer)
{
    EXPECT_FALSE(parse_app_version(GetParam()));
    EXPECT_FALSE(is_newer_version(GetParam(), "1.0.4a"));
    EXPECT_FALSE(is_newer_version("9.9.9", GetParam()));
}

// 4294967297 is 2^32 + 1, which would wrap to 1 in 32 bits. 1234567890 has ten digits, one more
// than the largest number accepted above.
INSTANTIATE_TEST_SUITE_P(AppVersion, NotAVersion,
    ::testing::Values("", "1.0", "1.0.4.1", "1.0.4A", "1.0.4ab", "1.0.4 ", " 1.0.4", "v1.0.4", "1..4", "1.0.-4",
        "1.0.4-beta", "1234567890.0.0", "4294967297.0.0", "1.0.4\n"));
