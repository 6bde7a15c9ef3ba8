/*
 * Holds a hand-written scan for quoted values against a regular expression that serves as the
 * reference, first on chosen samples and then on 5000 generated texts. Both are wrapped in helpers
 * with the same parameters and owned strings as results, so a plain comparison of two vectors
 * decides. The remaining tests stand apart: one runs the scan on a very long value, the other
 * checks UTF-8 validation against a table.
 */
#include "steam/vdf_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

// The key enters the pattern unescaped, so it must not hold characters special to regular
// expressions. A value needs at least one character, hence `"path" "" "path" "after empty"` yields
// just `after empty`.
std::vector<std::string> by_regex(const std::string &text, const std::string &key, bool first_only)
{
    const std::regex pattern("\"" + key + "\"\\s+\"([^\"]+)\"");
    std::vector<std::string> values;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
        values.push_back((*it)[1].str());
        if (first_only)
            break;
    }
    return values;
}

std::vector<std::string> by_scan(const std::string &text, const std::string &key, bool first_only)
{
    std::vector<std::string> values;
    // SIZE_MAX stands for no limit. The views are copied into strings so that the result compares
    // directly with that of by_regex.
    for (const std::string_view value : steam::quoted_values(text, key, first_only ? 1 : SIZE_MAX))
        values.emplace_back(value);
    return values;
}

// The hand-written scan stands in for the regular expression, so it must agree with it on
// everything, hostile input included.
TEST(QuotedValues, AgreesWithTheRegularExpression)
{
    const std::vector<std::string> samples = {
        "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"C:\\\\Program Files (x86)\\\\Steam\"\n\t}\n}",
        "\"path\"\"no space\"",
        "\"path\" \"\" \"path\" \"after empty\"",
        "\"path\"\n\r\v\f \"line ends count as space\"",
        "\"path\"path\"  \"overlapping key\"",
        "\"path\"  \"unterminated",
        "\"Path\"  \"letter case\"",
        "\"path\"  \"a\"\"path\"  \"b\"",
        "\"path\"  \"x\"path\"  \"y\"",
        "\"pathx\" \"no\" \"xpath\" \"no\"",
        "\"path\" \xc2\xa0\"no-break space is not space\"",
        "\"path\"\t\"Čeština \xf0\x9f\x8e\xae\"",
        "",
    };
    for (const std::string &text : samples) {
        for (const bool first_only : {false, true})
            EXPECT_EQ(by_scan(text, "path", first_only), by_regex(text, "path", first_only)) << text;
    }

    // Short random texts over the characters that matter.
    const std::string alphabet = "\"\"\"pathinsd \t\n\\x";
    std::mt19937 random(20240611);
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        // Counts pieces, 0 to 27, not characters: about one piece in six is a whole quoted key,
        // which single random characters would hardly ever spell.
        const int length = static_cast<int>(random() % 28);
        for (int i = 0; i < length; ++i) {
            if (random() % 6 == 0)
                text += "\"path\"";
            else
                text += alphabet[random() % alphabet.size()];
        }
        // ASSERT ends the test at the first mismatch instead of reporting thousands.
        ASSERT_EQ(by_scan(text, "path", false), by_regex(text, "path", false)) << text;
    }
}

TEST(QuotedValues, LongValueNeedsNoDeepRecursion)
{
    // by_regex is not used here, since a backtracking matcher may recurse once per character of
    // the value.
    const std::string value(1'000'000, 'a');
    const std::string text = "\"installdir\"\t\t\"" + value + "\"";
    const auto values = steam::quoted_values(text, "installdir", 1);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values.front().size(), value.size());
}

TEST(Utf8, AcceptsWellFormedAndRejectsTheRest)
{
    struct Case {
        const char *text;
        bool valid;
    };
    const Case cases[] = {
        {"plain", true},
        {"Příliš žluťoučký kůň", true},
        {"\xf0\x9f\x8e\xae emoji", true},
        {"\xef\xbf\xbd", true},
        {"\xff", false},
        {"\xc3\x28", false},       // bad continuation
        {"\xc3", false},           // cut short
        {"\xc0\xaf", false},       // overlong
        {"\xe0\x80\xaf", false},   // overlong
        {"\xed\xa0\x80", false},   // surrogate
        {"\xf4\x90\x80\x80", false}, // past U+10FFFF
        {"\x80", false},           // stray continuation
    };
    for (const Case &c : cases)
        EXPECT_EQ(steam::is_valid_utf8(c.text), c.valid) << c.text;
}

} // namespace
